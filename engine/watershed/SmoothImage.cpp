// Separable Gaussian smoothing of an interleaved 8-bit image: a vertical then a horizontal
// pass, each rounded to bytes, with a single-precision running sum per tap. Source and
// destination must not overlap.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "pyramid/Parallel.h"
#include "watershed/Watershed.h"

namespace {

int32_t TapCount(int32_t strength) {
    if (strength >= 8) return 17;
    if (strength >= 4) return 9;
    return 3;
}

// Before the first index the tap is mirrored about 0; past the last it is mirrored about
// the pixel itself (tap k of pixel i reads i - k). Indices still outside a dimension
// smaller than the kernel are clamped to its nearest edge.
int32_t TapIndex(int32_t i, int32_t k, int32_t n) {
    int32_t q = i + k;
    if (q < 0) {
        q = -(i + k);
    } else if (q >= n) {
        q = i - k;
    }
    if (q < 0) return 0;
    if (q >= n) return n - 1;
    return q;
}

// The sum is formed in double and rounded to float after every tap; that rounding is part
// of the result and must not be hoisted out of the loop.
inline float AddTap(float acc, uint8_t sample, double weight) {
    return static_cast<float>(static_cast<double>(acc) + sample * weight);
}

inline uint8_t ToByte(float acc, double sum) {
    const double v = acc / sum;
    if (!(v < 255.0)) return 255;
    return static_cast<uint8_t>(static_cast<int32_t>(v));
}

struct Kernel {
    const float* weights;  // indexed by k + half
    int32_t half;
    float sum;
};

// Row y of the vertical pass. Every pixel of the row reads the same source row for a tap,
// so the taps run over whole rows; channels never mix, so they share one sweep.
void VerticalRow(const uint8_t* src, uint8_t* out, int32_t y, int32_t height, size_t rowSamples,
                 const Kernel& kernel, float* acc) {
    for (size_t j = 0; j < rowSamples; ++j) acc[j] = 0.0f;
    for (int32_t k = -kernel.half; k <= kernel.half; ++k) {
        const uint8_t* row = src + static_cast<size_t>(TapIndex(y, k, height)) * rowSamples;
        const double weight = kernel.weights[k + kernel.half];
        for (size_t j = 0; j < rowSamples; ++j) acc[j] = AddTap(acc[j], row[j], weight);
    }
    for (size_t j = 0; j < rowSamples; ++j) out[j] = ToByte(acc[j], kernel.sum);
}

// One row of the horizontal pass. Columns whose taps all fall inside the row run as
// whole-row sweeps; the few border columns take the reflected indices one by one.
void HorizontalRow(const uint8_t* row, uint8_t* out, int32_t width, int32_t channels,
                   const Kernel& kernel, float* acc) {
    const size_t ch = static_cast<size_t>(channels);
    const int32_t innerBegin = kernel.half < width ? kernel.half : width;
    const int32_t innerEnd = width - kernel.half > innerBegin ? width - kernel.half : innerBegin;
    const size_t jBegin = static_cast<size_t>(innerBegin) * ch;
    const size_t innerSamples = static_cast<size_t>(innerEnd) * ch - jBegin;
    if (innerSamples > 0) {
        for (size_t j = 0; j < innerSamples; ++j) acc[j] = 0.0f;
        for (int32_t k = -kernel.half; k <= kernel.half; ++k) {
            // Inner sample j reads sample j + k * ch of the row, counted from jBegin.
            const uint8_t* taps = row + static_cast<size_t>(k + kernel.half) * ch;
            const double weight = kernel.weights[k + kernel.half];
            for (size_t j = 0; j < innerSamples; ++j) acc[j] = AddTap(acc[j], taps[j], weight);
        }
        for (size_t j = 0; j < innerSamples; ++j) out[jBegin + j] = ToByte(acc[j], kernel.sum);
    }
    auto borderColumn = [&](int32_t x) {
        for (size_t c = 0; c < ch; ++c) {
            float sum = 0.0f;
            for (int32_t k = -kernel.half; k <= kernel.half; ++k) {
                const size_t q = static_cast<size_t>(TapIndex(x, k, width));
                sum = AddTap(sum, row[q * ch + c], kernel.weights[k + kernel.half]);
            }
            out[static_cast<size_t>(x) * ch + c] = ToByte(sum, kernel.sum);
        }
    };
    for (int32_t x = 0; x < innerBegin; ++x) borderColumn(x);
    for (int32_t x = innerEnd; x < width; ++x) borderColumn(x);
}

}  // namespace

int SmoothImage(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t channels,
                int32_t strength, const RunControl* control) {
    const size_t rowSamples = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const size_t samples = rowSamples * static_cast<size_t>(height);
    if (strength == 0) {
        if (samples > 0) std::memcpy(dst, src, samples);
        return 0;
    }

    const int32_t taps = TapCount(strength);
    const int32_t half = (taps - 1) / 2;
    // Chosen so that the weight falls to 1/255 at a distance of `strength`.
    const double s = strength;
    const float sigma = static_cast<float>(std::sqrt(-(s * s) / (2.0 * std::log(1.0 / 255.0))));
    const float d = static_cast<float>(2.0 * sigma * sigma);

    float* weights = static_cast<float*>(std::malloc(static_cast<size_t>(taps) * sizeof(float)));
    // The horizontal pass of a row needs only that row of the vertical pass, so the work
    // image is held one row at a time, a row for each share of the rows.
    const int shares = ShareCount(height, samples, control);
    const size_t room = rowSamples > 0 ? rowSamples : 1;
    uint8_t* work = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(shares) * room));
    float* acc =
        static_cast<float*>(std::malloc(static_cast<size_t>(shares) * room * sizeof(float)));
    if (weights == nullptr || work == nullptr || acc == nullptr) {
        std::free(weights);
        std::free(work);
        std::free(acc);
        return -1;
    }
    float sum = 0.0f;
    for (int32_t k = -half; k <= half; ++k) {
        const float quotient = static_cast<float>(-static_cast<double>(k * k) / d);
        weights[k + half] = static_cast<float>(std::exp(static_cast<double>(quotient)));
        sum += weights[k + half];
    }
    const Kernel kernel{weights, half, sum};
    const size_t spanRows = rowSamples < static_cast<size_t>(kCancelLookSpan)
                                ? static_cast<size_t>(kCancelLookSpan) / rowSamples
                                : 1;
    const int32_t rowsPerLook = static_cast<int32_t>(spanRows);

    // Each output row reads the source only, so rows can be shared between threads.
    ForShares(height, shares, [&](int32_t begin, int32_t end, int share) {
        uint8_t* partWork = work + static_cast<size_t>(share) * room;
        float* partAcc = acc + static_cast<size_t>(share) * room;
        for (int32_t y = begin; y < end; ++y) {
            if ((y - begin) % rowsPerLook == 0 && CancelRequested(control)) return;
            VerticalRow(src, partWork, y, height, rowSamples, kernel, partAcc);
            HorizontalRow(partWork, dst + static_cast<size_t>(y) * rowSamples, width, channels,
                          kernel, partAcc);
        }
    });

    std::free(weights);
    std::free(work);
    std::free(acc);
    return CancelRequested(control) ? -1 : 0;
}
