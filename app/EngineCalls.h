// The engine's three caller-owned segmentation runs as the window reaches them, behind
// replaceable hooks, so that a test can make a run fail as an exhausted heap would or hold it
// until it is cancelled.
#pragma once

#include <functional>

#include "OwnedSegmentation.h"

struct EngineCalls {
    using Watershed =
        std::function<int(const SegImage*, const WatershedParams*, WatershedResult*, RunControl*)>;
    using PyramidOnly =
        std::function<int(SegImage*, const PyramidParams*, LevelOutputs*, Pyramid*, RunControl*)>;
    using WatershedPyramid =
        std::function<int(SegImage*, const WatershedParams*, const PyramidParams*, WatershedResult*,
                          LevelOutputs*, Pyramid*, RunControl*)>;

    // Empty hooks mean the engine's own entry points. A hook runs on the thread of the run.
    static Watershed watershed;
    static PyramidOnly pyramid;
    static WatershedPyramid watershedPyramid;

    static int RunWatershed(const SegImage* image, const WatershedParams* params,
                            WatershedResult* result, RunControl* control);
    static int RunPyramid(SegImage* image, const PyramidParams* params, LevelOutputs* outputs,
                          Pyramid* pyramid, RunControl* control);
    static int RunWatershedPyramid(SegImage* image, const WatershedParams* watershedParams,
                                   const PyramidParams* pyramidParams, WatershedResult* result,
                                   LevelOutputs* outputs, Pyramid* pyramid, RunControl* control);
};
