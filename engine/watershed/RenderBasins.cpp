// Paints every basin in the mean colour (or grey) that its pixels have in the input image.
#include <cstddef>
#include <cstdlib>

#include "watershed/Watershed.h"

namespace {

// 64-bit sums: a basin of more than 2^32 / 255 pixels would overflow 32 bits.
struct BasinSums {
    uint64_t sum[3];
    uint32_t count;
    uint8_t mean[3];
};

}  // namespace

int RenderBasins(const uint8_t* src, const int32_t* labels, uint8_t* dst, int32_t pixelCount,
                 int32_t channels, int32_t basinCount) {
    // Colour images average R, G, B; others average their first sample. The remaining
    // samples of each pixel (alpha and beyond, or the second of two) are copied unchanged.
    const size_t averaged = channels >= 3 ? 3 : 1;
    const size_t ch = static_cast<size_t>(channels);
    const size_t basins = basinCount > 0 ? static_cast<size_t>(basinCount) : 1;
    BasinSums* sums = static_cast<BasinSums*>(std::calloc(basins, sizeof(BasinSums)));
    if (sums == nullptr) return -1;

    for (int32_t i = 0; i < pixelCount; ++i) {
        BasinSums& b = sums[labels[i] - 1];
        const uint8_t* p = src + static_cast<size_t>(i) * ch;
        for (size_t c = 0; c < averaged; ++c) b.sum[c] += p[c];
        ++b.count;
    }
    for (int32_t k = 0; k < basinCount; ++k) {
        BasinSums& b = sums[k];
        for (size_t c = 0; c < averaged; ++c) {
            b.mean[c] = static_cast<uint8_t>(b.count != 0 ? b.sum[c] / b.count : 0);
        }
    }
    for (int32_t i = 0; i < pixelCount; ++i) {
        const BasinSums& b = sums[labels[i] - 1];
        const size_t at = static_cast<size_t>(i) * ch;
        for (size_t c = 0; c < averaged; ++c) dst[at + c] = b.mean[c];
        for (size_t c = averaged; c < ch; ++c) dst[at + c] = src[at + c];
    }
    std::free(sums);
    return 0;
}
