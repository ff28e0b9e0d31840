// Formats the pixel readout of the status bar.
#include "Readout.h"

#include <cstdio>

// Builds the line in one buffer: position and both colours first, then, for a nonzero region, its
// number and pixel count from the offset the first call returned.
std::string ReadoutText(int x, int y, const uint8_t* original, const uint8_t* shown,
                        uint32_t region, uint64_t pixels) {
    char text[160];
    int length =
        std::snprintf(text, sizeof text, "x %d y %d  RGB %d %d %d \xE2\x86\x92 %d %d %d", x, y,
                      original[0], original[1], original[2], shown[0], shown[1], shown[2]);
    // snprintf returns the untruncated length, so this check keeps the subtraction below from
    // wrapping.
    if (region != 0 && length > 0 && static_cast<size_t>(length) < sizeof text)
        std::snprintf(text + length, sizeof text - length, "  region %u: %llu px", region,
                      static_cast<unsigned long long>(pixels));
    return text;
}
