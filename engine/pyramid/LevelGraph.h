// A level while it is decimated: its vertices' statistics, flags and adjacency. Two kinds
// serve every level. PixelLevel is level 0 over pixels: its adjacency is the image grid (the
// eight surrounding pixels in a fixed order, none stored) and its statistics are those of a
// single pixel, read from the colour planes. RegionLevel is any other level: adjacency lists
// end to end (the neighbours of vertex v are entries first[v]..first[v+1], in the order in
// which they were first met), held in 32 bits or as 16-bit steps, one `active` byte per
// listed neighbour, and the statistics in flat arrays. The decimation routines are written
// once for both kinds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

// Flag bits of a vertex during one level's selection.
constexpr uint8_t kSurvivor = 1;   // kept in the next level
constexpr uint8_t kCandidate = 2;  // still undecided in the current pass
constexpr uint8_t kRaisedKey = 4;  // key raised above every deviation for the rest of a pass
// The first pass's tie settlement (see SelectSurvivorsPass.cpp).
constexpr uint8_t kRaisedAtTurn = 16;  // the key was raised before the vertex's own turn
constexpr uint8_t kTieUnsettled = 32;  // raised or not depends on the first part's outcome
static_assert(kSurvivor + kCandidate + kRaisedKey + kRaisedAtTurn + kTieUnsettled ==
                  (kSurvivor | kCandidate | kRaisedKey | kRaisedAtTurn | kTieUnsettled),
              "each flag has a bit of its own");

// Parent of a non-survivor that no surviving neighbour has taken yet.
constexpr int32_t kNoParent = -1;

// The eight surrounding positions, row above first, left to right; this order decides the
// order of every level-0 neighbour list.
constexpr int kNeighbourCount = 8;
constexpr int kNeighbourDx[kNeighbourCount] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kNeighbourDy[kNeighbourCount] = {-1, -1, -1, 0, 0, 1, 1, 1};

constexpr unsigned kAllDirections = (1u << kNeighbourCount) - 1;

struct PixelLevel {
    int32_t count;
    int32_t width;
    int32_t height;
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
    int32_t* parent;
    int16_t* threshold;  // null: level 0 is decimated in stage 0, which keeps no threshold
    uint8_t* flags;
    const uint8_t* present;  // bit d: the pixel has a neighbour in direction d
    uint8_t* active;         // bit d: the edge towards direction d is active

    // f(edge, u) for each neighbour u in list order; edge is the direction. Inside the
    // image the eight calls are written out, with no test per direction.
    template <typename F>
    void ForEachNeighbour(int32_t v, F&& f) const {
        const unsigned present_ = present[v];
        const int32_t w = width;
        if (present_ == kAllDirections) {
            AllDirections(v, w, f, std::make_integer_sequence<int, kNeighbourCount>{});
            return;
        }
        for (int d = 0; d < kNeighbourCount; ++d) {
            if (present_ >> d & 1u) f(d, v + kNeighbourDy[d] * w + kNeighbourDx[d]);
        }
    }
    // f(edge, u) for each neighbour in list order until f returns true; whether it did.
    template <typename F>
    bool AnyNeighbour(int32_t v, F&& f) const {
        const unsigned present_ = present[v];
        const int32_t w = width;
        if (present_ == kAllDirections)
            return AnyDirection(v, w, f, std::make_integer_sequence<int, kNeighbourCount>{});
        for (int d = 0; d < kNeighbourCount; ++d) {
            if ((present_ >> d & 1u) && f(d, v + kNeighbourDy[d] * w + kNeighbourDx[d]))
                return true;
        }
        return false;
    }
    // Whether f(u) holds for a lower-numbered neighbour u: those in the row above, and the
    // left one.
    template <typename F>
    bool AnyLowerNeighbour(int32_t v, F&& f) const {
        constexpr unsigned kLowerDirections = 0x0Fu;
        const unsigned lower = present[v] & kLowerDirections;
        const int32_t w = width;
        if (lower == kLowerDirections) return f(v - w - 1) || f(v - w) || f(v - w + 1) || f(v - 1);
        for (unsigned bits = lower; bits != 0; bits &= bits - 1) {
            const int d = __builtin_ctz(bits);
            if (f(v + kNeighbourDy[d] * w + kNeighbourDx[d])) return true;
        }
        return false;
    }
    bool Active(int32_t v, int32_t edge) const { return active[v] >> edge & 1u; }
    // f(u) for each neighbour across an active edge of v, in list order.
    template <typename F>
    void ForEachActiveNeighbour(int32_t v, F&& f) const {
        const int32_t w = width;
        for (unsigned bits = active[v]; bits != 0; bits &= bits - 1) {
            const int d = __builtin_ctz(bits);
            f(v + kNeighbourDy[d] * w + kNeighbourDx[d]);
        }
    }
    // Whether f(u) holds for a neighbour across an active edge of v.
    template <typename F>
    bool AnyActiveNeighbour(int32_t v, F&& f) const {
        const int32_t w = width;
        for (unsigned bits = active[v]; bits != 0; bits &= bits - 1) {
            const int d = __builtin_ctz(bits);
            if (f(v + kNeighbourDy[d] * w + kNeighbourDx[d])) return true;
        }
        return false;
    }
    // Sets the active flag of every edge of v to on(edge, u), in list order.
    template <typename F>
    void WriteActive(int32_t v, F&& on) {
        unsigned mask = 0;
        ForEachNeighbour(v, [&](int edge, int32_t u) {
            if (on(edge, u)) mask |= 1u << edge;
        });
        active[v] = static_cast<uint8_t>(mask);
    }
    // The bits of a byte counted inline: without a population-count instruction in the
    // target, the builtin is a library call.
    int32_t Degree(int32_t v) const {
        unsigned bits = present[v];
        bits -= (bits >> 1) & 0x55u;
        bits = (bits & 0x33u) + ((bits >> 2) & 0x33u);
        return static_cast<int32_t>((bits + (bits >> 4)) & 0x0Fu);
    }

    template <typename F, int... D>
    static void AllDirections(int32_t v, int32_t w, F& f, std::integer_sequence<int, D...>) {
        (f(D, v + kNeighbourDy[D] * w + kNeighbourDx[D]), ...);
    }
    template <typename F, int... D>
    static bool AnyDirection(int32_t v, int32_t w, F& f, std::integer_sequence<int, D...>) {
        return (f(D, v + kNeighbourDy[D] * w + kNeighbourDx[D]) || ...);
    }

    // A pixel is a region of one pixel; its deviation field holds its luminance.
    int32_t Area(int32_t) const { return 1; }
    float Deviation(int32_t v) const { return static_cast<float>(y[v]); }
    int64_t SumY(int32_t v) const { return y[v]; }
    double SumY2(int32_t v) const { return static_cast<double>(y[v]) * y[v]; }
};

// The largest step between a vertex's number and a neighbour's that a 16-bit list entry
// holds. Regions are numbered in scan order and touch only nearby ones, so nearly all of
// the first levels' steps are a few rows' worth of regions; the rare longer ones, along
// tall regions, are kept apart.
constexpr int32_t kNarrowListStep = 32767;
constexpr int16_t kFarStep = -32768;

// A list entry whose step does not fit in 16 bits: the entry and its neighbour.
struct FarListEntry {
    uint32_t entry;
    int32_t neighbour;
};

struct RegionLevel {
    int32_t count;
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
    float* deviation;
    int32_t* parent;
    int16_t* threshold;  // kept by stages 1 and 2 only; stage 0 uses it as soon as found
    uint8_t* flags;
    int32_t* area;
    int64_t* sumY;
    double* sumY2;
    uint32_t* first;      // count + 1 entries
    int32_t* neighbours;  // null when the lists are held in narrowNeighbours
    uint8_t* active;      // one per entry of neighbours
    // The luminance sums in 32 bits, for a level whose regions are all small enough (see
    // kNarrowSumArea); sumY and sumY2 are then null.
    uint32_t* narrowSumY = nullptr;
    uint32_t* narrowSumY2 = nullptr;
    // The lists in 16 bits, each entry its neighbour's number less its vertex's, for a level
    // whose entries nearly all fit (see kNarrowListStep); neighbours is then null. An entry
    // that does not fit holds kFarStep, and its neighbour is in `far`, by entry.
    int16_t* narrowNeighbours = nullptr;
    const FarListEntry* far = nullptr;
    uint32_t farCount = 0;

    // f(entry, u) for each neighbour u in list order, in whichever width the lists are held.
    template <typename F>
    void ForEachNeighbour(int32_t v, F&& f) const {
        const uint32_t end = first[v + 1];
        if (neighbours != nullptr) {
            const int32_t* list = neighbours;
            for (uint32_t e = first[v]; e < end; ++e) f(e, list[e]);
        } else {
            const int16_t* steps = narrowNeighbours;
            for (uint32_t e = first[v]; e < end; ++e) f(e, NarrowNeighbour(v, e, steps[e]));
        }
    }
    template <typename F>
    bool AnyNeighbour(int32_t v, F&& f) const {
        const uint32_t end = first[v + 1];
        if (neighbours != nullptr) {
            const int32_t* list = neighbours;
            for (uint32_t e = first[v]; e < end; ++e)
                if (f(e, list[e])) return true;
        } else {
            const int16_t* steps = narrowNeighbours;
            for (uint32_t e = first[v]; e < end; ++e)
                if (f(e, NarrowNeighbour(v, e, steps[e]))) return true;
        }
        return false;
    }
    // The neighbour listed at entry e of v's list.
    int32_t Neighbour(int32_t v, uint32_t e) const {
        return neighbours != nullptr ? neighbours[e] : NarrowNeighbour(v, e, narrowNeighbours[e]);
    }
    int32_t NarrowNeighbour(int32_t v, uint32_t e, int16_t step) const {
        return __builtin_expect(step != kFarStep, 1) ? v + step : FarNeighbour(e);
    }
    // The neighbour at entry e, one of the far entries.
    int32_t FarNeighbour(uint32_t e) const {
        const FarListEntry* at = std::lower_bound(
            far, far + farCount, e,
            [](const FarListEntry& entry, uint32_t key) { return entry.entry < key; });
        return at->neighbour;
    }
    // Whether f(u) holds for a neighbour u numbered below v.
    template <typename F>
    bool AnyLowerNeighbour(int32_t v, F&& f) const {
        return AnyNeighbour(v, [&](uint32_t, int32_t u) { return u < v && f(u); });
    }
    bool Active(int32_t, uint32_t edge) const { return active[edge] != 0; }
    template <typename F>
    void ForEachActiveNeighbour(int32_t v, F&& f) const {
        const uint8_t* on = active;
        ForEachNeighbour(v, [&](uint32_t e, int32_t u) {
            if (on[e]) f(u);
        });
    }
    template <typename F>
    bool AnyActiveNeighbour(int32_t v, F&& f) const {
        const uint8_t* on = active;
        return AnyNeighbour(v, [&](uint32_t e, int32_t u) { return on[e] && f(u); });
    }
    template <typename F>
    void WriteActive(int32_t v, F&& on) {
        uint8_t* flags = active;
        ForEachNeighbour(v, [&](uint32_t edge, int32_t u) { flags[edge] = on(edge, u) ? 1 : 0; });
    }
    int32_t Degree(int32_t v) const { return static_cast<int32_t>(first[v + 1] - first[v]); }

    int32_t Area(int32_t v) const { return area[v]; }
    float Deviation(int32_t v) const { return deviation[v]; }
    int64_t SumY(int32_t v) const { return sumY != nullptr ? sumY[v] : int64_t{narrowSumY[v]}; }
    double SumY2(int32_t v) const {
        return sumY2 != nullptr ? sumY2[v] : static_cast<double>(narrowSumY2[v]);
    }
    void SetSums(int32_t v, int64_t y, double y2) {
        if (sumY != nullptr) {
            sumY[v] = y;
            sumY2[v] = y2;
        } else {
            narrowSumY[v] = static_cast<uint32_t>(y);
            narrowSumY2[v] = static_cast<uint32_t>(y2);
        }
    }
};

// Luminance sums are whole numbers (sums of 8-bit values and of their squares, exact in a
// double), and a region of at most this many pixels has both below 2^32: 255^2 * 66051 <
// 2^32 <= 255^2 * 66052.
constexpr int64_t kNarrowSumArea = 66051;
