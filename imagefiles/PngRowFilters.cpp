#include "PngRowFilters.h"

#include <cstdlib>
#include <cstring>

namespace {

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Branch-free: a photograph's predictions change side from pixel to pixel, and the
// mispredicted branches would cost more than the arithmetic.
inline int PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int bOrC = pb <= pc ? b : c;
    return pa <= pb && pa <= pc ? a : bOrC;
}

// Each routine reads the filtered row at `in` and writes the row at `out`, with `out` at
// most `in`, so that a write never lands on a sample still to be read; `up` is the row above,
// already unfiltered, or null for the first row (which then predicts from zeros).
template <int Bpp>
void UndoPaeth(const uint8_t* in, uint8_t* out, const uint8_t* up, size_t n) {
    // The pixel to the left and the one above it stay in registers: read back from `out`,
    // each byte would wait for its own store.
    int left[Bpp], upLeft[Bpp];
    for (int k = 0; k < Bpp; ++k) {
        left[k] = static_cast<uint8_t>(in[k] + up[k]);
        upLeft[k] = up[k];
        out[k] = static_cast<uint8_t>(left[k]);
    }
    for (size_t i = Bpp; i + Bpp <= n; i += Bpp) {
        for (int k = 0; k < Bpp; ++k) {
            const int above = up[i + k];
            left[k] = static_cast<uint8_t>(in[i + k] + PaethPredictor(left[k], above, upLeft[k]));
            upLeft[k] = above;
        }
        for (int k = 0; k < Bpp; ++k) out[i + k] = static_cast<uint8_t>(left[k]);
    }
}

void UndoPaethAnyWidth(const uint8_t* in, uint8_t* out, const uint8_t* up, size_t n, int bpp) {
    switch (bpp) {
        case 1: UndoPaeth<1>(in, out, up, n); break;
        case 2: UndoPaeth<2>(in, out, up, n); break;
        case 3: UndoPaeth<3>(in, out, up, n); break;
        default: UndoPaeth<4>(in, out, up, n); break;
    }
}

bool UndoFilter(uint8_t filter, const uint8_t* in, uint8_t* out, const uint8_t* up, size_t n,
                int bpp) {
    const size_t b = static_cast<size_t>(bpp);
    switch (filter) {
        case kNone: std::memmove(out, in, n); return true;
        case kSub:
            for (size_t i = 0; i < b && i < n; ++i) out[i] = in[i];
            for (size_t i = b; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + out[i - b]);
            return true;
        case kUp:
            if (up == nullptr) return UndoFilter(kNone, in, out, nullptr, n, bpp);
            for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + up[i]);
            return true;
        case kAverage:
            if (up == nullptr) {
                for (size_t i = 0; i < b && i < n; ++i) out[i] = in[i];
                for (size_t i = b; i < n; ++i)
                    out[i] = static_cast<uint8_t>(in[i] + out[i - b] / 2);
                return true;
            }
            for (size_t i = 0; i < b && i < n; ++i)
                out[i] = static_cast<uint8_t>(in[i] + up[i] / 2);
            for (size_t i = b; i < n; ++i)
                out[i] = static_cast<uint8_t>(in[i] + (out[i - b] + up[i]) / 2);
            return true;
        case kPaeth:
            // With no row above, b and c are zero and the predictor is a: the Sub filter.
            if (up == nullptr) return UndoFilter(kSub, in, out, nullptr, n, bpp);
            UndoPaethAnyWidth(in, out, up, n, bpp);
            return true;
        default: return false;
    }
}

}  // namespace

bool UnfilterRow(uint8_t* rows, size_t rowBytes, size_t y, int bytesPerPixel) {
    const uint8_t* in = rows + y * (rowBytes + 1);
    uint8_t* out = rows + y * rowBytes;
    const uint8_t* up = y > 0 ? out - rowBytes : nullptr;
    return UndoFilter(in[0], in + 1, out, up, rowBytes, bytesPerPixel);
}

bool UnfilterRows(uint8_t* rows, size_t rowBytes, size_t height, int bytesPerPixel) {
    for (size_t y = 0; y < height; ++y)
        if (!UnfilterRow(rows, rowBytes, y, bytesPerPixel)) return false;
    return true;
}
