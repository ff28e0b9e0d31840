// Statistics of the next level's regions: area and luminance sums add up over the
// children, the colour is the area-weighted mean of the children's colours, and the
// deviation comes from the luminance sums.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "pyramid/Pyramid.h"

namespace {

// Exact product added once to the single-precision accumulator.
void Accumulate(float* sum, uint8_t colour, int32_t area) {
    const int64_t product = int64_t{colour} * area;
    *sum = static_cast<float>(static_cast<double>(*sum) + static_cast<double>(product));
}

// Half-up rounding of an area-weighted mean; float accumulation may overshoot 255 by a
// hair on huge regions, which must not wrap.
uint8_t RoundedMean(float sum, int32_t area) {
    const double mean = std::floor(static_cast<double>(sum) / area + 0.5);
    return mean >= 255.0 ? uint8_t{255} : static_cast<uint8_t>(mean);
}

float Deviation(const Vertex& v) {
    const float mean = static_cast<float>(static_cast<double>(v.sumY) / v.area);
    const double variance = v.sumY2 / v.area - static_cast<double>(mean) * mean;
    // Rounding the mean can leave a nearly uniform region a slightly negative variance.
    if (variance < 0.0) return 0.0f;
    return static_cast<float>(std::sqrt(variance));
}

}  // namespace

void ComputeLevelAttributes(Pyramid* pyramid, Vertex* lower) {
    const int32_t count = pyramid->counts[pyramid->level];
    float* gray = pyramid->mean_gray;
    float* cb = pyramid->mean_cb;
    float* cr = pyramid->mean_cr;
    for (int32_t i = 0; i < count; ++i) {
        gray[i] = 0.0f;
        cb[i] = 0.0f;
        cr[i] = 0.0f;
    }

    for (int32_t i = 0; i < count; ++i) {
        const Vertex& v = lower[i];
        if (v.parent == kUnassignedParent) continue;
        const int32_t j = v.parent->index;
        Accumulate(&gray[j], v.y, v.area);
        Accumulate(&cb[j], v.cb, v.area);
        Accumulate(&cr[j], v.cr, v.area);
    }

    // A survivor's own sums and area are already in its copy.
    for (int32_t i = 0; i < count; ++i) {
        const Vertex& v = lower[i];
        if (v.survivor || v.parent == kUnassignedParent) continue;
        Vertex* p = v.parent;
        p->sumY2 += v.sumY2;
        p->sumY += v.sumY;
        p->area += v.area;
    }

    for (int32_t i = 0; i < count; ++i) {
        Vertex* p = lower[i].parent;
        if (p == kUnassignedParent || p->area != 0) continue;
        p->area = 1;
        std::printf("probleme : aire du sommet %d nulle\n", i);
    }

    for (int32_t i = 0; i < count; ++i) {
        if (!lower[i].survivor) continue;
        Vertex* p = lower[i].parent;
        const int32_t j = p->index;
        p->y = RoundedMean(gray[j], p->area);
        p->cb = RoundedMean(cb[j], p->area);
        p->cr = RoundedMean(cr[j], p->area);
    }

    for (int32_t i = 0; i < count; ++i) {
        if (!lower[i].survivor) continue;
        Vertex* p = lower[i].parent;
        p->deviation = Deviation(*p);
        if (p->deviation > pyramid->maxDeviation) pyramid->maxDeviation = p->deviation;
    }
}
