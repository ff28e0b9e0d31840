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

float Deviation(int64_t sumY, double sumY2, int32_t area) {
    const float mean = static_cast<float>(static_cast<double>(sumY) / area);
    const double variance = sumY2 / area - static_cast<double>(mean) * mean;
    // Rounding the mean can leave a nearly uniform region a slightly negative variance.
    if (variance < 0.0) return 0.0f;
    return static_cast<float>(std::sqrt(variance));
}

}  // namespace

template <typename Level>
int ComputeLevelAttributes(Pyramid* pyramid, const Level* lower, RegionLevel* upper,
                           PyramidWork* work) {
    const size_t upperCount = static_cast<size_t>(upper->count);
    if (!work->meanY.Fit(upperCount) || !work->meanCb.Fit(upperCount) ||
        !work->meanCr.Fit(upperCount)) {
        std::printf("\ncannot allocate mean_gray ...\n");
        return -1;
    }
    float* gray = work->meanY.data;
    float* cb = work->meanCb.data;
    float* cr = work->meanCr.data;
    for (size_t j = 0; j < upperCount; ++j) gray[j] = cb[j] = cr[j] = 0.0f;

    // Children add up in their index order, which fixes the rounding of the float sums.
    for (int32_t v = 0; v < lower->count; ++v) {
        const int32_t j = lower->parent[v];
        const int32_t area = lower->Area(v);
        Accumulate(&gray[j], lower->y[v], area);
        Accumulate(&cb[j], lower->cb[v], area);
        Accumulate(&cr[j], lower->cr[v], area);
    }

    // A survivor's own sums and area are already in its copy.
    for (int32_t v = 0; v < lower->count; ++v) {
        if (lower->flags[v] & kSurvivor) continue;
        const int32_t j = lower->parent[v];
        upper->sumY2[j] += lower->SumY2(v);
        upper->sumY[j] += lower->SumY(v);
        upper->area[j] += lower->Area(v);
    }

    for (int32_t v = 0; v < lower->count; ++v) {
        const int32_t j = lower->parent[v];
        if (upper->area[j] != 0) continue;
        upper->area[j] = 1;
        std::printf("probleme : aire du sommet %d nulle\n", v);
    }

    for (size_t j = 0; j < upperCount; ++j) {
        const int32_t area = upper->area[j];
        upper->y[j] = RoundedMean(gray[j], area);
        upper->cb[j] = RoundedMean(cb[j], area);
        upper->cr[j] = RoundedMean(cr[j], area);
        const float deviation = Deviation(upper->sumY[j], upper->sumY2[j], area);
        upper->deviation[j] = deviation;
        if (deviation > pyramid->maxDeviation) pyramid->maxDeviation = deviation;
    }
    return 0;
}

template int ComputeLevelAttributes(Pyramid*, const PixelLevel*, RegionLevel*, PyramidWork*);
template int ComputeLevelAttributes(Pyramid*, const RegionLevel*, RegionLevel*, PyramidWork*);
