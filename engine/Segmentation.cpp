// Entry points: run a segmentation as OwnedSegmentation does, keep shallow copies of its
// result records, re-render from them, and release them.
#include "Segmentation.h"

#include "OwnedSegmentation.h"
#include "pyramid/Pyramid.h"

namespace {

// One retained result per process; the copies share their buffers with the caller's
// records, and only FreeSegmentation releases them.
struct RetainedState {
    // Nonzero while the record below holds a result; this flag, not the record's pointers, decides
    // whether there is anything to release.
    int watershedRetained;
    WatershedResult watershed;
    int pyramidRetained;
    Pyramid pyramid;
    LevelOutputs outputs;
};

// Zeroed at start, so both flags read as unset and the calls below return early until a result is
// kept.
RetainedState g_retained{};

// The assignment overwrites the pointers of an earlier result without releasing them, so that
// result has to be freed first.
void RetainWatershed(const WatershedResult* result) {
    g_retained.watershed = *result;
    g_retained.watershedRetained = 1;
}

// Both records are kept under one flag because rendering, cutting and releasing each need the two
// together.
void RetainPyramid(const LevelOutputs* outputs, const Pyramid* pyramid) {
    g_retained.outputs = *outputs;
    g_retained.pyramid = *pyramid;
    g_retained.pyramidRetained = 1;
}

}  // namespace

int WatershedSegmentation(const SegImage* image, const WatershedParams* params,
                          WatershedResult* result, RunControl* control) {
    const int status = OwnedWatershedSegmentation(image, params, result, control);
    // A failed or cancelled run leaves the retained state untouched, and its code, -1 or
    // kRunCancelled, passes through unchanged.
    if (status != 0) return status;
    RetainWatershed(result);
    return 0;
}

int PyramidSegmentation(SegImage* image, const PyramidParams* params, LevelOutputs* outputs,
                        Pyramid* pyramid, RunControl* control) {
    const int status = OwnedPyramidSegmentation(image, params, outputs, pyramid, control);
    if (status != 0) return status;
    RetainPyramid(outputs, pyramid);
    return 0;
}

int WatershedPyramidSegmentation(SegImage* image, const WatershedParams* watershedParams,
                                 const PyramidParams* pyramidParams, WatershedResult* result,
                                 LevelOutputs* outputs, Pyramid* pyramid, RunControl* control) {
    const int status = OwnedWatershedPyramidSegmentation(image, watershedParams, pyramidParams,
                                                         result, outputs, pyramid, control);
    // Nothing is kept unless both stages succeeded: when the pyramid fails, the run has already
    // released its watershed.
    if (status != 0) return status;
    RetainWatershed(result);
    RetainPyramid(outputs, pyramid);
    return 0;
}

void RetainOwnedResults(const WatershedResult* watershed, const LevelOutputs* outputs,
                        const Pyramid* pyramid) {
    if (watershed != nullptr) RetainWatershed(watershed);
    if (outputs != nullptr && pyramid != nullptr) RetainPyramid(outputs, pyramid);
}

int SelectScale(float scale) {
    if (!g_retained.pyramidRetained) return -1;
    // With null labels the cut is only rendered into the last level's image, and its region count
    // is returned.
    return CutOwnedPyramid(&g_retained.pyramid, &g_retained.outputs, scale, nullptr);
}

// Unlike RenderOwnedLevel, the last level keeps showing the last cut, as the window wants.
void SelectLevel(int level) {
    if (!g_retained.pyramidRetained) return;
    // With 5 levels, 0 to 4 pass and 5 returns here.
    if (level < 0 || level >= g_retained.outputs.levelCount) return;
    RenderStoredLevel(&g_retained.pyramid, &g_retained.outputs, level);
}

int SelectedLabels(int level, uint32_t* labels) {
    if (!g_retained.pyramidRetained) return -1;
    if (level < 0 || level >= g_retained.outputs.levelCount) return -1;
    // Called directly because OwnedLevelLabels clears cutShown first, and would then label the
    // level itself instead of the cut on display.
    return LabelShownRegions(&g_retained.pyramid, level, labels);
}

int SelectedLabelLevels(int level, uint32_t* labels, int32_t* levelOf, size_t capacity) {
    if (!g_retained.pyramidRetained) return -1;
    if (level < 0 || level >= g_retained.outputs.levelCount) return -1;
    return LabelShownRegionLevels(&g_retained.pyramid, level, labels, levelOf, capacity);
}

void FreeSegmentation() {
    if (g_retained.watershedRetained) {
        // This nulls the pointers of the retained copy only; the caller's own record still holds
        // the old addresses and must not be used or released afterwards.
        ReleaseOwnedWatershed(&g_retained.watershed);
        g_retained.watershedRetained = 0;
    }
    // Tested separately, since a combined run sets both flags and a single run just one.
    if (g_retained.pyramidRetained) {
        ReleaseOwnedPyramid(&g_retained.pyramid, &g_retained.outputs);
        g_retained.pyramidRetained = 0;
    }
}

bool WatershedRetained() { return g_retained.watershedRetained != 0; }
bool PyramidRetained() { return g_retained.pyramidRetained != 0; }
