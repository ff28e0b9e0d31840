// Steepest-descent watershed: preprocessing, flooding into a label map, basin rendering.
#pragma once

#include <cstdint>

#include "EngineRecords.h"
#include "RunControl.h"
#include "watershed/NeighbourSummary.h"

// Label-map values below 1: direction codes (arrows to a neighbour) and two work states.
constexpr int32_t DIR_W = 0;
constexpr int32_t DIR_NW = -1;
constexpr int32_t DIR_N = -2;
constexpr int32_t DIR_NE = -3;
constexpr int32_t DIR_E = -4;
constexpr int32_t DIR_SE = -5;
constexpr int32_t DIR_S = -6;
constexpr int32_t DIR_SW = -7;
constexpr int32_t LABEL_UNSEEN = -8;
constexpr int32_t LABEL_PENDING = -9;

// Returned by SteepestNeighbor when every neighbour is higher than the pixel.
constexpr int32_t kNoNeighbor = -1;

// Preprocessing.
// The steps below share their work between as many threads as control's run may use (all
// the process may run on without one).
void RgbToLuma(const uint8_t* src, uint8_t* dst, int32_t pixelCount, int32_t channels,
               const RunControl* control = nullptr);
void ComputeGradient(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t divisorOffset, const RunControl* control = nullptr);
// Returns 0, or -1 when an allocation fails (dst is then not written) or control's cancel
// request stopped it (dst is then partly written).
int SmoothImage(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t channels,
                int32_t strength, const RunControl* control = nullptr);

// Flooding.
int32_t SteepestNeighbor(const uint8_t* plane, int32_t width, int32_t height, int32_t x, int32_t y);
int32_t DirectionCode(int32_t x, int32_t y, int32_t nx, int32_t ny);
void NeighborFromCode(int32_t x, int32_t y, int32_t code, int32_t* nx, int32_t* ny);
// Returns the basin count, or -1 on failure or when it saw control's cancel request. The
// labels' contents on entry do not matter. `summary`, when given, is the room (one entry per
// pixel, not overlapping the plane) for the neighbourhood summaries; otherwise they are
// allocated.
int FloodBasins(const uint8_t* plane, int32_t* labels, int32_t width, int32_t height, float percent,
                const RunControl* control = nullptr, NeighbourSummary* summary = nullptr);
// Returns 0, or -1 on failure.
int ResolveArrows(const uint8_t* plane, int32_t* labels, int32_t width, int32_t height,
                  float percent, const RunControl* control = nullptr);

// Driver and rendering. result->labels must hold pixelCount entries on entry. result->image
// is either null, and the run allocates it, or the caller's buffer of pixelCount * channels
// samples aligned for NeighbourSummary (its planes are laid out in it), which the run writes
// and never frees. Returns the basin count, or -1 on failure or when it saw control's cancel
// request between two of its steps.
int RunWatershed(const SegImage* image, const WatershedParams* params, WatershedResult* result,
                 RunControl* control = nullptr);
// Returns 0, or -1 when the accumulators cannot be allocated.
int RenderBasins(const uint8_t* src, const int32_t* labels, uint8_t* dst, int32_t pixelCount,
                 int32_t channels, int32_t basinCount, const RunControl* control = nullptr);
