// The pyramid's colour data: 8-bit studio-range YCbCr planes, and the ratio that weighs
// chroma differences against luminance differences in its colour tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pyramid/Parallel.h"
#include "pyramid/Pyramid.h"

namespace {

// Every result lies in 16..240, so truncating through int is a truncation toward zero.
uint8_t TruncateToByte(double value) { return static_cast<uint8_t>(static_cast<int32_t>(value)); }

struct Range {
    int32_t min;
    int32_t max;
};

// Widens the range over n samples in a row: minimum and maximum taken in no particular
// order, which lets the compiler take many samples at once.
void WidenOver(Range* range, const uint8_t* samples, int64_t n) {
    uint8_t low = static_cast<uint8_t>(range->min);
    uint8_t high = static_cast<uint8_t>(range->max);
    for (int64_t k = 0; k < n; ++k) {
        low = std::min(low, samples[k]);
        high = std::max(high, samples[k]);
    }
    range->min = low;
    range->max = high;
}

}  // namespace

void RgbToYCbCr(const uint8_t* data, uint8_t* yPlane, uint8_t* cbPlane, uint8_t* crPlane,
                int32_t pixelCount, int32_t stride, const RunControl* control) {
    if (static_cast<int64_t>(pixelCount) * stride <= 0) return;
    ForShares(pixelCount, control, [&](int32_t begin, int32_t end, int) {
        ForSpans(begin, end, control, [&](int32_t first, int32_t last) {
            for (int32_t k = first; k < last; ++k) {
                const uint8_t* pixel = data + static_cast<size_t>(k) * static_cast<size_t>(stride);
                const double r = pixel[0];
                const double g = pixel[1];
                const double b = pixel[2];
                // The grouping is part of the result: other groupings truncate differently for
                // some colours whose exact value is an integer.
                yPlane[k] = TruncateToByte(((0.257 * r + 0.504 * g) + 0.098 * b) + 16);
                cbPlane[k] = TruncateToByte(((-0.291 * g + -0.148 * r) + 0.439 * b) + 128);
                crPlane[k] = TruncateToByte(((0.439 * r + -0.368 * g) + -0.071 * b) + 128);
            }
        });
    });
}

void ComputeChromaRatio(Pyramid* pyramid) {
    const int32_t width = pyramid->width;
    const int32_t height = pyramid->height;
    // An empty image has no first sample to start the ranges from: its chroma range is empty.
    if (width <= 0 || height <= 0) {
        pyramid->chromaRatio = 1.0f;
        return;
    }
    const uint8_t* lum = pyramid->luminance;
    const uint8_t* cb = pyramid->chroma_b;
    const uint8_t* cr = pyramid->chroma_r;
    Range lumRange = {lum[0], lum[0]};
    Range cbRange = {cb[0], cb[0]};
    Range crRange = {cr[0], cr[0]};
    // The luminance is read at the four corners of every 2 x 2 block, which covers every
    // pixel once there are two rows and two columns (and no pixel without a block).
    if (width >= 2 && height >= 2) WidenOver(&lumRange, lum, static_cast<int64_t>(width) * height);
    for (int32_t r = 0; r + 1 < height; ++r) {
        // Chroma is read at half the row offset, so only a band from the first pixel (about
        // the upper half of the planes) is seen; the colour tests are weighted by the ratio
        // this sampling gives, so it is kept.
        const int64_t chromaRow = static_cast<int64_t>(r) * width / 2;
        WidenOver(&cbRange, cb + chromaRow, width - 1);
        WidenOver(&crRange, cr + chromaRow, width - 1);
    }
    if (cbRange.max == cbRange.min || crRange.max == crRange.min) {
        pyramid->chromaRatio = 1.0f;
        return;
    }
    const float lumSpan = static_cast<float>(lumRange.max - lumRange.min);
    const double byCb = lumSpan / static_cast<double>(cbRange.max - cbRange.min);
    const double byCr = lumSpan / static_cast<double>(crRange.max - crRange.min);
    pyramid->chromaRatio = static_cast<float>(std::min(byCb, byCr));
}
