// Allocation step of the flooding's pixel stacks, a share of the image size.
#pragma once

#include <cstdint>

// trunc(width * height * percent / 100), at least 1 so that a stack can always grow, and
// at most INT32_MAX.
int32_t StackChunk(int32_t width, int32_t height, float percent);
