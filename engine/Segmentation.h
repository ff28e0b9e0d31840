// The engine's entry points. The engine keeps the last successful result so that the
// shell can re-render any pyramid level or scale cut without recomputing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineRecords.h"
#include "RunControl.h"
#include "pyramid/PyramidRecords.h"

// Each returns 0 on success and -1 on failure, or kRunCancelled when it saw the cancel request
// of the optional control record (RunControl.h); nothing is retained then. Call
// FreeSegmentation before each run.
int WatershedSegmentation(const SegImage* image, const WatershedParams* params,
                          WatershedResult* result, RunControl* control = nullptr);
int PyramidSegmentation(SegImage* image, const PyramidParams* params, LevelOutputs* outputs,
                        Pyramid* pyramid, RunControl* control = nullptr);
int WatershedPyramidSegmentation(SegImage* image, const WatershedParams* watershedParams,
                                 const PyramidParams* pyramidParams, WatershedResult* result,
                                 LevelOutputs* outputs, Pyramid* pyramid,
                                 RunControl* control = nullptr);

// Keeps the results of caller-owned runs (OwnedSegmentation.h) as the retained ones, exactly
// as the entry points above keep theirs; the engine then owns their buffers. Call
// FreeSegmentation first. Either pointer of RetainOwnedResults may be null.
void RetainOwnedResults(const WatershedResult* watershed, const LevelOutputs* outputs,
                        const Pyramid* pyramid);

// Re-render from the retained pyramid. Without a retained pyramid (or with a level outside
// 0..levelCount-1) they return at once; SelectScale then returns -1.
int SelectScale(float scale);
void SelectLevel(int level);

// Region of every pixel in the image that SelectLevel(level) shows (the last cut for the
// last level once SelectScale was called), numbered 1..R by first pixel; returns R, or -1
// without a retained pyramid, for a level out of range or when memory runs out.
int SelectedLabels(int level, uint32_t* labels);
// The same, and levelOf[n] the pyramid level that region n comes from (the shown level
// itself, or for a cut the level each region is taken from), for each n below capacity.
int SelectedLabelLevels(int level, uint32_t* labels, int32_t* levelOf, size_t capacity);

// Releases every retained result; harmless when nothing is retained.
void FreeSegmentation();

// Whether a watershed result / a pyramid is currently retained.
bool WatershedRetained();
bool PyramidRetained();
