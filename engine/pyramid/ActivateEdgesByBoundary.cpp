// Boundary test of the last relaxation stage: two regions whose mean colour step along
// their common boundary is small may merge even when their mean colours differ.
//
// The steps are summed per boundary between two regions. The pixel pairs that straddle
// the boundaries are found once, by a scan of the level's pixels; the sums are kept per
// boundary, and at the next level each boundary's regions are their parents: boundaries
// now inside one region drop out, and those between the same two regions add up. The sums
// are integer sums, so the order in which they are added does not matter.
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <utility>

#include "pyramid/Parallel.h"
#include "pyramid/PixelMaps.h"
#include "pyramid/Pyramid.h"

namespace {

// Per listed neighbour: summed luminance, Cb and Cr differences, and pixel pairs.
constexpr int kSums = 4;
// Boundaries kept past one per this many pixels would cost more memory than scanning again
// saves.
constexpr size_t kPixelsPerBoundary = 6;

// Position of b in a's list; adjacent regions always list each other on these levels.
int64_t Slot(const RegionLevel* level, int32_t a, int32_t b) {
    for (uint32_t e = level->first[a]; e < level->first[a + 1]; ++e)
        if (level->Neighbour(a, e) == b) return e;
    return -1;
}

// Adds steps to both edge records of two regions. Consecutive additions along a boundary
// meet the same two regions, so the last slots found are kept.
struct BoundaryAdder {
    const RegionLevel* level;
    int32_t* sums;
    int32_t lastLo = -1, lastHi = -1;
    int64_t slotOfHi = -1, slotOfLo = -1;

    // Steps taken as lo's pixel minus hi's.
    void Add(int32_t lo, int32_t hi, int32_t dy, int32_t dcb, int32_t dcr, int32_t pairs) {
        if (lo != lastLo || hi != lastHi) {
            lastLo = lo;
            lastHi = hi;
            slotOfHi = Slot(level, lo, hi);
            slotOfLo = Slot(level, hi, lo);
        }
        if (slotOfHi < 0 || slotOfLo < 0) return;
        for (int64_t slot : {slotOfHi, slotOfLo}) {
            int32_t* s = sums + slot * kSums;
            s[0] += dy;
            s[1] += dcb;
            s[2] += dcr;
            s[3] += pairs;
        }
    }
};

// Adds the pixel pairs of the level in scan order (a pixel and its right or lower
// neighbour in another region); region(p) is the pixel's vertex of the current level.
// Returns false when the scan stopped at a cancel request.
template <typename Region>
bool AddPixelPairs(const Pyramid* pyramid, Region&& region, BoundaryAdder* adder,
                   const RunControl* control) {
    const int32_t width = pyramid->width;
    const int32_t height = pyramid->height;
    const uint8_t* lum = pyramid->luminance;
    const uint8_t* cb = pyramid->chroma_b;
    const uint8_t* cr = pyramid->chroma_r;
    auto pair = [&](int32_t p, int32_t q, int32_t a, int32_t b) {
        // Steps from the side of the lower-numbered region.
        if (a > b) {
            std::swap(p, q);
            std::swap(a, b);
        }
        adder->Add(a, b, lum[p] - lum[q], cb[p] - cb[q], cr[p] - cr[q], 1);
    };
    const int32_t rowsPerLook = width > 0 && width < kCancelLookSpan ? kCancelLookSpan / width : 1;
    for (int32_t r = 0; r < height; ++r) {
        if (r % rowsPerLook == 0 && CancelRequested(control)) return false;
        for (int32_t c = 0; c < width; ++c) {
            const int32_t p = r * width + c;
            const int32_t a = region(p);
            if (c < width - 1) {
                const int32_t b = region(p + 1);
                if (b != a) pair(p, p + 1, a, b);
            }
            if (r < height - 1) {
                const int32_t b = region(p + width);
                if (b != a) pair(p, p + width, a, b);
            }
        }
    }
    return true;
}

// Adds the boundaries kept from the level below, their regions replaced by their parents.
void AddCarriedBoundaries(const Pyramid* pyramid, const PyramidWork* work, BoundaryAdder* adder) {
    const int32_t* parent = pyramid->levels[pyramid->level - 1].parent;
    for (size_t i = 0; i < work->boundaryCount; ++i) {
        const BoundarySum& s = work->boundaries.data[i];
        const int32_t a = parent[s.lo];
        const int32_t b = parent[s.hi];
        if (a < b)
            adder->Add(a, b, s.dy, s.dcb, s.dcr, s.pairs);
        else if (b < a)
            adder->Add(b, a, -s.dy, -s.dcb, -s.dcr, s.pairs);
    }
}

// Keeps this level's boundaries, one per pair of regions, for the next level, when there
// are few enough.
void KeepBoundaries(const Pyramid* pyramid, const RegionLevel* level, const int32_t* sums,
                    PyramidWork* work) {
    size_t count = 0;
    for (int32_t v = 0; v < level->count; ++v)
        for (uint32_t e = level->first[v]; e < level->first[v + 1]; ++e)
            count += level->Neighbour(v, e) > v && sums[size_t{e} * kSums + 3] != 0 ? 1 : 0;
    const size_t limit = static_cast<size_t>(pyramid->pixelCount) / kPixelsPerBoundary;
    if (count > limit || !work->boundaries.Fit(count > 0 ? count : 1)) {
        work->boundaries.Release();
        work->boundaryCount = 0;
        work->boundariesLevel = -1;
        return;
    }
    size_t kept = 0;
    for (int32_t v = 0; v < level->count; ++v) {
        for (uint32_t e = level->first[v]; e < level->first[v + 1]; ++e) {
            const int32_t* s = sums + size_t{e} * kSums;
            const int32_t u = level->Neighbour(v, e);
            if (u <= v || s[3] == 0) continue;
            work->boundaries.data[kept++] = {v, u, s[0], s[1], s[2], s[3]};
        }
    }
    work->boundaryCount = kept;
    work->boundariesLevel = pyramid->level;
}

// Adds every boundary of the current level: carried from the level below when it kept
// them, else found by a scan. Returns -1 when its tables cannot be allocated or the scan was
// cancelled. Level 0 over
// pixels never gets here: it is decimated in stage 0.
int AddBoundaries(const Pyramid* pyramid, PyramidWork* work, BoundaryAdder* adder) {
    if (work->boundariesLevel == pyramid->level - 1 && pyramid->level >= 1) {
        AddCarriedBoundaries(pyramid, work, adder);
        return 0;
    }
    // A pixel's vertex of this level through its vertex of the lookup level: a table over
    // vertices rather than a map over pixels.
    Scratch<uint32_t> scratch;
    const uint32_t* table = PulledValues(
        pyramid, pyramid->level, [](int32_t, int32_t i) { return static_cast<uint32_t>(i); },
        &scratch);
    if (table == nullptr) return -1;
    const int32_t* index = LookupIndex(pyramid);
    const bool scanned = AddPixelPairs(
        pyramid, [table, index](int32_t p) { return static_cast<int32_t>(table[index[p]]); }, adder,
        work->control);
    return scanned ? 0 : -1;
}

}  // namespace

int ActivateEdgesByBoundary(const Pyramid* pyramid, RegionLevel* level, PyramidWork* work) {
    const size_t edges = level->first[level->count];
    if (!work->boundary.Fit(edges * kSums)) return -1;
    int32_t* sums = work->boundary.data;
    for (size_t i = 0; i < edges * kSums; ++i) sums[i] = 0;

    BoundaryAdder adder{level, sums};
    if (AddBoundaries(pyramid, work, &adder) < 0) return -1;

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
    KeepBoundaries(pyramid, level, sums, work);
    return 0;
}
