// The engine's segmentation entry points behind replaceable hooks.
#include "EngineCalls.h"

EngineCalls::Watershed EngineCalls::watershed;
EngineCalls::PyramidOnly EngineCalls::pyramid;
EngineCalls::WatershedPyramid EngineCalls::watershedPyramid;

int EngineCalls::RunWatershed(const SegImage* image, const WatershedParams* params,
                              WatershedResult* result) {
    if (watershed) return watershed(image, params, result);
    return WatershedSegmentation(image, params, result);
}

int EngineCalls::RunPyramid(SegImage* image, const PyramidParams* params, LevelOutputs* outputs,
                            Pyramid* pyramidRecord) {
    if (pyramid) return pyramid(image, params, outputs, pyramidRecord);
    return PyramidSegmentation(image, params, outputs, pyramidRecord);
}

int EngineCalls::RunWatershedPyramid(SegImage* image, const WatershedParams* watershedParams,
                                     const PyramidParams* pyramidParams, WatershedResult* result,
                                     LevelOutputs* outputs, Pyramid* pyramidRecord) {
    if (watershedPyramid)
        return watershedPyramid(image, watershedParams, pyramidParams, result, outputs,
                                pyramidRecord);
    return WatershedPyramidSegmentation(image, watershedParams, pyramidParams, result, outputs,
                                        pyramidRecord);
}
