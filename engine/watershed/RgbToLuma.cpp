// Luma of an RGB(A...) image: the BT.601 studio-range Y, truncated to a byte.
#include <cstddef>

#include "pyramid/Parallel.h"
#include "watershed/Watershed.h"

namespace {

// The products depend on one sample each, so they are tabulated once; the sum keeps its
// fixed evaluation order, which decides the last bit.
struct LumaTables {
    double red[256];
    double green[256];
    double blue[256];
    LumaTables() {
        for (int v = 0; v < 256; ++v) {
            red[v] = 0.257 * v;
            green[v] = 0.504 * v;
            blue[v] = 0.098 * v;
        }
    }
};

}  // namespace

void RgbToLuma(const uint8_t* src, uint8_t* dst, int32_t pixelCount, int32_t channels,
               const RunControl* control) {
    static const LumaTables tables;
    const size_t stride = static_cast<size_t>(channels);
    ForShares(pixelCount, control, [&](int32_t begin, int32_t end, int) {
        for (int32_t i = begin; i < end; ++i) {
            const uint8_t* p = src + static_cast<size_t>(i) * stride;
            const double y = ((tables.red[p[0]] + tables.green[p[1]]) + tables.blue[p[2]]) + 16.0;
            dst[i] = static_cast<uint8_t>(static_cast<int>(y));
        }
    });
}
