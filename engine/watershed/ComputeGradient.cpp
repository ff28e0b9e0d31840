// Sobel gradient with the L1 magnitude, scaled down and clamped to a byte; the one-pixel
// frame, where the masks do not fit, is set to the highest value.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pyramid/Parallel.h"
#include "watershed/Watershed.h"

namespace {

constexpr int32_t kFrameValue = 255;
constexpr int32_t kMaxMagnitude = 2040;  // |Gx| + |Gy| for a full 0/255 step
constexpr int32_t kStretch = 256;

}  // namespace

void ComputeGradient(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t divisorOffset, const RunControl* control) {
    // A divisor of 0 would divide by zero; it is taken as 1 (the raw magnitude, clamped).
    // 64 bits keep a huge offset from overflowing; the quotients are those of 32 bits.
    int64_t divisor = 8 + static_cast<int64_t>(divisorOffset);
    if (divisor == 0) divisor = 1;
    uint8_t scaled[kMaxMagnitude + 1];
    for (int32_t s = 0; s <= kMaxMagnitude; ++s) {
        const int64_t v = s / divisor;
        scaled[s] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }

    const size_t w = static_cast<size_t>(width);
    std::memset(dst, kFrameValue, w);
    std::memset(dst + (static_cast<size_t>(height) - 1) * w, kFrameValue, w);
    // Inner rows read the source only, so threads share them.
    const int32_t inner = height > 2 ? height - 2 : 0;
    const size_t innerSamples = static_cast<size_t>(inner) * w;
    const int shares = ShareCount(inner, innerSamples, control);
    ForShares(inner, shares, [&](int32_t begin, int32_t end, int) {
        for (int32_t y = begin + 1; y < end + 1; ++y) {
            const uint8_t* a = src + (static_cast<size_t>(y) - 1) * w;
            const uint8_t* m = a + w;
            const uint8_t* b = m + w;
            uint8_t* out = dst + static_cast<size_t>(y) * w;
            out[0] = kFrameValue;
            // The magnitudes of a stretch of the row first (a loop the compiler can vectorise),
            // then the scaling by table.
            for (int32_t x0 = 1; x0 < width - 1; x0 += kStretch) {
                const int32_t n = width - 1 - x0 < kStretch ? width - 1 - x0 : kStretch;
                int16_t magnitude[kStretch];
                for (int32_t j = 0; j < n; ++j) {
                    const int32_t x = x0 + j;
                    const int16_t gx = static_cast<int16_t>(2 * (m[x - 1] - m[x + 1]) + a[x - 1] +
                                                            b[x - 1] - a[x + 1] - b[x + 1]);
                    const int16_t gy = static_cast<int16_t>(2 * (a[x] - b[x]) + a[x - 1] +
                                                            a[x + 1] - b[x - 1] - b[x + 1]);
                    magnitude[j] = static_cast<int16_t>((gx < 0 ? -gx : gx) + (gy < 0 ? -gy : gy));
                }
                for (int32_t j = 0; j < n; ++j) out[x0 + j] = scaled[magnitude[j]];
            }
            out[width - 1] = kFrameValue;
        }
    });
}
