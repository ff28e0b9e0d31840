// The engine's three segmentation entry points as the canvas reaches them, behind replaceable
// hooks, so that a test can make a run fail as an exhausted heap would.
#pragma once

#include <functional>

#include "Segmentation.h"

struct EngineCalls {
    using Watershed = std::function<int(const SegImage*, const WatershedParams*, WatershedResult*)>;
    using PyramidOnly =
        std::function<int(SegImage*, const PyramidParams*, LevelOutputs*, Pyramid*)>;
    using WatershedPyramid =
        std::function<int(SegImage*, const WatershedParams*, const PyramidParams*, WatershedResult*,
                          LevelOutputs*, Pyramid*)>;

    // Empty hooks mean the engine's own entry points.
    static Watershed watershed;
    static PyramidOnly pyramid;
    static WatershedPyramid watershedPyramid;

    static int RunWatershed(const SegImage* image, const WatershedParams* params,
                            WatershedResult* result);
    static int RunPyramid(SegImage* image, const PyramidParams* params, LevelOutputs* outputs,
                          Pyramid* pyramid);
    static int RunWatershedPyramid(SegImage* image, const WatershedParams* watershedParams,
                                   const PyramidParams* pyramidParams, WatershedResult* result,
                                   LevelOutputs* outputs, Pyramid* pyramid);
};
