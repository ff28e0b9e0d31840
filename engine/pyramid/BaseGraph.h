// Pieces shared by the two builders of level 0: the order in which a pixel's surroundings
// are visited, and the luminance deviation of a region.
#pragma once

#include <cstdint>

// The eight surrounding positions, row above first, left to right; this order decides the
// order of every level-0 neighbour list.
constexpr int kNeighbourCount = 8;
constexpr int kNeighbourDx[kNeighbourCount] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kNeighbourDy[kNeighbourCount] = {-1, -1, -1, 0, 0, 1, 1, 1};

// Population standard deviation of a region's luminance from its sums (area > 0); 0.0 when
// rounding leaves the variance below zero.
float RegionDeviation(int64_t sumY, double sumY2, int32_t area);
