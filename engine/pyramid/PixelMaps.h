// From vertex values to pixel values: a value given for every vertex of one level reaches
// the pixels by following parents down, one level at a time over the vertex arrays (far
// fewer entries than pixels above level 0), then one lookup per pixel.
#pragma once

#include <cstdint>

#include "pyramid/Parallel.h"
#include "pyramid/PyramidRecords.h"
#include "pyramid/PyramidWork.h"

// The lowest level whose vertices are looked up per pixel: over pixels, pixel p's vertex of
// level 1 is parent p of level 0; over basins, its vertex of level 0 is baseMap[p].
inline int32_t LookupLevel(const Pyramid* pyramid) { return pyramid->baseMap ? 0 : 1; }

// Largest vertex count of the levels from the lookup level up to `top`.
inline int32_t LargestCount(const Pyramid* pyramid, int32_t top) {
    int32_t largest = 1;
    for (int32_t j = LookupLevel(pyramid); j <= top; ++j)
        if (pyramid->counts[j] > largest) largest = pyramid->counts[j];
    return largest;
}

// The shares a rendering cuts n vertices or pixels into, with the threads of the run that
// built the pyramid.
inline int RenderShares(const Pyramid* pyramid, int32_t n) {
    return ShareCount(n, n, ShareThreads(pyramid->threads));
}

// Given values of the `top` level's vertices in `values` (count of that level), leaves in
// the returned array the value of each vertex of level `floor` <= top: the value of its
// ancestor. `spare` must hold as many entries as the largest level between the two; the
// returned array is `values` or `spare`.
template <typename T>
T* PullDown(const Pyramid* pyramid, int32_t top, int32_t floor, T* values, T* spare) {
    T* above = values;
    T* below = spare;
    for (int32_t j = top - 1; j >= floor; --j) {
        const int32_t* parent = pyramid->levels[j].parent;
        const int32_t count = pyramid->counts[j];
        ForShares(count, RenderShares(pyramid, count), [&](int32_t begin, int32_t end, int) {
            for (int32_t i = begin; i < end; ++i) below[i] = above[parent[i]];
        });
        T* t = above;
        above = below;
        below = t;
    }
    return above;
}

// Pixel p's vertex of the lookup level.
inline const int32_t* LookupIndex(const Pyramid* pyramid) {
    return pyramid->baseMap ? pyramid->baseMap : pyramid->levels[0].parent;
}

// Calls f(p, value, share) for every pixel with the value of its vertex of the lookup
// level, in shares for a large image (each pixel is written on its own; share tells which
// thread's counters to use).
template <typename T, typename F>
void ForEachPixelValue(const Pyramid* pyramid, const T* lookupValues, F&& f) {
    const int32_t* index = LookupIndex(pyramid);
    const int32_t n = pyramid->pixelCount;
    ForShares(n, RenderShares(pyramid, n), [&](int32_t begin, int32_t end, int share) {
        for (int32_t p = begin; p < end; ++p) f(p, lookupValues[index[p]], share);
    });
}

// Two tables of `largest` entries for pulling values down: the pyramid's own when it has
// them (kept from the run, so that re-rendering allocates nothing), else the scratch's.
inline bool PullTables(const Pyramid* pyramid, size_t largest, Scratch<uint32_t>* scratch,
                       uint32_t** first, uint32_t** second) {
    if (pyramid->tables != nullptr && largest <= static_cast<size_t>(pyramid->tableEntries)) {
        *first = pyramid->tables;
        *second = pyramid->tables + pyramid->tableEntries;
        return true;
    }
    if (!scratch->Fit(2 * largest)) return false;
    *first = scratch->data;
    *second = scratch->data + largest;
    return true;
}

// value(k, i) of every vertex of level k (k at or above the lookup level) pulled down to the
// lookup level; null when the tables cannot be had.
template <typename ValueOf>
const uint32_t* PulledValues(const Pyramid* pyramid, int32_t k, ValueOf&& value,
                             Scratch<uint32_t>* scratch) {
    uint32_t* values;
    uint32_t* spare;
    const size_t largest = static_cast<size_t>(LargestCount(pyramid, k));
    if (!PullTables(pyramid, largest, scratch, &values, &spare)) return nullptr;
    for (int32_t i = 0; i < pyramid->counts[k]; ++i) values[i] = value(k, i);
    return PullDown(pyramid, k, LookupLevel(pyramid), values, spare);
}

// Writes into map the vertex of level k holding each pixel. Returns 0, or -1 when its
// tables cannot be allocated.
int ComputeLevelMap(const Pyramid* pyramid, int32_t k, int32_t* map);

// A vertex value that no vertex has: "nothing chosen yet" in a scale cut.
constexpr uint32_t kNoValue = 0xFFFFFFFFu;

// sink(p, value) for every pixel with value(j, i) of its vertex i of level k.
template <typename ValueOf, typename Sink>
int ForEachPixelOfLevel(const Pyramid* pyramid, int32_t k, ValueOf&& value, Sink&& sink) {
    const int32_t floor = LookupLevel(pyramid);
    if (k < floor) {  // level 0 over pixels: each pixel is its own vertex
        for (int32_t p = 0; p < pyramid->pixelCount; ++p) sink(p, value(0, p));
        return 0;
    }
    Scratch<uint32_t> scratch;
    const uint32_t* atFloor = PulledValues(pyramid, k, value, &scratch);
    if (atFloor == nullptr) return -1;
    ForEachPixelValue(pyramid, atFloor, [&sink](int32_t p, uint32_t v, int) { sink(p, v); });
    return 0;
}

// The scale cut: each pixel takes the highest vertex, from level top - 2 down, whose
// deviation does not exceed the scale (a deviation that does not compare stops there too),
// or its level-0 vertex. sink(p, value) as above; *regions counts the vertices used.
// Receptive fields nest, so the choice is settled per vertex from the top down.
template <typename ValueOf, typename Sink>
int ForEachPixelOfCut(const Pyramid* pyramid, float scale, ValueOf&& value, Sink&& sink,
                      int* regions) {
    const int32_t highest = pyramid->level - 2;
    const int32_t floor = LookupLevel(pyramid);
    if (highest < floor) {
        // Nothing above level 0 to choose from (fewer levels than a finished run has):
        // every pixel shows its level-0 vertex.
        const int32_t* base = pyramid->baseMap;
        for (int32_t p = 0; p < pyramid->pixelCount; ++p) sink(p, value(0, base ? base[p] : p));
        *regions = pyramid->counts[0];
        return 0;
    }
    const size_t largest = static_cast<size_t>(LargestCount(pyramid, highest));
    Scratch<uint32_t> scratch;
    uint32_t* values;
    uint32_t* spare;
    if (!PullTables(pyramid, largest, &scratch, &values, &spare)) return -1;
    uint32_t* above = nullptr;
    uint32_t* below = values;
    int count = 0;
    for (int32_t j = highest; j >= floor; --j) {
        const int32_t* parent = pyramid->levels[j].parent;
        const float* deviation = pyramid->levels[j].deviation;
        for (int32_t i = 0; i < pyramid->counts[j]; ++i) {
            uint32_t chosen = above != nullptr ? above[parent[i]] : kNoValue;
            if (chosen == kNoValue && (j == 0 || !(deviation[i] > scale))) {
                chosen = value(j, i);
                ++count;
            }
            below[i] = chosen;
        }
        above = below;
        below = below == values ? spare : values;
    }
    // Over pixels, a pixel whose level-1 vertex chose nothing shows itself. Each share counts
    // those in a cache line of its own: the counts change at nearly every pixel of a low cut.
    struct alignas(64) Shown {
        int pixels = 0;
    };
    Shown shown[kMostShares];
    ForEachPixelValue(pyramid, above, [&](int32_t p, uint32_t chosen, int share) {
        if (chosen == kNoValue) {
            chosen = value(0, p);
            ++shown[share].pixels;
        }
        sink(p, chosen);
    });
    *regions = count;
    for (const Shown& share : shown) *regions += share.pixels;
    return 0;
}
