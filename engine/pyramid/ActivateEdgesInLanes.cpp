// Stage-0 activation of vertices of at most sixteen neighbours, eight vertices at a time:
// pixels inside the image, and regions. One SSE2 lane per vertex follows the one-by-one walk
// step for step: the same sorting of the kept luminance differences, the same best-gap split
// with its quotients in single precision and its gaps in double, the same rounded colour
// distance. Each lane thus computes what the walk computes for its vertex, operation for
// operation. Built on SSE2 only: elsewhere every vertex takes the one-by-one walk.
#include <cstdint>

#include "pyramid/Pyramid.h"
#include "pyramid/SortingNetwork.h"

#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
#include <emmintrin.h>

namespace {

constexpr int32_t kLanes = kActivationBatch;

__m128i LoadEight(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
}

__m128i AbsEight(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

// Four lanes of the colour test: float(q + ratio * s) < bound.
__m128i PassesFour(__m128i q, __m128i s, __m128d ratio, __m128 bound) {
    const __m128d first = _mm_add_pd(_mm_cvtepi32_pd(q), _mm_mul_pd(ratio, _mm_cvtepi32_pd(s)));
    const __m128d second = _mm_add_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(q, q)),
                                      _mm_mul_pd(ratio, _mm_cvtepi32_pd(_mm_unpackhi_epi64(s, s))));
    const __m128 distance = _mm_movelh_ps(_mm_cvtpd_ps(first), _mm_cvtpd_ps(second));
    return _mm_castps_si128(_mm_cmplt_ps(distance, bound));
}

// All lanes set where the colour steps dy, dcb, dcr pass the colour test.
__m128i PassesColour(__m128i dy, __m128i dcb, __m128i dcr, __m128d ratio, __m128 bound) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i yLow = _mm_unpacklo_epi16(dy, zero);
    const __m128i yHigh = _mm_unpackhi_epi16(dy, zero);
    const __m128i cLow = _mm_unpacklo_epi16(dcb, dcr);
    const __m128i cHigh = _mm_unpackhi_epi16(dcb, dcr);
    const __m128i low =
        PassesFour(_mm_madd_epi16(yLow, yLow), _mm_madd_epi16(cLow, cLow), ratio, bound);
    const __m128i high =
        PassesFour(_mm_madd_epi16(yHigh, yHigh), _mm_madd_epi16(cHigh, cHigh), ratio, bound);
    return _mm_packs_epi32(low, high);
}

void Exchange(__m128i* d, int i, int j) {
    const __m128i low = _mm_min_epi16(d[i], d[j]);
    d[j] = _mm_max_epi16(d[i], d[j]);
    d[i] = low;
}

// The walk's sorting networks, lane by lane.
template <const auto& kNetwork>
void SortLanes(__m128i* d) {
    ApplyNetwork<kNetwork>([d](int i, int j) { Exchange(d, i, j); });
}

__m128d Select(__m128d mask, __m128d yes, __m128d no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}
__m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The best-gap split (BestGapThreshold) for four lanes: low[j - 1] is the sum of a lane's
// first j sorted differences, total the sum of its m kept ones, and the splits j below
// `splits` are tried (none of the lanes has more). Returns the split per lane (int32); the
// first largest gap above zero wins, and split 0 stands when none is.
__m128i SplitFour(const __m128i* low, __m128i total, __m128i m, int32_t splits) {
    const __m128i one = _mm_set1_epi32(1);
    __m128d best[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
    __m128d split[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
    for (int32_t j = 1; j < splits; ++j) {
        const __m128i lowSum = low[j - 1];
        const __m128i highCount = _mm_sub_epi32(m, _mm_set1_epi32(j));
        // Splits with nothing on the high side are no splits (and divide by one instead).
        const __m128i kept = _mm_cmpgt_epi32(highCount, _mm_setzero_si128());
        const __m128 lowMean =
            _mm_div_ps(_mm_cvtepi32_ps(lowSum), _mm_set1_ps(static_cast<float>(j)));
        const __m128 highMean = _mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(total, lowSum)),
                                           _mm_cvtepi32_ps(Select(kept, highCount, one)));
        const __m128d gaps[2] = {_mm_sub_pd(_mm_cvtps_pd(highMean), _mm_cvtps_pd(lowMean)),
                                 _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(highMean, highMean)),
                                            _mm_cvtps_pd(_mm_movehl_ps(lowMean, lowMean)))};
        const __m128d keptPairs[2] = {_mm_castsi128_pd(_mm_unpacklo_epi32(kept, kept)),
                                      _mm_castsi128_pd(_mm_unpackhi_epi32(kept, kept))};
        const __m128d at = _mm_set1_pd(j - 1);
        for (int h = 0; h < 2; ++h) {
            const __m128d better = _mm_and_pd(_mm_cmpgt_pd(gaps[h], best[h]), keptPairs[h]);
            best[h] = Select(better, gaps[h], best[h]);
            split[h] = Select(better, at, split[h]);
        }
    }
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(split[0]), _mm_cvttpd_epi32(split[1]));
}

// The colour test's constants and the bound on kept differences, in lanes.
struct LaneTest {
    __m128i colorThreshold;
    __m128d ratio;
    __m128 bound;
};

LaneTest MakeLaneTest(int32_t colorThreshold, float bound, double ratio) {
    // Differences lie in 0..255: a threshold above 256 keeps them all, as 256 does.
    const int32_t clamped = colorThreshold < 0 ? 0 : colorThreshold > 256 ? 256 : colorThreshold;
    return {_mm_set1_epi16(static_cast<int16_t>(clamped)), _mm_set1_pd(ratio), _mm_set1_ps(bound)};
}

// Active-edge masks of eight vertices (bit d: list entry d) from the colour steps towards
// their neighbours, entry d of every lane's list in dy[d], dcb[d] and dcr[d], for lists of
// up to kEntries. Entries past a lane's degree are not kept; their bits are left for the
// caller to ignore.
template <int32_t kEntries, bool kAllListed>
__m128i ActiveMasks(const __m128i* dy, const __m128i* dcb, const __m128i* dcr, __m128i degree,
                    const LaneTest& test) {
    __m128i difference[kEntries];
    __m128i passes[kEntries];
    __m128i sorted[kEntries];
    __m128i m = _mm_setzero_si128();
    __m128i total = _mm_setzero_si128();
    for (int d = 0; d < kEntries; ++d) {
        passes[d] = PassesColour(dy[d], dcb[d], dcr[d], test.ratio, test.bound);
        difference[d] = AbsEight(dy[d]);
        __m128i kept = _mm_cmplt_epi16(difference[d], test.colorThreshold);
        if constexpr (!kAllListed) {
            const __m128i listed = _mm_cmpgt_epi16(degree, _mm_set1_epi16(static_cast<int16_t>(d)));
            kept = _mm_and_si128(kept, listed);
        }
        sorted[d] = Select(kept, difference[d], _mm_set1_epi16(kDifferenceNotKept));
        m = _mm_sub_epi16(m, kept);
        total = _mm_add_epi16(total, _mm_and_si128(kept, difference[d]));
    }
    if constexpr (kEntries == kSortedByNetwork)
        SortLanes<kSortEight>(sorted);
    else
        SortLanes<kSortSixteen>(sorted);

    // The most kept entries of any lane: splits at or past it are nobody's.
    __m128i most = _mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    most = _mm_max_epi16(most, _mm_shuffle_epi32(most, _MM_SHUFFLE(2, 3, 0, 1)));
    most = _mm_max_epi16(most, _mm_srli_epi32(most, 16));
    const int32_t splits = _mm_cvtsi128_si32(most) & 0xFFFF;

    // Sums of the first j sorted entries, and the splits, four lanes at a time.
    const __m128i zero = _mm_setzero_si128();
    __m128i lowLanes[2][kEntries - 1];
    __m128i run = _mm_setzero_si128();
    for (int32_t j = 1; j < kEntries; ++j) {
        run = _mm_add_epi16(run, sorted[j - 1]);
        lowLanes[0][j - 1] = _mm_unpacklo_epi16(run, zero);
        lowLanes[1][j - 1] = _mm_unpackhi_epi16(run, zero);
    }
    const __m128i split = _mm_packs_epi32(SplitFour(lowLanes[0], _mm_unpacklo_epi16(total, zero),
                                                    _mm_unpacklo_epi16(m, zero), splits),
                                          SplitFour(lowLanes[1], _mm_unpackhi_epi16(total, zero),
                                                    _mm_unpackhi_epi16(m, zero), splits));
    __m128i threshold = sorted[0];
    for (int16_t k = 1; k + 1 < splits; ++k)
        threshold = Select(_mm_cmpeq_epi16(split, _mm_set1_epi16(k)), sorted[k], threshold);
    threshold = Select(_mm_cmpeq_epi16(m, zero), _mm_set1_epi16(kNoThreshold), threshold);

    __m128i active = _mm_setzero_si128();
    for (int d = 0; d < kEntries; ++d) {
        const __m128i on = _mm_andnot_si128(_mm_cmpgt_epi16(difference[d], threshold), passes[d]);
        const __m128i bit = _mm_set1_epi16(static_cast<int16_t>(1 << d));
        active = _mm_or_si128(active, _mm_and_si128(on, bit));
    }
    return active;
}

// Eight pixels from v on, all inside the image.
void ActivateEightPixels(const PixelLevel& level, int32_t v, const LaneTest& test) {
    const int32_t w = level.width;
    const __m128i y = LoadEight(level.y + v);
    const __m128i cb = LoadEight(level.cb + v);
    const __m128i cr = LoadEight(level.cr + v);
    __m128i dy[kNeighbourCount], dcb[kNeighbourCount], dcr[kNeighbourCount];
    for (int d = 0; d < kNeighbourCount; ++d) {
        const int32_t u = v + kNeighbourDy[d] * w + kNeighbourDx[d];
        dy[d] = _mm_sub_epi16(LoadEight(level.y + u), y);
        dcb[d] = _mm_sub_epi16(LoadEight(level.cb + u), cb);
        dcr[d] = _mm_sub_epi16(LoadEight(level.cr + u), cr);
    }
    const __m128i active =
        ActiveMasks<kSortedByNetwork, true>(dy, dcb, dcr, _mm_setzero_si128(), test);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(level.active + v),
                     _mm_packus_epi16(active, active));
}

// Stage 0 for eight vertices of at most kEntries neighbours each.
template <int32_t kEntries>
void ActivateLists(const RegionLevel& level, const int32_t* vertices, int32_t colorThreshold,
                   float bound, double ratio) {
    const LaneTest test = MakeLaneTest(colorThreshold, bound, ratio);
    // Entry d of lane i's list at [d * kLanes + i].
    alignas(16) int16_t dy[kEntries * kLanes] = {};
    alignas(16) int16_t dcb[kEntries * kLanes] = {};
    alignas(16) int16_t dcr[kEntries * kLanes] = {};
    alignas(16) int16_t degree[kLanes];
    for (int32_t i = 0; i < kLanes; ++i) {
        const int32_t v = vertices[i];
        const int32_t y = level.y[v], cb = level.cb[v], cr = level.cr[v];
        degree[i] = static_cast<int16_t>(level.Degree(v));
        int32_t d = 0;
        level.ForEachNeighbour(v, [&](uint32_t, int32_t u) {
            dy[d * kLanes + i] = static_cast<int16_t>(level.y[u] - y);
            dcb[d * kLanes + i] = static_cast<int16_t>(level.cb[u] - cb);
            dcr[d * kLanes + i] = static_cast<int16_t>(level.cr[u] - cr);
            ++d;
        });
    }
    __m128i dyLanes[kEntries], dcbLanes[kEntries], dcrLanes[kEntries];
    for (int d = 0; d < kEntries; ++d) {
        dyLanes[d] = _mm_load_si128(reinterpret_cast<const __m128i*>(dy + d * kLanes));
        dcbLanes[d] = _mm_load_si128(reinterpret_cast<const __m128i*>(dcb + d * kLanes));
        dcrLanes[d] = _mm_load_si128(reinterpret_cast<const __m128i*>(dcr + d * kLanes));
    }
    alignas(16) uint16_t masks[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(masks),
                    ActiveMasks<kEntries, false>(
                        dyLanes, dcbLanes, dcrLanes,
                        _mm_load_si128(reinterpret_cast<const __m128i*>(degree)), test));
    for (int32_t i = 0; i < kLanes; ++i) {
        uint8_t* active = level.active + level.first[vertices[i]];
        for (int32_t d = 0; d < degree[i]; ++d)
            active[d] = static_cast<uint8_t>(masks[i] >> d & 1u);
    }
}

}  // namespace

void ActivateShortLists(const RegionLevel& level, const int32_t* vertices, int32_t colorThreshold,
                        float bound, double ratio) {
    ActivateLists<kSortedByNetwork>(level, vertices, colorThreshold, bound, ratio);
}

void ActivateMiddleLists(const RegionLevel& level, const int32_t* vertices, int32_t colorThreshold,
                         float bound, double ratio) {
    ActivateLists<kSortedByMerge>(level, vertices, colorThreshold, bound, ratio);
}

int32_t ActivateInsidePixels(const PixelLevel& level, int32_t first, int32_t last,
                             int32_t colorThreshold, float bound, double ratio) {
    const LaneTest test = MakeLaneTest(colorThreshold, bound, ratio);
    int32_t v = first;
    for (; last - v >= kLanes; v += kLanes) ActivateEightPixels(level, v, test);
    return v;
}

#endif
