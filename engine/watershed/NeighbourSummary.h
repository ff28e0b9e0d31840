// What the flooding needs to know about each pixel's 3 x 3 neighbourhood, worked out for
// the whole plane in one sweep before the flooding starts.
#pragma once

#include <cstdint>

#include "RunControl.h"

struct NeighbourOffset {
    int32_t dx;
    int32_t dy;
};

// Rows above, at and below the pixel, each from left to right.
constexpr NeighbourOffset kScanOrder[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                           {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

// W, NW, N, NE, E, SE, S, SW: entry j is the arrow with code -j.
constexpr NeighbourOffset kDescentOrder[8] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1},
                                              {1, 0},  {1, 1},   {0, 1},  {-1, 1}};

// kDescentOrder entry j is neighbour kDescentToScan[j] of kScanOrder.
constexpr int32_t kDescentToScan[8] = {3, 0, 1, 2, 4, 7, 6, 5};

// One summary per pixel:
//   bits 0-7  : bit k set when scan neighbour k exists and has the pixel's value;
//   bits 8-11 : 1 + the descent-order index of the pixel's descent neighbour (its steepest
//               strictly lower neighbour, the last of equals), or 0 when it has none;
//   bit 12    : the pixel is off the image frame, so all eight neighbours exist;
//   bits 13-15: 0, left to the flooding for its own marks.
using NeighbourSummary = uint16_t;
constexpr uint32_t kEqualMask = 0xFFu;
constexpr int kDescentShift = 8;
constexpr uint32_t kInnerBit = 1u << 12;

// Fills `summary` (one entry per pixel) from the plane.
void SummariseNeighbourhoods(const uint8_t* plane, int32_t width, int32_t height,
                             NeighbourSummary* summary, const RunControl* control = nullptr);
