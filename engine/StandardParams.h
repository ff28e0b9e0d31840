// The parameters the window and the command-line tool pass to the engine, so both give the
// same images to the byte; only the colour threshold is the user's.
#pragma once

#include "EngineRecords.h"
#include "pyramid/PyramidRecords.h"

inline WatershedParams StandardWatershedParams() {
    constexpr int32_t kGradientDivisorOffset = 1;
    constexpr int32_t kGradientSmoothing = 2;
    constexpr double kStackChunkPercent = 5.0;
    return WatershedParams{kGradientDivisorOffset, kGradientSmoothing, kStackChunkPercent};
}

inline PyramidParams StandardPyramidParams(int32_t colorThreshold) {
    constexpr double kMeanThresholdFactor = 0.25;
    constexpr int32_t kMinArea = 10;
    constexpr int32_t kReserved6 = 99;
    return PyramidParams{0,
                         0,
                         colorThreshold,
                         static_cast<float>(colorThreshold * kMeanThresholdFactor),
                         kMinArea,
                         kReserved6,
                         0};
}
