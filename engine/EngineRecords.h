// The records that cross the boundary between the shell and the engine.
#pragma once

#include <cstdint>

// Fixed size of the pyramid's level tables; levels are indexed 0..kMaxLevels-1.
constexpr int kMaxLevels = 150;

// The engine's view of an input image: interleaved 8-bit samples, rows without gaps.
// The caller owns the record and the samples; the engine never frees or changes them.
struct SegImage {
    const uint8_t* data;
    int32_t channels;  // 1 is grey; with 3 or more the first three samples are R, G, B
    int32_t width;
    int32_t height;
    int32_t pixelCount;  // width * height
};

struct WatershedParams {
    int32_t gradientDivisorOffset;  // the gradient magnitude is divided by 8 + this
    int32_t smoothing;              // smoothing strength applied to the gradient; 0: none
    double stackChunkPercent;       // allocation step of the flooding's stacks, % of pixels
};

// Buffers are allocated by the engine; after a successful run they belong to the engine's
// retained state until FreeSegmentation.
struct WatershedResult {
    uint8_t* image;   // pixelCount * channels samples laid out like the input
    int32_t* labels;  // pixelCount basin numbers, 1..basinCount
    int32_t basinCount;
};

// Entry k of both tables describes pyramid level k; entries 0..levelCount-1 are valid. The
// image entries all point to one buffer, which holds the level last rendered (the last level
// after a run; SelectLevel or SelectScale render another).
struct LevelOutputs {
    uint8_t* images[kMaxLevels];
    int32_t regionCounts[kMaxLevels];
    int32_t levelCount;
};

// Whether a pyramid run stopped at the level limit ("!!!! Out of Level" on the console)
// rather than by its stall rule, which always leaves fewer rendered levels.
inline bool LevelLimitReached(const LevelOutputs& outputs) {
    return outputs.levelCount == kMaxLevels - 1;
}
