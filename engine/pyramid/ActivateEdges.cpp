// Edge activation: each vertex gets an adaptive luminance threshold from the gap in its
// sorted neighbour differences, then each edge is marked active when the colour distance
// to that neighbour is small enough (and, in the last stage, when the boundary is smooth).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "pyramid/Parallel.h"
#include "pyramid/Pyramid.h"
#include "pyramid/SortingNetwork.h"
#include "pyramid/ThresholdSplits.h"

namespace {

// Neighbour counts up to this sort their differences in a local array.
constexpr int32_t kInlineDiffs = 32;
// The stage that adds the boundary test, and the mean threshold it needs to exceed.
constexpr int kBoundaryStage = 2;
constexpr float kBoundaryMeanFloor = 1.0f;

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
        SortByNetwork<kSortEight>(sorted);
        return CachedSplit(sorted, m, cache);
    } else {
        SortByNetwork<kSortSixteen>(sorted);
        return m <= ThresholdCache::kLongest ? CachedSplit(sorted, m, cache)
                                             : SplitSixteenThreshold(sorted, m);
    }
}

// First walk, one vertex: threshold from the differences before any adoption by v itself.
// Most vertices have few neighbours and sort them inline; the counts per difference value
// take any number. Returns the threshold, which only stages 1 and 2 keep: in stage 0 it is
// used at once.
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
        threshold = SplitCountedThreshold(h);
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
        const int shares = ShareCount(n, work->control);
        for (int s = 0; s < shares; ++s)
            if (work->Thresholds(s) == nullptr) return -1;
        ForShares(n, shares, [&](int32_t begin, int32_t end, int share) {
            ThresholdCache* cache = work->thresholds[share].get();
            ForSpans(begin, end, work->control, [&](int32_t first, int32_t last) {
                if constexpr (std::is_same_v<Level, PixelLevel>) {
                    ActivatePixels(pyramid, *level, first, last, test, cache);
                } else {
                    ActivateRegions(pyramid, level, first, last, test, cache);
                }
            });
        });
        return CancelRequested(work->control) ? -1 : 0;
    }
    // Adoptions are seen by the vertices visited later in the first walk, and the second
    // walk starts only once all of them are done.
    ThresholdCache* cache = work->Thresholds(0);
    if (cache == nullptr) return -1;
    const bool walked = ForSpans(0, n, work->control, [&](int32_t first, int32_t last) {
        for (int32_t v = first; v < last; ++v) ComputeThreshold(pyramid, level, v, stage, cache);
    });
    if (!walked) return -1;
    ForShares(n, work->control, [&](int32_t begin, int32_t end, int) {
        ForSpans(begin, end, work->control, [&](int32_t first, int32_t last) {
            for (int32_t v = first; v < last; ++v)
                ActivateByColour(*level, v, level->threshold[v], test);
        });
    });
    if (CancelRequested(work->control)) return -1;
    // Level 0 over pixels is always decimated in stage 0.
    if constexpr (std::is_same_v<Level, RegionLevel>) {
        if (stage == kBoundaryStage && pyramid->params.meanThreshold > kBoundaryMeanFloor)
            return ActivateEdgesByBoundary(pyramid, level, work);
    }
    return 0;
}

template int ActivateEdges(const Pyramid*, PixelLevel*, int, PyramidWork*);
template int ActivateEdges(const Pyramid*, RegionLevel*, int, PyramidWork*);
