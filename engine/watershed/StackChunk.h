// Allocation step of the flooding's pixel stacks, a share of the image size.
#pragma once

#include <cstdint>

// trunc(width * height * percent / 100), at least 1 so that a stack can always grow, and
// at most INT32_MAX.
int32_t StackChunk(int32_t width, int32_t height, float percent);

// Elements a stack starts with: most stay short, so they start small (a first array
// written whole, for the zero fill, would cost as much as the chunk) and grow by the chunk.
inline int32_t FirstStackSize(int32_t chunk) {
    constexpr int32_t kFirst = 1024;
    return chunk < kFirst ? chunk : kFirst;
}
