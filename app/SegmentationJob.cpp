// The engine call of one segmentation command, timed as the status bar shows it.
#include "SegmentationJob.h"

#include "EngineCalls.h"
#include "ProcessClock.h"

// Runs the engine on the records inside a job and later releases its results. The method picks the
// call, which gets pointers to the job's image, parameters and result records; the combined method
// passes both result sets. The clock readings bracket just that call, so their difference is the
// run's duration in milliseconds.
void RunSegmentationJob(SegmentationJob* job, RunControl* control) {
    job->startClock = ProcessClockMs();
    switch (job->method) {
        case SegmentationMethod::Watershed:
            job->status = EngineCalls::RunWatershed(&job->image, &job->watershedParams,
                                                    &job->watershed, control);
            break;
        case SegmentationMethod::Pyramid:
            job->status = EngineCalls::RunPyramid(&job->image, &job->pyramidParams, &job->outputs,
                                                  &job->pyramid, control);
            break;
        case SegmentationMethod::WatershedPyramid:
            job->status = EngineCalls::RunWatershedPyramid(&job->image, &job->watershedParams,
                                                           &job->pyramidParams, &job->watershed,
                                                           &job->outputs, &job->pyramid, control);
            break;
    }
    job->endClock = ProcessClockMs();
}

// Both releases run whatever the method was, so records the run never used are passed too.
void ReleaseSegmentationJob(SegmentationJob* job) {
    ReleaseOwnedWatershed(&job->watershed);
    ReleaseOwnedPyramid(&job->pyramid, &job->outputs);
    job->outputs.levelCount = 0;
}
