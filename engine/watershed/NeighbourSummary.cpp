// Per-pixel neighbourhood summaries for the flooding: which neighbours share the pixel's
// value and which one is its descent neighbour. Inner pixels are done sixteen at a time.
#include "watershed/NeighbourSummary.h"

#include <cstddef>
#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
#include <emmintrin.h>
#endif

#include "pyramid/Parallel.h"

namespace {

NeighbourSummary SummarisePixel(const uint8_t* plane, int32_t width, int32_t height, int32_t x,
                                int32_t y) {
    const size_t w = static_cast<size_t>(width);
    const int32_t own = plane[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
    auto valueAt = [&](const NeighbourOffset& o, int32_t* v) {
        const int32_t nx = x + o.dx;
        const int32_t ny = y + o.dy;
        if (nx < 0 || nx >= width || ny < 0 || ny >= height) return false;
        *v = plane[static_cast<size_t>(ny) * w + static_cast<size_t>(nx)];
        return true;
    };
    uint32_t summary = 0;
    for (int32_t k = 0; k < 8; ++k) {
        int32_t v = 0;
        if (valueAt(kScanOrder[k], &v) && v == own) summary |= 1u << k;
    }
    // The steepest neighbour as SteepestNeighbor picks it: "<=" lets the last of equally
    // low neighbours win; it is a descent neighbour only when strictly lower.
    int32_t best = own;
    int32_t bestJ = -1;
    for (int32_t j = 0; j < 8; ++j) {
        int32_t v = 0;
        if (valueAt(kDescentOrder[j], &v) && v <= best) {
            best = v;
            bestJ = j;
        }
    }
    if (best < own) summary |= static_cast<uint32_t>(bestJ + 1) << kDescentShift;
    if (x > 0 && y > 0 && x < width - 1 && y < height - 1) summary |= kInnerBit;
    return static_cast<NeighbourSummary>(summary);
}

#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
// Sixteen inner pixels of row y from column x on; every load stays within the three rows.
void SummariseSixteen(const uint8_t* plane, size_t width, size_t y, size_t x,
                      NeighbourSummary* out) {
    auto load = [&](size_t row, size_t column) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + row * width + column));
    };
    const __m128i neighbour[8] = {load(y - 1, x - 1), load(y - 1, x),    load(y - 1, x + 1),
                                  load(y, x - 1),     load(y, x + 1),    load(y + 1, x - 1),
                                  load(y + 1, x),     load(y + 1, x + 1)};
    const __m128i own = load(y, x);
    __m128i equal = _mm_setzero_si128();
    __m128i lowest = neighbour[0];
    for (int k = 0; k < 8; ++k) {
        const __m128i bit = _mm_set1_epi8(static_cast<char>(1u << k));
        equal = _mm_or_si128(equal, _mm_and_si128(_mm_cmpeq_epi8(neighbour[k], own), bit));
        lowest = _mm_min_epu8(lowest, neighbour[k]);
    }
    // The last neighbour in descent order that has the lowest value.
    __m128i descent = _mm_setzero_si128();
    for (int j = 0; j < 8; ++j) {
        const __m128i hit = _mm_cmpeq_epi8(neighbour[kDescentToScan[j]], lowest);
        descent = _mm_or_si128(_mm_and_si128(hit, _mm_set1_epi8(static_cast<char>(j + 1))),
                               _mm_andnot_si128(hit, descent));
    }
    // Kept only where the lowest neighbour is strictly below the pixel.
    const __m128i notLower = _mm_cmpeq_epi8(_mm_max_epu8(lowest, own), lowest);
    descent = _mm_andnot_si128(notLower, descent);
    const __m128i high = _mm_or_si128(descent, _mm_set1_epi8(static_cast<char>(kInnerBit >> 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(equal, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(equal, high));
}
#endif

void SummariseRow(const uint8_t* plane, int32_t width, int32_t height, int32_t y,
                  NeighbourSummary* row) {
    int32_t x = 0;
#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
    const size_t w = static_cast<size_t>(width);
    if (y > 0 && y < height - 1) {
        row[0] = SummarisePixel(plane, width, height, 0, y);
        // Blocks of sixteen whose right neighbours (up to x + 16) are still in the row.
        for (x = 1; x + 16 <= width - 1; x += 16) {
            SummariseSixteen(plane, w, static_cast<size_t>(y), static_cast<size_t>(x), row + x);
        }
        // The rest of the row as one block overlapping the last, when there is room.
        if (x > 1 && x < width - 1) {
            x = width - 17;
            SummariseSixteen(plane, w, static_cast<size_t>(y), static_cast<size_t>(x), row + x);
            x += 16;
        }
    }
#endif
    for (; x < width; ++x) row[x] = SummarisePixel(plane, width, height, x, y);
}

}  // namespace

void SummariseNeighbourhoods(const uint8_t* plane, int32_t width, int32_t height,
                             NeighbourSummary* summary, const RunControl* control) {
    const size_t w = static_cast<size_t>(width);
    const size_t pixels = w * static_cast<size_t>(height);
    // Rows read the plane only, so threads share them.
    ForShares(height, ShareCount(height, pixels, control), [&](int32_t begin, int32_t end, int) {
        for (int32_t y = begin; y < end; ++y)
            SummariseRow(plane, width, height, y, summary + y * w);
    });
}
