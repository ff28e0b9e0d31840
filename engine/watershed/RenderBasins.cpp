// Paints every basin in the mean colour (or grey) that its pixels have in the input image.
#include <cstddef>
#include <cstdlib>

#include "pyramid/Parallel.h"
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
// Accumulated sums for two shares of the pixels take a second set of accumulators; only
// worth it while the basins are few beside the pixels.
constexpr int64_t kPixelsPerBasinForTwoSets = 16;

// `kAveraged` samples per pixel are averaged (3 for colour, 1 for grey); the remaining
// samples of each pixel (alpha and beyond, or the second of two) are copied unchanged.
// Integer sums do not depend on the order they are added in, so the pixels are shared
// between two threads, each with its own accumulators, added together after.
template <typename Sum, size_t kAveraged>
int Render(const uint8_t* src, const int32_t* labels, uint8_t* dst, int32_t pixelCount, size_t ch,
           int32_t basinCount, const RunControl* control) {
    const size_t basins = basinCount > 0 ? static_cast<size_t>(basinCount) : 1;
    const bool twoSets = static_cast<int64_t>(basins) * kPixelsPerBasinForTwoSets <=
                         static_cast<int64_t>(pixelCount);
    const int32_t middle = twoSets ? SecondPartBegin(pixelCount, control) : pixelCount;
    const size_t sets = middle < pixelCount ? kParts : 1;
    auto* sums = static_cast<BasinSums<Sum>*>(std::calloc(sets * basins, sizeof(BasinSums<Sum>)));
    if (sums == nullptr) return -1;
    ForParts(pixelCount, middle, [&](int32_t begin, int32_t end, int part) {
        BasinSums<Sum>* set = sums + static_cast<size_t>(part) * basins;
        for (int32_t i = begin; i < end; ++i) {
            BasinSums<Sum>& b = set[labels[i] - 1];
            const uint8_t* p = src + static_cast<size_t>(i) * ch;
            for (size_t c = 0; c < kAveraged; ++c) b.sum[c] += p[c];
            ++b.count;
        }
    });
    for (size_t set = 1; set < sets; ++set) {
        for (size_t k = 0; k < basins; ++k) {
            const BasinSums<Sum>& from = sums[set * basins + k];
            for (size_t c = 0; c < kAveraged; ++c) sums[k].sum[c] += from.sum[c];
            sums[k].count += from.count;
        }
    }
    for (int32_t k = 0; k < basinCount; ++k) {
        BasinSums<Sum>& b = sums[k];
        for (size_t c = 0; c < kAveraged; ++c) b.sum[c] = b.count != 0 ? b.sum[c] / b.count : 0;
    }
    ForShares(pixelCount, control, [&](int32_t begin, int32_t end, int) {
        for (int32_t i = begin; i < end; ++i) {
            const BasinSums<Sum>& b = sums[labels[i] - 1];
            const size_t at = static_cast<size_t>(i) * ch;
            for (size_t c = 0; c < kAveraged; ++c) dst[at + c] = static_cast<uint8_t>(b.sum[c]);
            for (size_t c = kAveraged; c < ch; ++c) dst[at + c] = src[at + c];
        }
    });
    std::free(sums);
    return 0;
}

template <typename Sum>
int RenderWith(const uint8_t* src, const int32_t* labels, uint8_t* dst, int32_t pixelCount,
               int32_t channels, int32_t basinCount, const RunControl* control) {
    const size_t ch = static_cast<size_t>(channels);
    if (channels == 3) return Render<Sum, 3>(src, labels, dst, pixelCount, 3, basinCount, control);
    if (channels > 3) return Render<Sum, 3>(src, labels, dst, pixelCount, ch, basinCount, control);
    return Render<Sum, 1>(src, labels, dst, pixelCount, ch, basinCount, control);
}

}  // namespace

int RenderBasins(const uint8_t* src, const int32_t* labels, uint8_t* dst, int32_t pixelCount,
                 int32_t channels, int32_t basinCount, const RunControl* control) {
    // A 32-bit sum of 8-bit samples holds any basin of up to 2^32 / 255 pixels; only larger
    // images need 64-bit sums. The means are the same either way.
    constexpr int64_t kLargestSafeFor32Bits = UINT32_MAX / 255;
    if (pixelCount <= kLargestSafeFor32Bits) {
        return RenderWith<uint32_t>(src, labels, dst, pixelCount, channels, basinCount, control);
    }
    return RenderWith<uint64_t>(src, labels, dst, pixelCount, channels, basinCount, control);
}
