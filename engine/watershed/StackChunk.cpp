// Allocation step of the flooding's pixel stacks, a share of the image size. The step
// changes memory use only, never the labels.
#include "watershed/StackChunk.h"

int32_t StackChunk(int32_t width, int32_t height, float percent) {
    const uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    const double chunk = pixels * static_cast<double>(percent) / 100.0;
    // A step of 0 (a tiny image or percent, or NaN) could never grow a stack.
    if (!(chunk >= 1.0)) return 1;
    if (chunk >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(chunk);
}
