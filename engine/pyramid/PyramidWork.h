// Working storage of one pyramid build, owned by that build, so two builds never share
// anything: arrays are reused from level to level while they fit, and given back once they
// are spent or more than twice too large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "RunControl.h"
#include "LargeAlloc.h"
#include "pyramid/LevelGraph.h"
#include "pyramid/Parallel.h"

template <typename T>
struct Scratch {
    T* data = nullptr;
    size_t capacity = 0;

    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { ReleaseLarge(data); }

    // Room for n elements (contents not kept); false if it cannot be had. An array more
    // than twice as large as needed is given back: levels shrink as they go up, and the
    // arrays of the first ones would otherwise be held to the end of the run.
    bool Fit(size_t n) {
        if (n <= capacity && n >= capacity / 2 && data != nullptr) return true;
        ReleaseLarge(data);
        capacity = 0;
        data = static_cast<T*>(AllocateLargeUnfilled(n, sizeof(T)));
        if (data == nullptr) return false;
        capacity = n;
        return true;
    }
    // Room for n elements, contents kept; grows by half again at least, so a list filled
    // one entry at a time is copied a few times only.
    bool Grow(size_t n) {
        if (n <= capacity && data != nullptr) return true;
        const size_t wanted = n > capacity + capacity / 2 ? n : capacity + capacity / 2;
        T* grown = static_cast<T*>(ReallocateLargeUnfilled(data, wanted, sizeof(T)));
        if (grown == nullptr) return false;
        data = grown;
        capacity = wanted;
        return true;
    }
    // Keeps the first n elements (n <= capacity) and gives the rest back for other arrays.
    void Shrink(size_t n) {
        if (data == nullptr || n >= capacity) return;
        T* kept = static_cast<T*>(ReallocateLargeUnfilled(data, n > 0 ? n : 1, sizeof(T)));
        if (kept == nullptr) return;  // the larger array serves as well
        data = kept;
        capacity = n > 0 ? n : 1;
    }
    void Release() {
        ReleaseLarge(data);
        data = nullptr;
        capacity = 0;
    }
};

// The working arrays of a region level (its kept arrays are the pyramid's).
struct RegionArrays {
    Scratch<int32_t> area;
    Scratch<int64_t> sumY;
    Scratch<double> sumY2;
    Scratch<uint32_t> narrowSumY;
    Scratch<uint32_t> narrowSumY2;
    Scratch<int16_t> threshold;
    Scratch<uint8_t> flags;
    Scratch<uint32_t> first;
    Scratch<int32_t> neighbours;
    Scratch<int16_t> narrowNeighbours;
    Scratch<FarListEntry> far;
    Scratch<uint8_t> active;

    void Release() {
        area.Release();
        sumY.Release();
        sumY2.Release();
        narrowSumY.Release();
        narrowSumY2.Release();
        threshold.Release();
        flags.Release();
        first.Release();
        neighbours.Release();
        narrowNeighbours.Release();
        far.Release();
        active.Release();
    }
};

// Thresholds of the short sorted difference lists met last (empty entries have length 0,
// which no cached list has).
struct ThresholdCache {
    static constexpr int kBits = 12;
    static constexpr int32_t kLongest = 8;
    struct Entry {
        uint64_t key;
        uint8_t length;
        int16_t threshold;
    };
    Entry entries[1 << kBits] = {};
};

// The colour test of a run as integer bounds (built once, on first use).
struct ColourLimits {
    Scratch<int32_t> limits;
    int32_t count = -1;  // -1: not built yet
    float bound = 0.0f;  // the squared distances that pass are those below it, once rounded
};

// The boundary between two adjacent regions lo < hi of one level: the colour steps of the
// pixel pairs that straddle it (a pixel and its right or lower neighbour), each taken as
// lo's pixel minus hi's, summed, and the number of those pairs.
struct BoundarySum {
    int32_t lo;
    int32_t hi;
    int32_t dy;
    int32_t dcb;
    int32_t dcr;
    int32_t pairs;
};

struct PyramidWork {
    // The caller's cancel request and progress report; null when there is none.
    RunControl* control = nullptr;
    // The level being decimated and the one being built alternate between the two.
    RegionArrays regions[2];
    // One per share of a range, made on first use (64 KB each).
    std::unique_ptr<ThresholdCache> thresholds[kMostShares];
    ColourLimits colourLimits;
    // Level 0 over pixels.
    Scratch<uint8_t> present;
    Scratch<uint8_t> pixelActive;
    Scratch<uint8_t> pixelFlags;
    // Children of each new vertex, in index order (and the undecided vertices of survivor
    // selection before that).
    Scratch<uint32_t> childFirst;
    Scratch<int32_t> children;
    Scratch<int32_t> mark[kMostShares];  // one per share
    // The far entries of 16-bit lists as each share meets them.
    Scratch<FarListEntry> farFound[kMostShares];
    // Boundaries of the level the boundary test last ran on (boundariesLevel; -1 when none
    // are kept).
    Scratch<BoundarySum> boundaries;
    size_t boundaryCount = 0;
    int32_t boundariesLevel = -1;
    // Boundary sums per listed neighbour: luminance, Cb, Cr differences and pairs.
    Scratch<int32_t> boundary;
    // Set once a level's lists held too many steps too long for 16 bits: the levels above,
    // whose regions are larger still, are listed in 32 bits without trying.
    bool wideLists = false;
    // Far entries of the 16-bit lists built so far, and the shares of new vertices whose
    // lists outgrew their expected room.
    size_t farListed = 0;
    size_t sharesFinishedLate = 0;

    // Share `share`'s threshold table, made on first use; null when it cannot be had.
    ThresholdCache* Thresholds(int share) {
        std::unique_ptr<ThresholdCache>& cache = thresholds[share];
        if (!cache) cache.reset(new (std::nothrow) ThresholdCache);
        return cache.get();
    }

    // Everything but the threshold tables.
    void Release() {
        for (RegionArrays& arrays : regions) arrays.Release();
        present.Release();
        pixelActive.Release();
        pixelFlags.Release();
        childFirst.Release();
        children.Release();
        for (Scratch<int32_t>& m : mark) m.Release();
        for (Scratch<FarListEntry>& found : farFound) found.Release();
        boundaries.Release();
        boundaryCount = 0;
        boundariesLevel = -1;
        boundary.Release();
    }
};
