// Boundary test of the last relaxation stage: two regions whose mean colour step along
// their common boundary is small may merge even when their mean colours differ.
//
// The pixel pairs that straddle a boundary are found once, by a scan of the level's pixels,
// and kept with their colour steps; at the next level each pair's regions are their
// parents, and pairs now inside one region drop out. The sums are integer sums, so the order
// in which pairs are added does not matter.
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "pyramid/PixelMaps.h"
#include "pyramid/Pyramid.h"

namespace {

// Per listed neighbour: summed luminance, Cb and Cr differences, and pixel pairs.
constexpr int kSums = 4;
// Kept pairs past this many per pixel would cost more memory than scanning again saves.
constexpr size_t kPairsPerPixelDivisor = 4;

// Position of b in a's list; adjacent regions always list each other on these levels.
int64_t Slot(const RegionLevel* level, int32_t a, int32_t b) {
    for (uint32_t e = level->first[a]; e < level->first[a + 1]; ++e)
        if (level->neighbours[e] == b) return e;
    return -1;
}

// Adds pairs to both edge records of their two regions. Consecutive pairs along a boundary
// meet the same two regions, so the last slots found are kept, one set per direction.
struct PairAdder {
    const RegionLevel* level;
    int32_t* sums;
    int32_t lastA[2] = {-1, -1}, lastB[2] = {-1, -1};
    int64_t slotOfB[2] = {-1, -1}, slotOfA[2] = {-1, -1};

    void Add(const BoundaryPair& pair) {
        const int d = pair.down;
        if (pair.a != lastA[d] || pair.b != lastB[d]) {
            lastA[d] = pair.a;
            lastB[d] = pair.b;
            slotOfB[d] = Slot(level, pair.a, pair.b);
            slotOfA[d] = Slot(level, pair.b, pair.a);
        }
        if (slotOfB[d] < 0 || slotOfA[d] < 0) return;
        // Differences are taken from the side of the lower-indexed region; the pair holds
        // them from its first pixel's side.
        const int32_t sign = pair.a < pair.b ? 1 : -1;
        for (int64_t slot : {slotOfB[d], slotOfA[d]}) {
            int32_t* s = sums + slot * kSums;
            s[0] += sign * pair.dy;
            s[1] += sign * pair.dcb;
            s[2] += sign * pair.dcr;
            s[3] += 1;
        }
    }
};

BoundaryPair MakePair(const Pyramid* pyramid, int32_t a, int32_t b, int32_t p, int32_t q,
                      bool down) {
    BoundaryPair pair;
    pair.a = a;
    pair.b = b;
    pair.dy = static_cast<int16_t>(pyramid->luminance[p] - pyramid->luminance[q]);
    pair.dcb = static_cast<int16_t>(pyramid->chroma_b[p] - pyramid->chroma_b[q]);
    pair.dcr = static_cast<int16_t>(pyramid->chroma_r[p] - pyramid->chroma_r[q]);
    pair.down = down ? 1 : 0;
    return pair;
}

// Calls f(pair) for every pixel pair (a pixel and its right or lower neighbour) whose
// regions differ, in scan order; region(p) is the pixel's vertex of the current level.
template <typename Region, typename F>
void ScanBoundaries(const Pyramid* pyramid, Region&& region, F&& f) {
    const int32_t width = pyramid->width;
    const int32_t height = pyramid->height;
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const int32_t p = r * width + c;
            const int32_t a = region(p);
            if (c < width - 1) {
                const int32_t b = region(p + 1);
                if (b != a) f(MakePair(pyramid, a, b, p, p + 1, false));
            }
            if (r < height - 1) {
                const int32_t b = region(p + width);
                if (b != a) f(MakePair(pyramid, a, b, p, p + width, true));
            }
        }
    }
}

// Pairs of the previous level carried up to this one: their regions become their parents.
void CarryPairsUp(const Pyramid* pyramid, PyramidWork* work) {
    const int32_t* parent = pyramid->levels[pyramid->level - 1].parent;
    BoundaryPair* pairs = work->pairs.data;
    size_t kept = 0;
    for (size_t i = 0; i < work->pairCount; ++i) {
        BoundaryPair pair = pairs[i];
        pair.a = parent[pair.a];
        pair.b = parent[pair.b];
        if (pair.a != pair.b) pairs[kept++] = pair;
    }
    work->pairCount = kept;
    work->pairsLevel = pyramid->level;
}

// Adds every boundary pair of the current level, keeping them for the next level when
// there are few enough. Returns -1 when its tables cannot be allocated. Level 0 over pixels
// never gets here: it is decimated in stage 0.
int AddBoundaryPairs(const Pyramid* pyramid, PyramidWork* work, PairAdder* adder) {
    if (work->pairsLevel == pyramid->level - 1 && pyramid->level >= 1) {
        CarryPairsUp(pyramid, work);
    } else {
        const size_t n = static_cast<size_t>(pyramid->pixelCount);
        // A pixel's vertex of this level through its vertex of the lookup level: a table
        // over vertices rather than a map over pixels.
        Scratch<uint32_t> scratch;
        const uint32_t* table = PulledValues(
            pyramid, pyramid->level, [](int32_t, int32_t i) { return static_cast<uint32_t>(i); },
            &scratch);
        if (table == nullptr) return -1;
        const int32_t* index = LookupIndex(pyramid);
        const auto region = [table, index](int32_t p) { return static_cast<int32_t>(table[index[p]]); };
        const size_t limit = n / kPairsPerPixelDivisor;
        bool keep = work->pairs.Fit(limit > 0 ? limit : 1);
        work->pairCount = 0;
        ScanBoundaries(pyramid, region, [&](const BoundaryPair& pair) {
            adder->Add(pair);
            if (!keep) return;
            if (work->pairCount == limit) {
                keep = false;
                return;
            }
            work->pairs.data[work->pairCount++] = pair;
        });
        work->pairsLevel = keep ? pyramid->level : -1;
        if (!keep) work->pairs.Release();
        return 0;
    }
    for (size_t i = 0; i < work->pairCount; ++i) adder->Add(work->pairs.data[i]);
    return 0;
}

}  // namespace

int ActivateEdgesByBoundary(const Pyramid* pyramid, RegionLevel* level, PyramidWork* work) {
    const size_t edges = level->first[level->count];
    if (!work->boundary.Fit(edges * kSums)) return -1;
    int32_t* sums = work->boundary.data;
    for (size_t i = 0; i < edges * kSums; ++i) sums[i] = 0;

    PairAdder adder{level, sums};
    if (AddBoundaryPairs(pyramid, work, &adder) < 0) return -1;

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
