// The irregular pyramid: colour planes, level 0, decimation, rendering and release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineRecords.h"
#include "pyramid/LevelGraph.h"
#include "pyramid/PyramidRecords.h"
#include "pyramid/PyramidWork.h"

// Colour planes.
// A cancel request stops the conversion part-way.
void RgbToYCbCr(const uint8_t* data, uint8_t* yPlane, uint8_t* cbPlane, uint8_t* crPlane,
                int32_t pixelCount, int32_t stride, const RunControl* control = nullptr);
void ComputeChromaRatio(Pyramid* pyramid);

// Level 0 from the pyramid's planes. Return 0, or -1 when an array cannot be allocated (or,
// over basins, when work->control's cancel request stopped it).
int InitBaseFromPixels(Pyramid* pyramid, PyramidWork* work, PixelLevel* base);
int InitBaseFromBasins(Pyramid* pyramid, PyramidWork* work, const int32_t* labels,
                       RegionLevel* base);

// Threshold of a vertex none of whose neighbours is close enough in luminance.
constexpr int32_t kNoThreshold = 999;
// Stand-in for a luminance difference not kept, sorted after every kept one (0..255).
constexpr int32_t kDifferenceNotKept = 256;
// Neighbour counts up to this sort their differences by a sorting network; up to the second,
// by two such networks and a merge.
constexpr int32_t kSortedByNetwork = 8;
constexpr int32_t kSortedByMerge = 16;
// Vertices settled together by stage-0 activation, one per SSE2 lane of 16-bit values.
constexpr int32_t kActivationBatch = 8;

// Survivor selection on the level pyramid->level.
// Returns -1 when the boundary test's arrays cannot be allocated.
template <typename Level>
int ActivateEdges(const Pyramid* pyramid, Level* level, int stage, PyramidWork* work);
// The stage-0 lanes, built on SSE2 only.
#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
// Stage 0 for the pixels [first, last) of one row, all with eight neighbours, a batch at a
// time; bound and ratio are the colour test's. Returns the first pixel it left.
int32_t ActivateInsidePixels(const PixelLevel& level, int32_t first, int32_t last,
                             int32_t colorThreshold, float bound, double ratio);
// Stage 0 for kActivationBatch vertices of at most eight neighbours each, or of nine to
// sixteen.
void ActivateShortLists(const RegionLevel& level, const int32_t* vertices, int32_t colorThreshold,
                        float bound, double ratio);
void ActivateMiddleLists(const RegionLevel& level, const int32_t* vertices, int32_t colorThreshold,
                         float bound, double ratio);
#endif
// Returns -1 when its working arrays cannot be allocated.
int ActivateEdgesByBoundary(const Pyramid* pyramid, RegionLevel* level, PyramidWork* work);
// One pass, in as many threads as control's run may use; returns the number of survivors
// after it.
template <typename Level>
int SelectSurvivorsPass(Level* level, const RunControl* control = nullptr);
// Passes until the count stops changing (the first count compared with pixelCount); returns
// the survivor count.
template <typename Level>
int SelectSurvivors(const Pyramid* pyramid, Level* level, PyramidWork* work);

// Next-level construction: `upper` is made from the survivors of `lower` (pyramid->level).
// Return 0, or -1 after printing a message, or -1 silently when control's cancel request
// stopped them.
template <typename Level>
int BuildLevel(Pyramid* pyramid, Level* lower, RegionLevel* upper, RegionArrays* arrays,
               const RunControl* control = nullptr);
template <typename Level>
int LinkNonSurvivors(const Pyramid* pyramid, Level* lower, const RunControl* control = nullptr);
// Children of each new vertex in index order (work->children from work->childFirst[j]),
// grouped by parent. Returns 0, or -1 (also when work->control's cancel request stopped it).
int GroupChildren(const int32_t* parent, int32_t lowerCount, int32_t upperCount, PyramidWork* work);
// Needs the children grouped.
template <typename Level>
int ComputeLevelAttributes(Pyramid* pyramid, const Level* lower, RegionLevel* upper,
                           PyramidWork* work);
// Needs the children grouped.
template <typename Level>
int ConnectNextLevel(const Level* lower, RegionLevel* upper, RegionArrays* arrays,
                     PyramidWork* work);

// Allocates the kept arrays of a level of `count` vertices (colour, deviation, parent) as
// one block. Returns 0, or -1.
int AllocateKeptLevel(PyramidLevel* level, int32_t count);

// Rendering and scale selection. Each returns -1 when its tables cannot be allocated.
int RenderStoredLevel(Pyramid* pyramid, LevelOutputs* outputs, int32_t k);
int CutAtScale(Pyramid* pyramid, LevelOutputs* outputs, float scale);
// Region of every pixel in what RenderStoredLevel(k) paints, numbered 1..R in the order of
// each region's first pixel; returns R, or -1.
int LabelShownRegions(const Pyramid* pyramid, int32_t k, uint32_t* labels);
// The same, and levelOf[n] the pyramid level region n comes from, for each n below capacity.
int LabelShownRegionLevels(const Pyramid* pyramid, int32_t k, uint32_t* labels, int32_t* levelOf,
                           size_t capacity);

// Level loop and driver. basins is null for a pyramid over pixels. Both return -1 as well
// when they saw control's cancel request between two steps (the loop's comes from
// work->control).
int BuildUpperLevels(Pyramid* pyramid, LevelOutputs* outputs, PyramidWork* work,
                     PixelLevel* pixelBase, RegionLevel* regionBase);
int BuildPyramid(SegImage* image, const PyramidParams* params, const WatershedResult* basins,
                 LevelOutputs* outputs, Pyramid* pyramid, RunControl* control = nullptr);

// Frees everything a pyramid holds and clears its pointers and the outputs' image entries
// (outputs may be null). Safe on a partly built pyramid whose unset pointers are null.
void ReleasePyramid(Pyramid* pyramid, LevelOutputs* outputs);
