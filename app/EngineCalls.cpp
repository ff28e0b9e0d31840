// The engine's caller-owned segmentation runs behind replaceable hooks.
#include "EngineCalls.h"

#include "HeapPolicy.h"
#include "RunHeap.h"

namespace {

// The run's arrays are cut from heap memory readied for them.
void BeforeRun(const SegImage* image) {
    // The count is signed until the cast: a negative one such as -1 would turn into 2^64 - 1, so
    // only a positive count readies the heap.
    if (image->pixelCount > 0) PrepareHeapForRun(static_cast<uint64_t>(image->pixelCount));
}

// A run's working arrays are freed when it returns; only the result stays.
int AfterRun(int result) {
    // Done whatever the result is, so a failed or cancelled run has its freed memory trimmed too.
    ReturnFreedMemory();
    return result;
}

}  // namespace

// The hooks start empty and are plain statics without a lock, so change them only while no run is
// going.
EngineCalls::Watershed EngineCalls::watershed;
EngineCalls::PyramidOnly EngineCalls::pyramid;
EngineCalls::WatershedPyramid EngineCalls::watershedPyramid;

int EngineCalls::RunWatershed(const SegImage* image, const WatershedParams* params,
                              WatershedResult* result, RunControl* control) {
    // A hook replaces the heap steps as well as the engine call, and its return value goes back
    // unchanged.
    if (watershed) return watershed(image, params, result, control);
    BeforeRun(image);
    // The run is AfterRun's argument, so it has returned before the trim starts.
    return AfterRun(OwnedWatershedSegmentation(image, params, result, control));
}

// The last record is not called pyramid as in the header, because that name would hide the hook
// tested below.
int EngineCalls::RunPyramid(SegImage* image, const PyramidParams* params, LevelOutputs* outputs,
                            Pyramid* pyramidRecord, RunControl* control) {
    if (pyramid) return pyramid(image, params, outputs, pyramidRecord, control);
    BeforeRun(image);
    return AfterRun(OwnedPyramidSegmentation(image, params, outputs, pyramidRecord, control));
}

int EngineCalls::RunWatershedPyramid(SegImage* image, const WatershedParams* watershedParams,
                                     const PyramidParams* pyramidParams, WatershedResult* result,
                                     LevelOutputs* outputs, Pyramid* pyramidRecord,
                                     RunControl* control) {
    if (watershedPyramid)
        return watershedPyramid(image, watershedParams, pyramidParams, result, outputs,
                                pyramidRecord, control);
    // The heap is readied once for the combined run, by pixel count alone.
    BeforeRun(image);
    return AfterRun(OwnedWatershedPyramidSegmentation(image, watershedParams, pyramidParams, result,
                                                      outputs, pyramidRecord, control));
}
