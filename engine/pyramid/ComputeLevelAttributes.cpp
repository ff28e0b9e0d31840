// Statistics of the next level's regions: area and luminance sums add up over the
// children, the colour is the area-weighted mean of the children's colours, and the
// deviation comes from the luminance sums. Each new vertex is settled from its own children,
// so threads can settle shares of them at once.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "ConsoleLines.h"
#include "pyramid/Parallel.h"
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

float Deviation(int64_t sumY, double sumY2, int32_t area) {
    const float mean = static_cast<float>(static_cast<double>(sumY) / area);
    const double variance = sumY2 / area - static_cast<double>(mean) * mean;
    // Rounding the mean can leave a nearly uniform region a slightly negative variance.
    if (variance < 0.0) return 0.0f;
    return static_cast<float>(std::sqrt(variance));
}

// New vertex j from its children, taken in index order: that order fixes the rounding of
// the float colour sums. A survivor's own sums and area are already in its copy. Returns
// the deviation.
template <typename Level>
float SettleVertex(const Level* lower, RegionLevel* upper, const int32_t* children, uint32_t begin,
                   uint32_t end, int32_t j) {
    float gray = 0.0f, cb = 0.0f, cr = 0.0f;
    int64_t sumY = upper->SumY(j);
    double sumY2 = upper->SumY2(j);
    for (uint32_t c = begin; c < end; ++c) {
        const int32_t v = children[c];
        const int32_t area = lower->Area(v);
        Accumulate(&gray, lower->y[v], area);
        Accumulate(&cb, lower->cb[v], area);
        Accumulate(&cr, lower->cr[v], area);
        if (lower->flags[v] & kSurvivor) continue;
        sumY2 += lower->SumY2(v);
        sumY += lower->SumY(v);
        upper->area[j] += area;
    }
    upper->SetSums(j, sumY, sumY2);
    if (upper->area[j] == 0) {
        upper->area[j] = 1;
        ConsoleLine("probleme : aire du sommet %d nulle\n", children[begin]);
    }
    const int32_t area = upper->area[j];
    upper->y[j] = RoundedMean(gray, area);
    upper->cb[j] = RoundedMean(cb, area);
    upper->cr[j] = RoundedMean(cr, area);
    upper->deviation[j] = Deviation(sumY, sumY2, area);
    return upper->deviation[j];
}

}  // namespace

template <typename Level>
int ComputeLevelAttributes(Pyramid* pyramid, const Level* lower, RegionLevel* upper,
                           PyramidWork* work) {
    const uint32_t* first = work->childFirst.data;
    const int32_t* children = work->children.data;
    float largest[kMostShares] = {};
    ForShares(upper->count, work->control, [&](int32_t begin, int32_t end, int share) {
        // Kept in a local: the shares' entries share a cache line.
        float most = 0.0f;
        ForSpans(begin, end, work->control, [&](int32_t from, int32_t to) {
            for (int32_t j = from; j < to; ++j) {
                const float deviation =
                    SettleVertex(lower, upper, children, first[j], first[j + 1], j);
                if (deviation > most) most = deviation;
            }
        });
        largest[share] = most;
    });
    if (CancelRequested(work->control)) return -1;
    for (float deviation : largest)
        if (deviation > pyramid->maxDeviation) pyramid->maxDeviation = deviation;
    return 0;
}

template int ComputeLevelAttributes(Pyramid*, const PixelLevel*, RegionLevel*, PyramidWork*);
template int ComputeLevelAttributes(Pyramid*, const RegionLevel*, RegionLevel*, PyramidWork*);
