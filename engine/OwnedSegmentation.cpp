// The runs behind every entry point: the image check, the watershed, the pyramid over pixels
// or over basins, and the re-rendering of a pyramid the caller holds.
#include "OwnedSegmentation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ConsoleLines.h"
#include "LargeAlloc.h"
#include "pyramid/Pyramid.h"
#include "watershed/Watershed.h"

namespace {

// The engine trusts what lies under the entry points; this is the one place it checks.
bool IsUsableImage(const SegImage* image) {
    if (image == nullptr || image->data == nullptr) return false;
    if (image->width <= 0 || image->height <= 0 || image->channels <= 0) return false;
    const int64_t pixels = static_cast<int64_t>(image->width) * image->height;
    return pixels == image->pixelCount;
}

// Allocates the label map and runs the watershed; on failure nothing stays allocated.
int RunWatershedInto(const SegImage* image, const WatershedParams* params, WatershedResult* result,
                     RunControl* control) {
    result->image = nullptr;
    result->labels = static_cast<int32_t*>(
        AllocateLargeUnfilled(static_cast<size_t>(image->pixelCount), sizeof(int32_t)));
    if (result->labels == nullptr) return -1;
    if (RunWatershed(image, params, result, control) == -1) {
        ReleaseOwnedWatershed(result);
        return -1;
    }
    return 0;
}

// A failed step cannot tell a cancel from a shortage; the request, once made, stays.
int Failed(const RunControl* control) { return CancelRequested(control) ? kRunCancelled : -1; }

bool IsRenderedLevel(const LevelOutputs* outputs, int level) {
    return level >= 0 && level < outputs->levelCount;
}

}  // namespace

int OwnedWatershedSegmentation(const SegImage* image, const WatershedParams* params,
                               WatershedResult* result, RunControl* control) {
    if (!IsUsableImage(image)) return -1;
    if (RunWatershedInto(image, params, result, control) == -1) return Failed(control);
    ConsoleLine("NBBASINS_WATERSHED = %d\n", result->basinCount);
    return 0;
}

int WatershedIntoBuffers(const SegImage* image, const WatershedParams* params, uint8_t* basinImage,
                         int32_t* labels) {
    if (!IsUsableImage(image)) return -1;
    // The run lays its planes out in the caller's buffer where it can, and renders into it:
    // no image of its own, and no copy.
    const bool inPlace = reinterpret_cast<uintptr_t>(basinImage) % alignof(NeighbourSummary) == 0;
    WatershedResult result{inPlace ? basinImage : nullptr, labels, 0};
    // A failed run has freed the image it allocated.
    if (RunWatershed(image, params, &result, nullptr) == -1) return -1;
    if (!inPlace) {
        std::memcpy(basinImage, result.image,
                    static_cast<size_t>(image->pixelCount) * static_cast<size_t>(image->channels));
        ReleaseLarge(result.image);
    }
    ConsoleLine("NBBASINS_WATERSHED = %d\n", result.basinCount);
    return result.basinCount;
}

int OwnedPyramidSegmentation(SegImage* image, const PyramidParams* params, LevelOutputs* outputs,
                             Pyramid* pyramid, RunControl* control) {
    if (!IsUsableImage(image)) return -1;
    if (BuildPyramid(image, params, nullptr, outputs, pyramid, control) == -1)
        return Failed(control);
    ConsoleLine("NBBASINS_IRREGULAR_PYRAMID = %d\n",
                outputs->regionCounts[outputs->levelCount - 1]);
    return 0;
}

int OwnedWatershedPyramidSegmentation(SegImage* image, const WatershedParams* watershedParams,
                                      const PyramidParams* pyramidParams, WatershedResult* result,
                                      LevelOutputs* outputs, Pyramid* pyramid,
                                      RunControl* control) {
    if (!IsUsableImage(image)) return -1;
    if (RunWatershedInto(image, watershedParams, result, control) == -1) return Failed(control);
    if (BuildPyramid(image, pyramidParams, result, outputs, pyramid, control) == -1) {
        ReleaseOwnedWatershed(result);
        return Failed(control);
    }
    return 0;
}

int RenderOwnedLevel(Pyramid* pyramid, LevelOutputs* outputs, int level) {
    if (!IsRenderedLevel(outputs, level)) return -1;
    pyramid->cutShown = 0;
    return RenderStoredLevel(pyramid, outputs, level) < 0 ? -1 : 0;
}

int OwnedLevelLabels(Pyramid* pyramid, const LevelOutputs* outputs, int level, uint32_t* labels) {
    if (!IsRenderedLevel(outputs, level)) return -1;
    pyramid->cutShown = 0;
    return LabelShownRegions(pyramid, level, labels);
}

int OwnedShownLabelLevels(const Pyramid* pyramid, const LevelOutputs* outputs, int level,
                          uint32_t* labels, int32_t* levelOf, size_t capacity) {
    if (!IsRenderedLevel(outputs, level)) return -1;
    return LabelShownRegionLevels(pyramid, level, labels, levelOf, capacity);
}

int CutOwnedPyramid(Pyramid* pyramid, LevelOutputs* outputs, float scale, uint32_t* labels) {
    if (outputs->levelCount <= 0) return -1;
    const int regions = CutAtScale(pyramid, outputs, scale);
    if (regions < 0 || labels == nullptr) return regions;
    // The last level shows the cut now, so its labels are the cut's.
    if (LabelShownRegions(pyramid, outputs->levelCount - 1, labels) < 0) return -1;
    return regions;
}

void ReleaseOwnedPyramid(Pyramid* pyramid, LevelOutputs* outputs) {
    ReleasePyramid(pyramid, outputs);
}

void ReleaseOwnedWatershed(WatershedResult* result) {
    ReleaseLarge(result->image);
    ReleaseLarge(result->labels);
    result->image = nullptr;
    result->labels = nullptr;
}
