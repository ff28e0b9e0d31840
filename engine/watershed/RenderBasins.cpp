// Paints every basin in the mean colour (or grey) that its pixels have in the input image.
#include <cstddef>
#include <cstdlib>

#include "watershed/Watershed.h"

namespace {

// One accumulator per basin; after the means are taken sum[c] holds the mean.
template <typename Sum>
struct BasinSums {
    Sum sum[3];
    Sum count;
};

// `kAveraged` samples per pixel are averaged (3 for colour, 1 for grey); the remaining
// samples of each pixel (alpha and beyond, or the second of two) are copied unchanged.
template <typename Sum, size_t kAveraged>
int Render(const uint8_t* src, const int32_t* labels, uint8_t* dst, int32_t pixelCount, size_t ch,
           int32_t basinCount) {
    const size_t basins = basinCount > 0 ? static_cast<size_t>(basinCount) : 1;
    auto* sums = static_cast<BasinSums<Sum>*>(std::calloc(basins, sizeof(BasinSums<Sum>)));
    if (sums == nullptr) return -1;
    for (int32_t i = 0; i < pixelCount; ++i) {
        BasinSums<Sum>& b = sums[labels[i] - 1];
        const uint8_t* p = src + static_cast<size_t>(i) * ch;
        for (size_t c = 0; c < kAveraged; ++c) b.sum[c] += p[c];
        ++b.count;
    }
    for (int32_t k = 0; k < basinCount; ++k) {
        BasinSums<Sum>& b = sums[k];
        for (size_t c = 0; c < kAveraged; ++c) b.sum[c] = b.count != 0 ? b.sum[c] / b.count : 0;
    }
    for (int32_t i = 0; i < pixelCount; ++i) {
        const BasinSums<Sum>& b = sums[labels[i] - 1];
        const size_t at = static_cast<size_t>(i) * ch;
        for (size_t c = 0; c < kAveraged; ++c) dst[at + c] = static_cast<uint8_t>(b.sum[c]);
        for (size_t c = kAveraged; c < ch; ++c) dst[at + c] = src[at + c];
    }
    std::free(sums);
    return 0;
}

template <typename Sum>
int RenderWith(const uint8_t* src, const int32_t* labels, uint8_t* dst, int32_t pixelCount,
               int32_t channels, int32_t basinCount) {
    const size_t ch = static_cast<size_t>(channels);
    if (channels == 3) return Render<Sum, 3>(src, labels, dst, pixelCount, 3, basinCount);
    if (channels > 3) return Render<Sum, 3>(src, labels, dst, pixelCount, ch, basinCount);
    return Render<Sum, 1>(src, labels, dst, pixelCount, ch, basinCount);
}

}  // namespace

int RenderBasins(const uint8_t* src, const int32_t* labels, uint8_t* dst, int32_t pixelCount,
                 int32_t channels, int32_t basinCount) {
    // A 32-bit sum of 8-bit samples holds any basin of up to 2^32 / 255 pixels; only larger
    // images need 64-bit sums. The means are the same either way.
    constexpr int64_t kLargestSafeFor32Bits = UINT32_MAX / 255;
    if (pixelCount <= kLargestSafeFor32Bits) {
        return RenderWith<uint32_t>(src, labels, dst, pixelCount, channels, basinCount);
    }
    return RenderWith<uint64_t>(src, labels, dst, pixelCount, channels, basinCount);
}
