// A level while it is decimated: its vertices' statistics, flags and adjacency. Two kinds
// serve every level. PixelLevel is level 0 over pixels: its adjacency is the image grid (the
// eight surrounding pixels in a fixed order, none stored) and its statistics are those of a
// single pixel, read from the colour planes. RegionLevel is any other level: adjacency lists
// in one array (the neighbours of vertex v are neighbours[first[v]..first[v+1]), in the order
// in which they were first met), one `active` byte per listed neighbour, and the statistics
// in flat arrays. The decimation routines are written once for both kinds.
#pragma once

#include <cstdint>

// Flag bits of a vertex during one level's selection.
constexpr uint8_t kSurvivor = 1;   // kept in the next level
constexpr uint8_t kCandidate = 2;  // still undecided in the current pass
constexpr uint8_t kRaisedKey = 4;  // key raised above every deviation for the rest of a pass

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
    int32_t offset[kNeighbourCount];

    // f(edge, u) for each neighbour u in list order; edge is the direction.
    template <typename F>
    void ForEachNeighbour(int32_t v, F&& f) const {
        const unsigned present_ = present[v];
        if (present_ == kAllDirections) {  // inside the image: no test per direction
            for (int d = 0; d < kNeighbourCount; ++d) f(d, v + offset[d]);
            return;
        }
        for (int d = 0; d < kNeighbourCount; ++d) {
            if (present_ >> d & 1u) f(d, v + offset[d]);
        }
    }
    // f(edge, u) for each neighbour in list order until f returns true; whether it did.
    template <typename F>
    bool AnyNeighbour(int32_t v, F&& f) const {
        const unsigned present_ = present[v];
        for (int d = 0; d < kNeighbourCount; ++d) {
            if ((present_ >> d & 1u) && f(d, v + offset[d])) return true;
        }
        return false;
    }
    bool Active(int32_t v, int32_t edge) const { return active[v] >> edge & 1u; }
    void SetActive(int32_t v, int32_t edge, bool on) {
        const uint8_t bit = static_cast<uint8_t>(1u << edge);
        active[v] = static_cast<uint8_t>(on ? active[v] | bit : active[v] & ~bit);
    }
    int32_t Degree(int32_t v) const { return __builtin_popcount(present[v]); }

    // A pixel is a region of one pixel; its deviation field holds its luminance.
    int32_t Area(int32_t) const { return 1; }
    float Deviation(int32_t v) const { return static_cast<float>(y[v]); }
    int64_t SumY(int32_t v) const { return y[v]; }
    double SumY2(int32_t v) const { return static_cast<double>(y[v]) * y[v]; }
};

struct RegionLevel {
    int32_t count;
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
    float* deviation;
    int32_t* parent;
    int16_t* threshold;   // kept by stages 1 and 2 only; stage 0 uses it as soon as found
    uint8_t* flags;
    int32_t* area;
    int64_t* sumY;
    double* sumY2;
    uint32_t* first;      // count + 1 entries
    int32_t* neighbours;
    uint8_t* active;      // one per entry of neighbours

    template <typename F>
    void ForEachNeighbour(int32_t v, F&& f) const {
        for (uint32_t e = first[v]; e < first[v + 1]; ++e) f(e, neighbours[e]);
    }
    template <typename F>
    bool AnyNeighbour(int32_t v, F&& f) const {
        for (uint32_t e = first[v]; e < first[v + 1]; ++e)
            if (f(e, neighbours[e])) return true;
        return false;
    }
    bool Active(int32_t, uint32_t edge) const { return active[edge] != 0; }
    void SetActive(int32_t, uint32_t edge, bool on) { active[edge] = on ? 1 : 0; }
    int32_t Degree(int32_t v) const { return static_cast<int32_t>(first[v + 1] - first[v]); }

    int32_t Area(int32_t v) const { return area[v]; }
    float Deviation(int32_t v) const { return deviation[v]; }
    int64_t SumY(int32_t v) const { return sumY[v]; }
    double SumY2(int32_t v) const { return sumY2[v]; }
};
