// One segmentation of the opened image as a record: what the command hands to the engine,
// what comes back and how long the engine took. The results belong to the job until the
// canvas takes them over (the engine then retains them) or the job is released.
#pragma once

#include <cstdint>

#include "EngineRecords.h"
#include "MemoryEstimate.h"
#include "RunControl.h"
#include "pyramid/PyramidRecords.h"

struct SegmentationJob {
    SegmentationMethod method = SegmentationMethod::WatershedPyramid;
    SegImage image{};
    WatershedParams watershedParams{};
    PyramidParams pyramidParams{};
    WatershedResult watershed{};
    LevelOutputs outputs{};
    Pyramid pyramid{};
    int status = -1;  // the engine's: 0, -1 or kRunCancelled
    int64_t startClock = 0;
    int64_t endClock = 0;
};

// Runs the engine on the job's records (on any thread) and times the call alone.
void RunSegmentationJob(SegmentationJob* job, RunControl* control);
// Frees the job's results, if it still holds any; harmless on a released job.
void ReleaseSegmentationJob(SegmentationJob* job);
