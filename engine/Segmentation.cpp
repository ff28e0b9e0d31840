// Entry points: run a segmentation, keep shallow copies of its result records, re-render
// from them, and release them.
#include "Segmentation.h"

#include <cstdio>
#include <cstdlib>

#include "ConsoleLines.h"
#include "pyramid/LargeAlloc.h"
#include "pyramid/Pyramid.h"
#include "watershed/Watershed.h"

namespace {

// One retained result per process; the copies share their buffers with the caller's
// records, and only FreeSegmentation releases them.
struct RetainedState {
    int watershedRetained;
    WatershedResult watershed;
    int pyramidRetained;
    Pyramid pyramid;
    LevelOutputs outputs;
};

RetainedState g_retained{};

// The engine trusts what lies under the entry points; this is the one place it checks.
bool IsUsableImage(const SegImage* image) {
    if (image == nullptr || image->data == nullptr) return false;
    if (image->width <= 0 || image->height <= 0 || image->channels <= 0) return false;
    const int64_t pixels = static_cast<int64_t>(image->width) * image->height;
    return pixels == image->pixelCount;
}

void ReleaseWatershedBuffers(WatershedResult* result) {
    std::free(result->image);
    std::free(result->labels);
    result->image = nullptr;
    result->labels = nullptr;
}

// Allocates the label map and runs the watershed; on failure nothing stays allocated.
int RunWatershedInto(const SegImage* image, const WatershedParams* params,
                     WatershedResult* result) {
    result->image = nullptr;
    result->labels = static_cast<int32_t*>(
        AllocateLargeUnfilled(static_cast<size_t>(image->pixelCount), sizeof(int32_t)));
    if (result->labels == nullptr) return -1;
    if (RunWatershed(image, params, result) == -1) {
        ReleaseWatershedBuffers(result);
        return -1;
    }
    return 0;
}

void RetainWatershed(const WatershedResult* result) {
    g_retained.watershed = *result;
    g_retained.watershedRetained = 1;
}

void RetainPyramid(const LevelOutputs* outputs, const Pyramid* pyramid) {
    g_retained.outputs = *outputs;
    g_retained.pyramid = *pyramid;
    g_retained.pyramidRetained = 1;
}

}  // namespace

int WatershedSegmentation(const SegImage* image, const WatershedParams* params,
                          WatershedResult* result) {
    if (!IsUsableImage(image)) return -1;
    if (RunWatershedInto(image, params, result) == -1) return -1;
    ConsoleLine("NBBASINS_WATERSHED = %d\n", result->basinCount);
    RetainWatershed(result);
    return 0;
}

int PyramidSegmentation(SegImage* image, const PyramidParams* params, LevelOutputs* outputs,
                        Pyramid* pyramid) {
    if (!IsUsableImage(image)) return -1;
    if (BuildPyramid(image, params, nullptr, outputs, pyramid) == -1) return -1;
    ConsoleLine("NBBASINS_IRREGULAR_PYRAMID = %d\n",
                outputs->regionCounts[outputs->levelCount - 1]);
    RetainPyramid(outputs, pyramid);
    return 0;
}

int WatershedPyramidSegmentation(SegImage* image, const WatershedParams* watershedParams,
                                 const PyramidParams* pyramidParams, WatershedResult* result,
                                 LevelOutputs* outputs, Pyramid* pyramid) {
    if (!IsUsableImage(image)) return -1;
    if (RunWatershedInto(image, watershedParams, result) == -1) return -1;
    if (BuildPyramid(image, pyramidParams, result, outputs, pyramid) == -1) {
        ReleaseWatershedBuffers(result);
        return -1;
    }
    RetainWatershed(result);
    RetainPyramid(outputs, pyramid);
    return 0;
}

int SelectScale(float scale) {
    if (!g_retained.pyramidRetained) return -1;
    return CutAtScale(&g_retained.pyramid, &g_retained.outputs, scale);
}

void SelectLevel(int level) {
    if (!g_retained.pyramidRetained) return;
    if (level < 0 || level >= g_retained.outputs.levelCount) return;
    RenderStoredLevel(&g_retained.pyramid, &g_retained.outputs, level);
}

int SelectedLabels(int level, uint32_t* labels) {
    if (!g_retained.pyramidRetained) return -1;
    if (level < 0 || level >= g_retained.outputs.levelCount) return -1;
    return LabelShownRegions(&g_retained.pyramid, level, labels);
}

void FreeSegmentation() {
    if (g_retained.watershedRetained) {
        ReleaseWatershedBuffers(&g_retained.watershed);
        g_retained.watershedRetained = 0;
    }
    if (g_retained.pyramidRetained) {
        ReleasePyramid(&g_retained.pyramid, &g_retained.outputs);
        g_retained.pyramidRetained = 0;
    }
}

bool WatershedRetained() { return g_retained.watershedRetained != 0; }
bool PyramidRetained() { return g_retained.pyramidRetained != 0; }
