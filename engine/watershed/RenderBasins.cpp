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

// `kAveraged` samples per pixel are averaged (3 for colour, 1 for grey); the remaining
// samples of each pixel (alpha and beyond, or the second of two) are copied unchanged.
template <size_t kAveraged>
void Render(const uint8_t* src, const int32_t* labels, uint8_t* dst, int32_t pixelCount,
            size_t ch, int32_t basinCount, BasinSums* sums) {
    for (int32_t i = 0; i < pixelCount; ++i) {
        BasinSums& b = sums[labels[i] - 1];
        const uint8_t* p = src + static_cast<size_t>(i) * ch;
        for (size_t c = 0; c < kAveraged; ++c) b.sum[c] += p[c];
        ++b.count;
    }
    for (int32_t k = 0; k < basinCount; ++k) {
        BasinSums& b = sums[k];
        for (size_t c = 0; c < kAveraged; ++c) {
            b.mean[c] = static_cast<uint8_t>(b.count != 0 ? b.sum[c] / b.count : 0);
        }
    }
    for (int32_t i = 0; i < pixelCount; ++i) {
        const BasinSums& b = sums[labels[i] - 1];
        const size_t at = static_cast<size_t>(i) * ch;
        for (size_t c = 0; c < kAveraged; ++c) dst[at + c] = b.mean[c];
        for (size_t c = kAveraged; c < ch; ++c) dst[at + c] = src[at + c];
    }
}

}  // namespace

int RenderBasins(const uint8_t* src, const int32_t* labels, uint8_t* dst, int32_t pixelCount,
                 int32_t channels, int32_t basinCount) {
    const size_t basins = basinCount > 0 ? static_cast<size_t>(basinCount) : 1;
    BasinSums* sums = static_cast<BasinSums*>(std::calloc(basins, sizeof(BasinSums)));
    if (sums == nullptr) return -1;
    const size_t ch = static_cast<size_t>(channels);
    if (channels == 3) {
        Render<3>(src, labels, dst, pixelCount, 3, basinCount, sums);
    } else if (channels > 3) {
        Render<3>(src, labels, dst, pixelCount, ch, basinCount, sums);
    } else {
        Render<1>(src, labels, dst, pixelCount, ch, basinCount, sums);
    }
    std::free(sums);
    return 0;
}
