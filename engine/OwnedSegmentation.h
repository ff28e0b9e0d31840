// Segmentations whose results belong to the caller: nothing is retained, so any number of
// them can live, and be built, at once on different threads. The retained entry points of
// Segmentation.h are these runs followed by keeping the result; both check the image the
// same way and run the same pipeline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineRecords.h"
#include "RunControl.h"
#include "pyramid/PyramidRecords.h"

// The runs below take an optional control record (RunControl.h): a run that sees its cancel
// request returns kRunCancelled with nothing left allocated and prints nothing of its own; a
// run that does not see it gives exactly what it gives without the record.

// The watershed into a result whose buffers the engine allocates and the caller releases
// with ReleaseOwnedWatershed. Returns 0, or -1 for an unusable image or when memory runs out,
// with nothing left allocated. Prints NBBASINS_WATERSHED.
int OwnedWatershedSegmentation(const SegImage* image, const WatershedParams* params,
                               WatershedResult* result, RunControl* control = nullptr);
// The watershed into the caller's buffers: basinImage receives pixelCount * channels samples
// laid out like the input, labels pixelCount basin numbers 1..count. Returns the basin count,
// or -1 for an unusable image or when memory runs out (the buffers' contents are then
// unspecified). Prints NBBASINS_WATERSHED.
int WatershedIntoBuffers(const SegImage* image, const WatershedParams* params, uint8_t* basinImage,
                         int32_t* labels);

// A pyramid in the caller's records, over pixels or over the watershed's basins (whose result
// the caller then owns as well). Each returns 0, or -1 for an unusable image or when memory
// runs out, with nothing left allocated. The pyramid over pixels prints
// NBBASINS_IRREGULAR_PYRAMID, the combined run nothing of its own. A pyramid built here is
// released by ReleaseOwnedPyramid, a watershed result by ReleaseOwnedWatershed.
int OwnedPyramidSegmentation(SegImage* image, const PyramidParams* params, LevelOutputs* outputs,
                             Pyramid* pyramid, RunControl* control = nullptr);
int OwnedWatershedPyramidSegmentation(SegImage* image, const WatershedParams* watershedParams,
                                      const PyramidParams* pyramidParams, WatershedResult* result,
                                      LevelOutputs* outputs, Pyramid* pyramid,
                                      RunControl* control = nullptr);

// Level k itself (not a scale cut shown in its place) into outputs->images[k]. Returns 0, or
// -1 for a level outside 0..levelCount-1 or when memory runs out.
int RenderOwnedLevel(Pyramid* pyramid, LevelOutputs* outputs, int level);
// Region of every pixel of level k itself, numbered 1..R by first pixel; returns R, or -1 for
// a level out of range or when memory runs out.
int OwnedLevelLabels(Pyramid* pyramid, const LevelOutputs* outputs, int level, uint32_t* labels);
// Region of every pixel of image k as it is shown (the last cut, for the last level once a
// cut was made), numbered as above, and levelOf[n] the pyramid level region n comes from, for
// each n below capacity; returns R, or -1 for a level out of range or when memory runs out.
int OwnedShownLabelLevels(const Pyramid* pyramid, const LevelOutputs* outputs, int level,
                          uint32_t* labels, int32_t* levelOf, size_t capacity);
// The scale cut into the last level's image and, when labels is not null, its regions
// numbered as above. Returns the cut's region count, or -1 when memory runs out.
int CutOwnedPyramid(Pyramid* pyramid, LevelOutputs* outputs, float scale, uint32_t* labels);

// Free every buffer of the result and clear its pointers; harmless on a cleared record.
void ReleaseOwnedPyramid(Pyramid* pyramid, LevelOutputs* outputs);
void ReleaseOwnedWatershed(WatershedResult* result);
