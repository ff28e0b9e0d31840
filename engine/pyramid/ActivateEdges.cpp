// Edge activation: each vertex gets an adaptive luminance threshold from the gap in its
// sorted neighbour differences, then each edge is marked active when the colour distance
// to that neighbour is small enough (and, in the last stage, when the boundary is smooth).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
#include <emmintrin.h>
#endif

#include "pyramid/Parallel.h"
#include "pyramid/Pyramid.h"

namespace {

// Luminance differences of 8-bit values lie in 0..255.
constexpr int kDiffValues = 256;
// Neighbour counts up to this sort their differences in a local array.
constexpr int32_t kInlineDiffs = 32;
// The stage that adds the boundary test, and the mean threshold it needs to exceed.
constexpr int kBoundaryStage = 2;
constexpr float kBoundaryMeanFloor = 1.0f;
// Below this every partial sum of differences is an exact float, whatever its order.
constexpr int64_t kExactFloatSum = int64_t{1} << 24;

// Counts per difference value stand in for the insertion-sorted list: expanding them in
// ascending order gives the same sequence, and they hold any number of neighbours.
struct DiffHistogram {
    int32_t counts[kDiffValues];
    int32_t total;
};

int32_t Entry(const DiffHistogram& h, int32_t position) {
    for (int d = 0; d < kDiffValues; ++d) {
        if (position < h.counts[d]) return d;
        position -= h.counts[d];
    }
    return kNoThreshold;
}

// Single-precision sum of the ascending entries from position `first` to the end, added
// in list order.
float SumFrom(const DiffHistogram& h, int32_t first) {
    float sum = 0.0f;
    int32_t position = 0;
    for (int d = 0; d < kDiffValues; ++d) {
        for (int32_t c = 0; c < h.counts[d]; ++c, ++position) {
            if (position >= first) sum += static_cast<float>(d);
        }
    }
    return sum;
}

float Mean(double sum, int32_t count) {
    return static_cast<float>(sum / count);
}

// The best-gap split over the ascending differences, sums and means in single precision,
// the first split winning ties.
int32_t SplitThreshold(const DiffHistogram& h) {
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
                    exact ? static_cast<float>(total - low) : SumFrom(h, j);
                const float lowMean = Mean(exact ? static_cast<double>(low) : lowSum, j);
                const float highMean = Mean(highSum, m - j);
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
    return Entry(h, split);
}

int32_t AbsDiff(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

// A vertex smaller than minArea takes the colour of its closest neighbour in luminance;
// on an equal difference a strictly larger neighbour replaces the earlier one.
template <typename Level>
void AdoptClosestColour(Level* level, int32_t v) {
    int32_t best = kNoParent;
    int32_t bestDiff = 0;
    const int32_t y = level->y[v];
    level->ForEachNeighbour(v, [&](auto, int32_t u) {
        const int32_t d = AbsDiff(level->y[u], y);
        if (best == kNoParent || d < bestDiff ||
            (d == bestDiff && level->Area(u) > level->Area(best))) {
            best = u;
            bestDiff = d;
        }
    });
    if (best == kNoParent) return;
    level->y[v] = level->y[best];
    level->cb[v] = level->cb[best];
    level->cr[v] = level->cr[best];
}

// The best-gap split over a short ascending list; its sums are exact floats (at most
// kInlineDiffs x 255), so running integer sums stand for summing each group anew, and a
// single-precision quotient of two exact floats equals the double one rounded to single.
int32_t SplitSortedThreshold(const int32_t* sorted, int32_t m) {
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
int32_t SplitSixteenThreshold(const int32_t* sorted, int32_t m) {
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
        const __m128 highMean = _mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(total, lowSum)),
                                           _mm_cvtepi32_ps(highCount));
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

// First walk, one vertex: threshold from the differences before any adoption by v itself.
// Most vertices have few neighbours and sort them inline; the counts per difference value
// take any number.
// Short lists repeat a great deal (pixels of smooth areas, say), and the split depends on
// the sorted list alone: a list of up to eight differences packs into one word, and a
// small table keeps the thresholds of the lists met last.
int32_t CachedSplit(const int32_t* sorted, int32_t m, ThresholdCache* cache) {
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

// Sorts eight differences ascending with a fixed network of 19 exchanges: no branch to
// mispredict on the short lists of pixels and small regions.
void SortEight(int32_t* d) {
    auto exchange = [d](int i, int j) {
        const int32_t low = d[i] < d[j] ? d[i] : d[j];
        const int32_t high = d[i] < d[j] ? d[j] : d[i];
        d[i] = low;
        d[j] = high;
    };
    exchange(0, 2), exchange(1, 3), exchange(4, 6), exchange(5, 7);
    exchange(0, 4), exchange(1, 5), exchange(2, 6), exchange(3, 7);
    exchange(0, 1), exchange(2, 3), exchange(4, 5), exchange(6, 7);
    exchange(2, 4), exchange(3, 5);
    exchange(1, 4), exchange(3, 6);
    exchange(1, 2), exchange(3, 4), exchange(5, 6);
}

// Sorts sixteen differences ascending: each half by the network above, then one bitonic
// merge of the first half and the second half reversed.
void SortSixteen(int32_t* d) {
    SortEight(d);
    SortEight(d + kSortedByNetwork);
    auto exchange = [d](int i, int j) {
        const int32_t low = d[i] < d[j] ? d[i] : d[j];
        const int32_t high = d[i] < d[j] ? d[j] : d[i];
        d[i] = low;
        d[j] = high;
    };
    for (int i = 0; i < 8; ++i) exchange(i, 15 - i);
    for (int half = 0; half < 16; half += 8)
        for (int i = 0; i < 4; ++i) exchange(half + i, half + i + 4);
    for (int quarter = 0; quarter < 16; quarter += 4)
        for (int i = 0; i < 2; ++i) exchange(quarter + i, quarter + i + 2);
    for (int pair = 0; pair < 16; pair += 2) exchange(pair, pair + 1);
}

// Threshold of a vertex of at most N neighbours (eight or sixteen) from their differences
// in luminance, in list order. Differences not below colorThreshold sort after every kept
// one, past entry m.
template <int32_t N>
int32_t NetworkListThreshold(const int32_t* differences, int32_t k, int32_t colorThreshold,
                             ThresholdCache* cache) {
    int32_t sorted[N];
    int32_t m = 0;
    for (int32_t i = 0; i < N; ++i) {
        const bool kept = i < k && differences[i] < colorThreshold;
        sorted[i] = kept ? differences[i] : kDifferenceNotKept;
        m += kept ? 1 : 0;
    }
    if constexpr (N == kSortedByNetwork) {
        SortEight(sorted);
        return CachedSplit(sorted, m, cache);
    } else {
        SortSixteen(sorted);
        return m <= ThresholdCache::kLongest ? CachedSplit(sorted, m, cache)
                                             : SplitSixteenThreshold(sorted, m);
    }
}

// Returns the threshold, which only stages 1 and 2 keep: in stage 0 it is used at once.
template <typename Level>
int32_t ComputeThreshold(const Pyramid* pyramid, Level* level, int32_t v, int stage,
                         ThresholdCache* cache) {
    const int32_t colorThreshold = pyramid->params.colorThreshold;
    const int32_t y = level->y[v];
    int32_t threshold;
    const int32_t degree = level->Degree(v);
    if (degree <= kSortedByMerge) {
        int32_t differences[kSortedByMerge];
        int32_t k = 0;
        level->ForEachNeighbour(
            v, [&](auto, int32_t u) { differences[k++] = AbsDiff(level->y[u], y); });
        threshold =
            degree <= kSortedByNetwork
                ? NetworkListThreshold<kSortedByNetwork>(differences, k, colorThreshold, cache)
                : NetworkListThreshold<kSortedByMerge>(differences, k, colorThreshold, cache);
    } else if (degree <= kInlineDiffs) {
        int32_t sorted[kInlineDiffs];
        int32_t m = 0;
        level->ForEachNeighbour(v, [&](auto, int32_t u) {
            const int32_t d = AbsDiff(level->y[u], y);
            if (d >= colorThreshold) return;
            int32_t at = m++;
            for (; at > 0 && sorted[at - 1] > d; --at) sorted[at] = sorted[at - 1];
            sorted[at] = d;
        });
        threshold = CachedSplit(sorted, m, cache);
    } else {
        DiffHistogram h{};
        level->ForEachNeighbour(v, [&](auto, int32_t u) {
            const int32_t d = AbsDiff(level->y[u], y);
            if (d < colorThreshold) {
                ++h.counts[d];
                ++h.total;
            }
        });
        threshold = SplitThreshold(h);
    }
    if (stage != 0) {
        if (level->Area(v) < pyramid->params.minArea) AdoptClosestColour(level, v);
        level->threshold[v] = static_cast<int16_t>(threshold);
    }
    return threshold;
}

// The colour test is colorThreshold > D with D = sqrt(squared) rounded to single
// precision. Rounded square roots never decrease as their argument grows, so the test
// holds exactly for the squared distances below the smallest float whose D reaches the
// threshold; comparing with that bound spares a square root per edge.
float SquaredDistanceBound(int32_t colorThreshold) {
    const float limit = static_cast<float>(colorThreshold);
    auto reaches = [limit](uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return static_cast<float>(std::sqrt(static_cast<double>(f))) >= limit;
    };
    uint32_t low = 0;            // +0.0f
    uint32_t high = 0x7F800000;  // +infinity, which always reaches it
    if (reaches(low)) return 0.0f;
    while (high - low > 1) {
        const uint32_t mid = low + (high - low) / 2;
        if (reaches(mid))
            high = mid;
        else
            low = mid;
    }
    float bound;
    std::memcpy(&bound, &high, sizeof bound);
    return bound;
}

// Squared distance of colours whose squared differences are q in luminance and s in
// chroma, rounded as the colour test rounds it.
float SquaredDistance(int32_t q, int32_t s, double ratio) {
    return static_cast<float>(q + ratio * static_cast<double>(s));
}

// The colour test as integer bounds, one per chroma term s = dcb² + dcr²: an edge passes
// when s < count and dy² < limits[s]. The rounded distance never decreases as either term
// grows, so for each s the passing dy² are those below one bound, and the bounds never
// increase with s; one walk down from the largest dy² finds them all.
void BuildColourLimits(const Pyramid* pyramid, float bound, ColourLimits* limits) {
    const double ratio = pyramid->chromaRatio;
    constexpr int32_t kLargestSquare = 255 * 255;
    constexpr int32_t kLargestChroma = 2 * kLargestSquare;
    if (!limits->limits.Fit(static_cast<size_t>(kLargestChroma) + 1)) {
        limits->count = -1;
        return;
    }
    limits->bound = bound;
    int32_t q = kLargestSquare + 1;  // every dy² passes
    int32_t s = 0;
    for (; s <= kLargestChroma; ++s) {
        while (q > 0 && !(SquaredDistance(q - 1, s, ratio) < bound)) --q;
        if (q == 0) break;
        limits->limits.data[s] = q;
    }
    limits->count = s;
}

// The colour test of one edge, from its three colour steps and the test's bounds (passed
// by value: the callers' flag stores must not make the compiler reload them).
bool PassesColour(const int32_t* limits, int32_t count, int32_t dy, int32_t dcb, int32_t dcr) {
    const int32_t s = dcb * dcb + dcr * dcr;
    return s < count && dy * dy < limits[s];
}

// Second walk, one vertex: colour distance with chroma weighted by chromaRatio.
// The level is a local copy, so that flag stores cannot make the compiler reload its arrays.
template <typename Level>
void ActivateByColour(Level level, int32_t v, int32_t threshold, const ColourLimits& test) {
    const int32_t* limits = test.limits.data;
    const int32_t count = test.count;
    const int32_t y = level.y[v];
    const int32_t cb = level.cb[v];
    const int32_t cr = level.cr[v];
    level.WriteActive(v, [&](auto, int32_t u) {
        const int32_t dy = level.y[u] - y;
        return PassesColour(limits, count, dy, level.cb[u] - cb, level.cr[u] - cr) &&
               AbsDiff(dy, 0) <= threshold;
    });
}

// Both walks of stage 0 in one, for a vertex of up to eight neighbours (every pixel, most
// regions): each neighbour's difference and colour test are read once and kept for the
// second walk, which then needs only the threshold.
template <typename Level>
void ActivateShortList(Level level, int32_t v, int32_t colorThreshold, const ColourLimits& test,
                       ThresholdCache* cache) {
    const int32_t* limits = test.limits.data;
    const int32_t count = test.count;
    const int32_t y = level.y[v];
    const int32_t cb = level.cb[v];
    const int32_t cr = level.cr[v];
    int32_t difference[kSortedByNetwork];
    bool colourPasses[kSortedByNetwork];
    int32_t k = 0;
    level.ForEachNeighbour(v, [&](auto, int32_t u) {
        const int32_t dy = level.y[u] - y;
        colourPasses[k] = PassesColour(limits, count, dy, level.cb[u] - cb, level.cr[u] - cr);
        difference[k++] = AbsDiff(dy, 0);
    });
    const int32_t threshold =
        NetworkListThreshold<kSortedByNetwork>(difference, k, colorThreshold, cache);
    k = 0;
    level.WriteActive(v, [&](auto, int32_t) {
        const bool on = colourPasses[k] && difference[k] <= threshold;
        ++k;
        return on;
    });
}

// Stage 0 over pixels, the pixels [begin, end): those inside the image a batch at a time,
// the others (first and last rows and columns) one by one; without the lanes, all of them
// one by one.
void ActivatePixels(const Pyramid* pyramid, const PixelLevel& level, int32_t begin, int32_t end,
                    const ColourLimits& test, ThresholdCache* cache) {
    const int32_t colorThreshold = pyramid->params.colorThreshold;
#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
    const int32_t w = level.width;
    for (int32_t v = begin; v < end;) {
        const int32_t row = v / w;
        const int32_t rowBegin = row * w;
        const int32_t rowEnd = std::min(end, rowBegin + w);
        int32_t insideBegin = rowEnd;
        int32_t insideEnd = rowEnd;
        if (row > 0 && row < level.height - 1 && w > 2) {
            insideBegin = std::min(rowEnd, std::max(v, rowBegin + 1));
            insideEnd = std::max(insideBegin, std::min(rowEnd, rowBegin + w - 1));
        }
        for (; v < insideBegin; ++v) ActivateShortList(level, v, colorThreshold, test, cache);
        v = ActivateInsidePixels(level, v, insideEnd, colorThreshold, test.bound,
                                 pyramid->chromaRatio);
        for (; v < rowEnd; ++v) ActivateShortList(level, v, colorThreshold, test, cache);
    }
#else
    for (int32_t v = begin; v < end; ++v) ActivateShortList(level, v, colorThreshold, test, cache);
#endif
}

// Stage 0 over regions, the vertices [begin, end): those of at most sixteen neighbours a batch
// at a time (short lists and middle ones apart), the others one by one; without the lanes,
// all of them one by one. The order is free, as each vertex settles its own edges from
// colours that stage 0 does not change.
void ActivateRegions(const Pyramid* pyramid, RegionLevel* level, int32_t begin, int32_t end,
                     const ColourLimits& test, ThresholdCache* cache) {
    const int32_t colorThreshold = pyramid->params.colorThreshold;
    auto oneByOne = [&](int32_t v) {
        const int32_t threshold = ComputeThreshold(pyramid, level, v, 0, cache);
        ActivateByColour(*level, v, threshold, test);
    };
#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
    const double ratio = pyramid->chromaRatio;
    int32_t shortBatch[kActivationBatch];
    int32_t middleBatch[kActivationBatch];
    int32_t shorts = 0;
    int32_t middles = 0;
    for (int32_t v = begin; v < end; ++v) {
        const int32_t degree = level->Degree(v);
        if (degree <= kSortedByNetwork) {
            shortBatch[shorts++] = v;
            if (shorts == kActivationBatch) {
                ActivateShortLists(*level, shortBatch, colorThreshold, test.bound, ratio);
                shorts = 0;
            }
        } else if (degree <= kSortedByMerge) {
            middleBatch[middles++] = v;
            if (middles == kActivationBatch) {
                ActivateMiddleLists(*level, middleBatch, colorThreshold, test.bound, ratio);
                middles = 0;
            }
        } else {
            oneByOne(v);
        }
    }
    for (int32_t i = 0; i < shorts; ++i)
        ActivateShortList(*level, shortBatch[i], colorThreshold, test, cache);
    for (int32_t i = 0; i < middles; ++i) oneByOne(middleBatch[i]);
#else
    for (int32_t v = begin; v < end; ++v) {
        if (level->Degree(v) <= kSortedByNetwork)
            ActivateShortList(*level, v, colorThreshold, test, cache);
        else
            oneByOne(v);
    }
#endif
}

}  // namespace

template <typename Level>
int ActivateEdges(const Pyramid* pyramid, Level* level, int stage, PyramidWork* work) {
    const int32_t n = level->count;
    ColourLimits& test = work->colourLimits;
    if (test.count < 0) {
        BuildColourLimits(pyramid, SquaredDistanceBound(pyramid->params.colorThreshold), &test);
        if (test.count < 0) return -1;
    }
    if (stage == 0) {
        // No colour changes in stage 0, so each vertex is settled in one visit, and the
        // vertices apart from one another.
        ForRanges(n, [&](int32_t begin, int32_t end, int part) {
            ThresholdCache* cache = &work->thresholds[part];
            if constexpr (std::is_same_v<Level, PixelLevel>) {
                ActivatePixels(pyramid, *level, begin, end, test, cache);
            } else {
                ActivateRegions(pyramid, level, begin, end, test, cache);
            }
        });
        return 0;
    }
    // Adoptions are seen by the vertices visited later in the first walk, and the second
    // walk starts only once all of them are done.
    for (int32_t v = 0; v < n; ++v) ComputeThreshold(pyramid, level, v, stage, &work->thresholds[0]);
    ForRanges(n, [&](int32_t begin, int32_t end, int) {
        for (int32_t v = begin; v < end; ++v)
            ActivateByColour(*level, v, level->threshold[v], test);
    });
    // Level 0 over pixels is always decimated in stage 0.
    if constexpr (std::is_same_v<Level, RegionLevel>) {
        if (stage == kBoundaryStage && pyramid->params.meanThreshold > kBoundaryMeanFloor)
            return ActivateEdgesByBoundary(pyramid, level, work);
    }
    return 0;
}

template int ActivateEdges(const Pyramid*, PixelLevel*, int, PyramidWork*);
template int ActivateEdges(const Pyramid*, RegionLevel*, int, PyramidWork*);
