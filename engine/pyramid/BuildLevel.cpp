// The next level starts as a copy of the survivors, in their lower-level order; each
// survivor's parent is its copy.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ConsoleLines.h"
#include "LargeAlloc.h"
#include "pyramid/Parallel.h"
#include "pyramid/Pyramid.h"

int AllocateKeptLevel(PyramidLevel* level, int32_t count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 1;
    // Four-byte arrays first, then the bytes, so every array is aligned.
    char* block = static_cast<char*>(AllocateLargeUnfilled(n, sizeof(float) + sizeof(int32_t) + 3));
    if (block == nullptr) return -1;
    level->deviation = reinterpret_cast<float*>(block);
    level->parent = reinterpret_cast<int32_t*>(block + n * sizeof(float));
    level->y = reinterpret_cast<uint8_t*>(block + n * (sizeof(float) + sizeof(int32_t)));
    level->cb = level->y + n;
    level->cr = level->cb + n;
    return 0;
}

namespace {

// The working arrays of a new level of `count` vertices, but its adjacency.
bool FitRegionArrays(RegionArrays* arrays, int32_t count, bool narrowSums) {
    const size_t n = static_cast<size_t>(count);
    const bool sums = narrowSums ? arrays->narrowSumY.Fit(n) && arrays->narrowSumY2.Fit(n)
                                 : arrays->sumY.Fit(n) && arrays->sumY2.Fit(n);
    return sums && arrays->area.Fit(n) && arrays->threshold.Fit(n) && arrays->flags.Fit(n) &&
           arrays->first.Fit(n + 1);
}

// Pixels in the largest region the level above can have. A new region is a survivor and
// the non-survivors linked to it across their own edges; adjacency is symmetric, so those
// are neighbours of the survivor: at most 1 + degree regions of the lower level.
int64_t LargestNextArea(const PixelLevel&) { return 1 + kNeighbourCount; }
int64_t LargestNextArea(const RegionLevel& lower) {
    int64_t area = 0;
    int64_t degree = 0;
    for (int32_t v = 0; v < lower.count; ++v) {
        area = std::max<int64_t>(area, lower.area[v]);
        degree = std::max<int64_t>(degree, lower.Degree(v));
    }
    return area * (1 + degree);
}

// The first levels above the pixels are large and their regions small: their sums take
// half the room in 32 bits. Small levels keep the wide sums, where the room saved is nil.
template <typename Level>
bool NarrowSumsFit(const Level& lower, int32_t upperCount) {
    return upperCount >= kParallelVertices && LargestNextArea(lower) <= kNarrowSumArea;
}

}  // namespace

template <typename Level>
int BuildLevel(Pyramid* pyramid, Level* lower, RegionLevel* upper, RegionArrays* arrays,
               const RunControl* control) {
    const int32_t level = pyramid->level;
    const int32_t upperCount = pyramid->counts[level + 1];
    PyramidLevel& kept = pyramid->levels[level + 1];
    const bool narrowSums = NarrowSumsFit(*lower, upperCount);
    if (AllocateKeptLevel(&kept, upperCount) < 0 ||
        !FitRegionArrays(arrays, upperCount, narrowSums)) {
        ConsoleLine("Initialize_pyramid : Cannot allocate pyramid\n");
        ConsoleLine("\nCannot allocate next level. Not enough memory\n");
        return -1;
    }
    *upper = RegionLevel{upperCount,
                         kept.y,
                         kept.cb,
                         kept.cr,
                         kept.deviation,
                         kept.parent,
                         arrays->threshold.data,
                         arrays->flags.data,
                         arrays->area.data,
                         narrowSums ? nullptr : arrays->sumY.data,
                         narrowSums ? nullptr : arrays->sumY2.data,
                         arrays->first.data,
                         nullptr,
                         nullptr,
                         narrowSums ? arrays->narrowSumY.data : nullptr,
                         narrowSums ? arrays->narrowSumY2.data : nullptr};

    // Each share of the lower level starts its copies after the survivors before it.
    const int shares = ShareCount(lower->count, control);
    int32_t before[kMostShares + 1] = {};
    ForShares(lower->count, shares, [lower, &before](int32_t begin, int32_t end, int share) {
        int32_t survivors = 0;
        for (int32_t v = begin; v < end; ++v) survivors += lower->flags[v] & kSurvivor ? 1 : 0;
        before[share + 1] = survivors;
    });
    for (int share = 0; share < shares; ++share) before[share + 1] += before[share];
    ForShares(lower->count, shares, [&](int32_t begin, int32_t end, int share) {
        int32_t k = before[share];
        ForSpans(begin, end, control, [lower, upper, &k](int32_t first, int32_t last) {
            for (int32_t v = first; v < last; ++v) {
                if (!(lower->flags[v] & kSurvivor)) continue;
                upper->y[k] = lower->y[v];
                upper->cb[k] = lower->cb[v];
                upper->cr[k] = lower->cr[v];
                upper->deviation[k] = lower->Deviation(v);
                upper->SetSums(k, lower->SumY(v), lower->SumY2(v));
                upper->area[k] = lower->Area(v);
                upper->flags[k] = 0;
                upper->parent[k] = k;  // itself until the level above is built
                lower->parent[v] = k;
                ++k;
            }
        });
    });
    return CancelRequested(control) ? -1 : 0;
}

template int BuildLevel(Pyramid*, PixelLevel*, RegionLevel*, RegionArrays*, const RunControl*);
template int BuildLevel(Pyramid*, RegionLevel*, RegionLevel*, RegionArrays*, const RunControl*);
