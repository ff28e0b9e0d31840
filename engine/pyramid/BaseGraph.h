// Pieces shared by the two builders of level 0: the order in which a pixel's surroundings
// are visited, the edge of a first meeting, and the luminance deviation of a region.
#pragma once

#include <cstdint>

#include "pyramid/PyramidRecords.h"

// The eight surrounding positions, row above first, left to right; this order decides the
// order of every level-0 neighbour list.
constexpr int kNeighbourCount = 8;
constexpr int kNeighbourDx[kNeighbourCount] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kNeighbourDy[kNeighbourCount] = {-1, -1, -1, 0, 0, 1, 1, 1};

// Population standard deviation of a region's luminance from its sums (area > 0); 0.0 when
// rounding leaves the variance below zero.
float RegionDeviation(int64_t sumY, double sumY2, int32_t area);

// Makes w a neighbour of v through pixel p of v and pixel q of w: the edge keeps the
// differences of this pair. Returns 0, or -1 with v's two lists left as they were, still
// parallel.
int AddBaseEdge(const Pyramid* pyramid, Vertex* v, Vertex* w, int32_t p, int32_t q);
