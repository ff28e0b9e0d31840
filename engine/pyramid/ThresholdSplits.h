// The best-gap split in the fast forms of the activation walks, each equal to
// BestGapThreshold on the lists it takes: on counted differences, on short sorted lists, on
// up to sixteen at a time, and through a table of recent short lists.
#pragma once

#include <cstdint>
#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
#include <emmintrin.h>
#endif

#include "pyramid/Pyramid.h"
#include "pyramid/PyramidWork.h"

// Luminance differences of 8-bit values lie in 0..255.
constexpr int kDiffValues = 256;
// Below this every partial sum of differences is an exact float, whatever its order.
constexpr int64_t kExactFloatSum = int64_t{1} << 24;

// Counts per difference value stand in for the insertion-sorted list: expanding them in
// ascending order gives the same sequence, and they hold any number of neighbours.
struct DiffHistogram {
    int32_t counts[kDiffValues];
    int32_t total;
};

inline int32_t HistogramEntry(const DiffHistogram& h, int32_t position) {
    for (int d = 0; d < kDiffValues; ++d) {
        if (position < h.counts[d]) return d;
        position -= h.counts[d];
    }
    return kNoThreshold;
}

// Single-precision sum of the ascending entries from position `first` to the end, added
// in list order.
inline float HistogramSumFrom(const DiffHistogram& h, int32_t first) {
    float sum = 0.0f;
    int32_t position = 0;
    for (int d = 0; d < kDiffValues; ++d) {
        for (int32_t c = 0; c < h.counts[d]; ++c, ++position) {
            if (position >= first) sum += static_cast<float>(d);
        }
    }
    return sum;
}

inline float HistogramMean(double sum, int32_t count) { return static_cast<float>(sum / count); }

// The best-gap split over the counted differences, for any number of them.
inline int32_t SplitCountedThreshold(const DiffHistogram& h) {
    const int32_t m = h.total;
    if (m == 0) return kNoThreshold;
    int64_t total = 0;
    for (int d = 0; d < kDiffValues; ++d) total += int64_t{d} * h.counts[d];
    // Exact sums let running integer sums replace summing each group anew.
    const bool exact = total < kExactFloatSum;

    double bestGap = 0.0;
    int32_t split = 0;
    int64_t low = 0;
    float lowSum = 0.0f;
    int32_t j = 0;
    for (int d = 0; d < kDiffValues; ++d) {
        for (int32_t c = 0; c < h.counts[d]; ++c) {
            if (j > 0) {
                const float highSum =
                    exact ? static_cast<float>(total - low) : HistogramSumFrom(h, j);
                const float lowMean = HistogramMean(exact ? static_cast<double>(low) : lowSum, j);
                const float highMean = HistogramMean(highSum, m - j);
                const double gap = static_cast<double>(highMean) - lowMean;
                if (gap > bestGap) {
                    bestGap = gap;
                    split = j - 1;
                }
            }
            low += d;
            lowSum += static_cast<float>(d);
            ++j;
        }
    }
    return HistogramEntry(h, split);
}

// The best-gap split over a short ascending list; its sums are exact floats (short lists
// stay far below kExactFloatSum), so running integer sums stand for summing each group anew,
// and a single-precision quotient of two exact floats equals the double one rounded to
// single.
inline int32_t SplitSortedThreshold(const int32_t* sorted, int32_t m) {
    if (m == 0) return kNoThreshold;
    if (m == 1) return sorted[0];
    int32_t total = 0;
    for (int32_t j = 0; j < m; ++j) total += sorted[j];
    double bestGap = 0.0;
    int32_t split = 0;
    int32_t low = 0;
    for (int32_t j = 1; j < m; ++j) {
        low += sorted[j - 1];
        const float lowMean = static_cast<float>(low) / static_cast<float>(j);
        const float highMean = static_cast<float>(total - low) / static_cast<float>(m - j);
        const double gap = static_cast<double>(highMean) - lowMean;
        if (gap > bestGap) {
            bestGap = gap;
            split = j - 1;
        }
    }
    return sorted[split];
}

// SplitSortedThreshold for up to sixteen differences, four splits at a time. Lane by lane
// the means are the same single-precision quotients of exact sums, and their difference,
// taken in double, is exact; the first largest gap wins, as in the loop. Reads sixteen
// entries, those past m included.
inline int32_t SplitSixteenThreshold(const int32_t* sorted, int32_t m) {
#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
    if (m <= 1) return m == 0 ? kNoThreshold : sorted[0];
    // low[k]: the sum of the first k + 1 entries, the low side of split k.
    alignas(16) int32_t low[kSortedByMerge];
    int32_t run = 0;
    for (int32_t k = 0; k < kSortedByMerge; ++k) {
        run += k < m ? sorted[k] : 0;
        low[k] = run;
    }
    const __m128i total = _mm_set1_epi32(run);
    const __m128i count = _mm_set1_epi32(m);
    __m128d gaps[kSortedByMerge / 2];
    __m128d best = _mm_setzero_pd();
    for (int32_t k = 0; k < kSortedByMerge; k += 4) {
        const __m128i lowSum = _mm_load_si128(reinterpret_cast<const __m128i*>(low + k));
        const __m128i lowCount = _mm_setr_epi32(k + 1, k + 2, k + 3, k + 4);
        const __m128i highCount = _mm_sub_epi32(count, lowCount);
        const __m128 lowMean = _mm_div_ps(_mm_cvtepi32_ps(lowSum), _mm_cvtepi32_ps(lowCount));
        const __m128 highMean =
            _mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(total, lowSum)), _mm_cvtepi32_ps(highCount));
        // Splits with nothing on the high side are no splits: their gap counts as none.
        const __m128i kept = _mm_cmpgt_epi32(highCount, _mm_setzero_si128());
        const __m128d first = _mm_sub_pd(_mm_cvtps_pd(highMean), _mm_cvtps_pd(lowMean));
        const __m128d second = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(highMean, highMean)),
                                          _mm_cvtps_pd(_mm_movehl_ps(lowMean, lowMean)));
        gaps[k / 2] = _mm_and_pd(first, _mm_castsi128_pd(_mm_unpacklo_epi32(kept, kept)));
        gaps[k / 2 + 1] = _mm_and_pd(second, _mm_castsi128_pd(_mm_unpackhi_epi32(kept, kept)));
        best = _mm_max_pd(best, _mm_max_pd(gaps[k / 2], gaps[k / 2 + 1]));
    }
    best = _mm_max_pd(best, _mm_unpackhi_pd(best, best));
    if (!(_mm_cvtsd_f64(best) > 0.0)) return sorted[0];
    best = _mm_unpacklo_pd(best, best);
    for (int32_t g = 0;; ++g) {
        const int at = _mm_movemask_pd(_mm_cmpeq_pd(gaps[g], best));
        if (at != 0) return sorted[2 * g + __builtin_ctz(static_cast<unsigned>(at))];
    }
#else
    return SplitSortedThreshold(sorted, m);
#endif
}

// Short lists repeat a great deal (pixels of smooth areas, say), and the split depends on
// the sorted list alone: a list of up to eight differences packs into one word, and a
// small table keeps the thresholds of the lists met last.
inline int32_t CachedSplit(const int32_t* sorted, int32_t m, ThresholdCache* cache) {
    if (m <= 1 || m > ThresholdCache::kLongest) return SplitSortedThreshold(sorted, m);
    uint64_t key = 0;
    for (int32_t j = 0; j < m; ++j) key = key << 8 | static_cast<uint64_t>(sorted[j]);
    const uint64_t hash = (key ^ static_cast<uint64_t>(m)) * 0x9E3779B97F4A7C15ull;
    ThresholdCache::Entry& entry = cache->entries[hash >> (64 - ThresholdCache::kBits)];
    if (entry.length != m || entry.key != key) {
        entry.key = key;
        entry.length = static_cast<uint8_t>(m);
        entry.threshold = static_cast<int16_t>(SplitSortedThreshold(sorted, m));
    }
    return entry.threshold;
}
