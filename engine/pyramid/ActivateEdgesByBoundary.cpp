// Boundary test of the last relaxation stage: two regions whose mean colour step along
// their common boundary is small may merge even when their mean colours differ.
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "pyramid/PixelMaps.h"
#include "pyramid/Pyramid.h"

namespace {

// Per listed neighbour: summed luminance, Cb and Cr differences, and pixel pairs.
constexpr int kSums = 4;

// The pixel map of the current level: advanced from the previous level's when the test ran
// there too (the usual case once the last stage is reached), composed afresh otherwise.
int CurrentMap(const Pyramid* pyramid, PyramidWork* work) {
    const int32_t level = pyramid->level;
    const int32_t n = pyramid->pixelCount;
    if (work->mapLevel == level) return 0;
    if (work->mapLevel == level - 1 && level >= 1) {
        int32_t* map = work->map.data;
        const int32_t* parent = pyramid->levels[level - 1].parent;
        for (int32_t p = 0; p < n; ++p) map[p] = parent[map[p]];
    } else {
        if (!work->map.Fit(static_cast<size_t>(n))) return -1;
        if (ComputeLevelMap(pyramid, level, work->map.data) < 0) return -1;
    }
    work->mapLevel = level;
    return 0;
}

// Position of b in a's list; adjacent regions always list each other on these levels.
int64_t Slot(const RegionLevel* level, int32_t a, int32_t b) {
    for (uint32_t e = level->first[a]; e < level->first[a + 1]; ++e)
        if (level->neighbours[e] == b) return e;
    return -1;
}

// Adds one pixel pair p (in region a) / q (in region b) to both edge records. Consecutive
// pairs along a boundary meet the same two regions, so the last slots found are kept.
struct PairAdder {
    const Pyramid* pyramid;
    const RegionLevel* level;
    int32_t* sums;
    int32_t lastA = -1, lastB = -1;
    int64_t slotOfB = -1, slotOfA = -1;

    void Add(int32_t a, int32_t b, int32_t p, int32_t q) {
        if (a != lastA || b != lastB) {
            lastA = a;
            lastB = b;
            slotOfB = Slot(level, a, b);
            slotOfA = Slot(level, b, a);
        }
        if (slotOfB < 0 || slotOfA < 0) return;
        // Differences are taken from the side of the lower-indexed region.
        const int32_t from = a < b ? p : q;
        const int32_t to = a < b ? q : p;
        const int32_t dy = pyramid->luminance[from] - pyramid->luminance[to];
        const int32_t dcb = pyramid->chroma_b[from] - pyramid->chroma_b[to];
        const int32_t dcr = pyramid->chroma_r[from] - pyramid->chroma_r[to];
        for (int64_t slot : {slotOfB, slotOfA}) {
            int32_t* s = sums + slot * kSums;
            s[0] += dy;
            s[1] += dcb;
            s[2] += dcr;
            s[3] += 1;
        }
    }
};

}  // namespace

int ActivateEdgesByBoundary(const Pyramid* pyramid, RegionLevel* level, PyramidWork* work) {
    const size_t edges = level->first[level->count];
    if (!work->boundary.Fit(edges * kSums) || CurrentMap(pyramid, work) < 0) return -1;
    int32_t* sums = work->boundary.data;
    for (size_t i = 0; i < edges * kSums; ++i) sums[i] = 0;

    const int32_t* map = work->map.data;
    const int32_t width = pyramid->width;
    const int32_t height = pyramid->height;
    PairAdder right{pyramid, level, sums};
    PairAdder down{pyramid, level, sums};
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const int32_t p = r * width + c;
            const int32_t a = map[p];
            if (c < width - 1 && map[p + 1] != a) right.Add(a, map[p + 1], p, p + 1);
            if (r < height - 1 && map[p + width] != a) down.Add(a, map[p + width], p, p + width);
        }
    }

    // A zero chroma ratio (uniform luminance) leaves the chroma bounds unbounded.
    const double lumaBound = pyramid->params.meanThreshold;
    const double chromaBound = pyramid->chromaRatio == 0.0f
                                   ? std::numeric_limits<double>::infinity()
                                   : lumaBound / pyramid->chromaRatio;
    for (size_t e = 0; e < edges; ++e) {
        const int32_t* s = sums + e * kSums;
        if (s[3] == 0) continue;
        // Signed sums: opposite steps along one boundary cancel.
        const int32_t gy = std::abs(s[0]) / s[3];
        const int32_t gb = std::abs(s[1]) / s[3];
        const int32_t gr = std::abs(s[2]) / s[3];
        if (gy < lumaBound && gb < chromaBound && gr < chromaBound) level->active[e] = 1;
    }
    return 0;
}
