// The irregular pyramid: colour planes, level 0, decimation, rendering and release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineRecords.h"
#include "pyramid/PyramidRecords.h"

// Colour planes.
void RgbToYCbCr(const uint8_t* data, uint8_t* yPlane, uint8_t* cbPlane, uint8_t* crPlane,
                int32_t pixelCount, int32_t stride);
void ComputeChromaRatio(Pyramid* pyramid);

// Level 0. Return 0, or -1 on an allocation failure.
int InitBaseFromPixels(Pyramid* pyramid);
int InitBaseFromBasins(Pyramid* pyramid, const int32_t* labels);

// Survivor selection.
void ActivateEdges(Pyramid* pyramid, Vertex* vertices, int stage);
void ActivateEdgesByBoundary(Pyramid* pyramid, Vertex* vertices);
int SelectSurvivorsPass(Pyramid* pyramid, Vertex* vertices);
// SelectSurvivorsPass repeated until its count stops changing (the first count compared
// with pixelCount), leaving the same flags and keys; returns the survivor count.
int SelectSurvivors(Pyramid* pyramid, Vertex* vertices);

// Next-level construction.
int BuildLevel(Pyramid* pyramid, Vertex* lower, Vertex* upper);
void LinkNonSurvivors(Pyramid* pyramid, Vertex* lower);
void ComputeLevelAttributes(Pyramid* pyramid, Vertex* lower);
void ConnectNextLevel(Pyramid* pyramid, Vertex* lower);
int AddNeighbor(Pyramid* pyramid, Vertex* v, Vertex* w);
void* MyRealloc(void* old, size_t oldCount, size_t newCount, size_t size);
// Parent of a non-survivor not (yet) linked to a surviving neighbour: neither null nor a
// vertex of any level.
extern Vertex* const kUnassignedParent;

// Rendering and scale selection.
void RenderLevel(uint8_t* image, Vertex* const* map, int32_t pixelCount, int32_t channels);
int CutAtScale(Pyramid* pyramid, LevelOutputs* outputs, float scale);
void RenderStoredLevel(Pyramid* pyramid, LevelOutputs* outputs, int32_t k);

// Level loop and driver. basins is null for a pyramid over pixels.
int BuildUpperLevels(Pyramid* pyramid, LevelOutputs* outputs);
int BuildPyramid(SegImage* image, const PyramidParams* params, const WatershedResult* basins,
                 LevelOutputs* outputs, Pyramid* pyramid);

// Frees everything reachable from the pyramid (levels with their lists, receptive-field
// maps, planes, accumulators) and the rendered images 0..levelCount-1 of outputs (outputs
// may be null), clearing every pointer it frees. Safe on a partly built pyramid whose
// unset pointers are null.
void ReleasePyramid(Pyramid* pyramid, LevelOutputs* outputs);
// Frees the neighbour and edge lists of one level's vertices (leaving them empty), pooled
// or not.
void ReleaseLevelLists(Vertex* vertices, int32_t count);
