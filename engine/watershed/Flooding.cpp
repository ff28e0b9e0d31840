// Steepest-descent flooding: every regional minimum (a pixel or a flat area) gets a basin
// number, every other pixel an arrow to the neighbour its drop of water runs to.
#include <cstddef>

#include "pyramid/GrowList.h"
#include "watershed/StackChunk.h"
#include "watershed/Watershed.h"

namespace {

struct Offset {
    int32_t dx;
    int32_t dy;
};

// Rows above, at and below the pixel, each from left to right.
constexpr Offset kScanOrder[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                  {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

// W, NW, N, NE, E, SE, S, SW: entry j is the arrow with code -j.
constexpr Offset kDescentOrder[8] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1},
                                     {1, 0},  {1, 1},   {0, 1},  {-1, 1}};

// Code of the arrow towards (dx + 1, dy + 1); the centre is not an arrow.
constexpr int32_t kCodeOfOffset[3][3] = {{DIR_NW, DIR_N, DIR_NE},
                                         {DIR_W, LABEL_UNSEEN, DIR_E},
                                         {DIR_SW, DIR_S, DIR_SE}};

struct Stacks {
    IntList pending;  // plateau pixels collected but not yet classified
    IntList arrowed;  // plateau pixels with an arrow, the sources of the draining
    IntList flat;     // plateau pixels without a lower neighbour
};

void ReleaseStacks(Stacks* stacks) {
    ReleaseIntList(&stacks->pending);
    ReleaseIntList(&stacks->arrowed);
    ReleaseIntList(&stacks->flat);
}

int CreateStacks(Stacks* stacks, int32_t chunk) {
    const int a = CreateIntList(&stacks->pending, chunk);
    const int b = CreateIntList(&stacks->arrowed, chunk);
    const int c = CreateIntList(&stacks->flat, chunk);
    if (a == -1 || b == -1 || c == -1) {
        ReleaseStacks(stacks);
        return -1;
    }
    return 0;
}

// Inline fast paths of PushInt / PopInt: the stacks are touched once or twice per pixel.
inline int Push(IntList* stack, int32_t step, int32_t value) {
    if (stack->count < stack->capacity) {
        stack->items[stack->count++] = value;
        return 0;
    }
    return PushInt(stack, step, value);
}

inline int32_t Pop(IntList* stack) { return stack->items[--stack->count]; }

// kDescentOrder entry j is neighbour kDescentToScan[j] of kScanOrder.
constexpr int32_t kDescentToScan[8] = {3, 0, 1, 2, 4, 7, 6, 5};

// Code of the arrow towards scan neighbour k. Scan order is symmetric: the arrow from
// neighbour k back to the pixel is entry 7 - k.
constexpr int32_t kCodeOfScan[8] = {DIR_NW, DIR_N, DIR_NE, DIR_W, DIR_E, DIR_SW, DIR_S, DIR_SE};

// For a set of scan neighbours (bit k for neighbour k), the last of them in descent order,
// as a descent index; -1 for the empty set. Among equally low neighbours the last wins.
struct LastInDescentOrder {
    int8_t of[256];
    constexpr LastInDescentOrder() : of() {
        for (int mask = 0; mask < 256; ++mask) {
            of[mask] = -1;
            for (int j = 0; j < 8; ++j) {
                if ((mask >> kDescentToScan[j]) & 1) of[mask] = static_cast<int8_t>(j);
            }
        }
    }
};
constexpr LastInDescentOrder kLastInDescentOrder;

constexpr uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

// Bit k set when byte k of `bytes` equals v (exact, no carries between bytes).
inline uint32_t BytesEqual(uint64_t bytes, uint32_t v) {
    const uint64_t x = bytes ^ (v * kEveryByte);
    const uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);  // 0x80 where x is 0
    return static_cast<uint32_t>(((zero >> 7) * 0x0102040810204080ULL) >> 56);
}

// The eight neighbour values of one pixel, one byte each in scan order. Neighbours off the
// image read 0xFF and are left out of `inside`.
struct Neighbourhood {
    uint64_t bytes;
    uint32_t inside;
    uint32_t own;

    // Bit k set when scan neighbour k has the pixel's own value.
    uint32_t EqualMask() const { return BytesEqual(bytes, own) & inside; }

    // Index into kDescentOrder of the strictly lower steepest neighbour, or -1: the last
    // in descent order of the lowest neighbours. Off-image bytes (0xFF) cannot be lower.
    int32_t Descent() const {
        uint32_t lowest = own;
        for (int32_t k = 0; k < 8; ++k) {
            const uint32_t v = static_cast<uint32_t>(bytes >> (8 * k)) & 0xFFu;
            lowest = v < lowest ? v : lowest;
        }
        if (lowest == own) return -1;
        return kLastInDescentOrder.of[BytesEqual(bytes, lowest)];
    }
};

inline int32_t LowestBit(uint32_t mask) { return __builtin_ctz(mask); }

class Flooder {
public:
    Flooder(const uint8_t* plane, int32_t* labels, int32_t width, int32_t height,
            int32_t chunk, Stacks* stacks)
        : plane_(plane), labels_(labels), width_(width), height_(height), chunk_(chunk),
          s_(stacks) {
        for (int k = 0; k < 8; ++k) step_[k] = kScanOrder[k].dy * width + kScanOrder[k].dx;
    }

    // Returns the basin count, or -1 when a stack cannot grow.
    int Run() {
        for (int32_t y = 0; y < height_; ++y) {
            for (int32_t x = 0; x < width_; ++x) {
                const int32_t i = y * width_ + x;
                if (labels_[i] != LABEL_UNSEEN) continue;
                if (Visit(i, x, y) == -1) return -1;
            }
        }
        return next_ - 1;
    }

private:
    void Load(int32_t p, int32_t x, int32_t y, Neighbourhood* n) const {
        n->own = plane_[p];
        if (x > 0 && y > 0 && x < width_ - 1 && y < height_ - 1) {
            const uint8_t* above = plane_ + (p - width_ - 1);
            const uint8_t* at = plane_ + (p - 1);
            const uint8_t* below = plane_ + (p + width_ - 1);
            n->bytes = static_cast<uint64_t>(above[0]) | static_cast<uint64_t>(above[1]) << 8 |
                       static_cast<uint64_t>(above[2]) << 16 | static_cast<uint64_t>(at[0]) << 24 |
                       static_cast<uint64_t>(at[2]) << 32 | static_cast<uint64_t>(below[0]) << 40 |
                       static_cast<uint64_t>(below[1]) << 48 | static_cast<uint64_t>(below[2]) << 56;
            n->inside = 0xFFu;
            return;
        }
        n->bytes = 0;
        n->inside = 0;
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t nx = x + kScanOrder[k].dx;
            const int32_t ny = y + kScanOrder[k].dy;
            const bool inside = nx >= 0 && nx < width_ && ny >= 0 && ny < height_;
            const uint64_t v = inside ? plane_[p + step_[k]] : 0xFFu;
            n->bytes |= v << (8 * k);
            n->inside |= static_cast<uint32_t>(inside) << k;
        }
    }

    // Bit k set when candidate scan neighbour k holds `label`. Away from the frame all
    // eight labels are read; on it non-candidates read the pixel's own label instead, so
    // off-image neighbours are never read. No branch depends on the labels.
    uint32_t LabelMask(int32_t p, const Neighbourhood& n, uint32_t candidates,
                       int32_t label) const {
        uint32_t mask = 0;
        if (n.inside == 0xFFu) {
            for (int32_t k = 0; k < 8; ++k) {
                mask |= static_cast<uint32_t>(labels_[p + step_[k]] == label) << k;
            }
            return mask & candidates;
        }
        for (int32_t k = 0; k < 8; ++k) {
            const uint32_t candidate = (candidates >> k) & 1u;
            const int32_t at = p + (step_[k] & -static_cast<int32_t>(candidate));
            mask |= (candidate & static_cast<uint32_t>(labels_[at] == label)) << k;
        }
        return mask;
    }

    void LoadAt(int32_t p, Neighbourhood* n) const {
        const int32_t y = p / width_;
        Load(p, p - y * width_, y, n);
    }

    int Visit(int32_t i, int32_t x, int32_t y) {
        Neighbourhood n;
        Load(i, x, y, &n);
        uint32_t equal = n.EqualMask();
        if (equal == 0) {
            // No neighbour of its own value: an arrow, or a single-pixel minimum.
            const int32_t j = n.Descent();
            labels_[i] = j >= 0 ? -j : next_++;
            return 0;
        }
        // Seed the plateau with i, then its neighbours of the same value in scan order
        // (none of them can have been reached yet, or i would have been too).
        labels_[i] = LABEL_PENDING;
        if (Push(&s_->pending, chunk_, i) == -1) return -1;
        for (; equal != 0; equal &= equal - 1) {
            const int32_t q = i + step_[LowestBit(equal)];
            labels_[q] = LABEL_PENDING;
            if (Push(&s_->pending, chunk_, q) == -1) return -1;
        }
        if (CollectPlateau() == -1) return -1;
        int status = 0;
        if (s_->arrowed.count == 0) {
            while (s_->flat.count > 0) labels_[Pop(&s_->flat)] = next_;
            ++next_;
        } else if (s_->flat.count > 0) {
            status = DrainFlat();
        }
        s_->pending.count = 0;
        s_->arrowed.count = 0;
        s_->flat.count = 0;
        return status;
    }

    // Collects the plateau depth-first and sorts its pixels into those with a lower
    // neighbour (given their arrow now) and flat ones.
    int CollectPlateau() {
        while (s_->pending.count > 0) {
            const int32_t p = Pop(&s_->pending);
            Neighbourhood n;
            LoadAt(p, &n);
            uint32_t unseen = LabelMask(p, n, n.EqualMask(), LABEL_UNSEEN);
            for (; unseen != 0; unseen &= unseen - 1) {
                const int32_t q = p + step_[LowestBit(unseen)];
                labels_[q] = LABEL_PENDING;
                if (Push(&s_->pending, chunk_, q) == -1) return -1;
            }
            const int32_t j = n.Descent();
            if (j >= 0) {
                labels_[p] = -j;
                if (Push(&s_->arrowed, chunk_, p) == -1) return -1;
            } else if (Push(&s_->flat, chunk_, p) == -1) {
                return -1;
            }
        }
        return 0;
    }

    // Depth-first from the pixel that got its arrow last: each flat pixel points back to
    // the plateau pixel that reached it.
    int DrainFlat() {
        while (s_->arrowed.count > 0) {
            const int32_t p = Pop(&s_->arrowed);
            Neighbourhood n;
            LoadAt(p, &n);
            uint32_t pending = LabelMask(p, n, n.EqualMask(), LABEL_PENDING);
            for (; pending != 0; pending &= pending - 1) {
                const int32_t k = LowestBit(pending);
                const int32_t q = p + step_[k];
                labels_[q] = kCodeOfScan[7 - k];
                if (Push(&s_->arrowed, chunk_, q) == -1) return -1;
            }
        }
        return 0;
    }

    const uint8_t* plane_;
    int32_t* labels_;
    int32_t width_;
    int32_t height_;
    int32_t chunk_;
    Stacks* s_;
    int32_t next_ = 1;
    int32_t step_[8];  // index step to each scan neighbour
};

}  // namespace

int32_t SteepestNeighbor(const uint8_t* plane, int32_t width, int32_t height, int32_t x,
                         int32_t y) {
    const size_t w = static_cast<size_t>(width);
    int32_t bestValue = plane[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
    int32_t best = kNoNeighbor;
    // "<=" lets the last of equally low neighbours in descent order win.
    for (const Offset& o : kDescentOrder) {
        const int32_t nx = x + o.dx;
        const int32_t ny = y + o.dy;
        if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
        const int32_t n = ny * width + nx;
        if (plane[n] <= bestValue) {
            bestValue = plane[n];
            best = n;
        }
    }
    return best;
}

int32_t DirectionCode(int32_t x, int32_t y, int32_t nx, int32_t ny) {
    return kCodeOfOffset[ny - y + 1][nx - x + 1];
}

void NeighborFromCode(int32_t x, int32_t y, int32_t code, int32_t* nx, int32_t* ny) {
    const Offset& o = kDescentOrder[-code];
    *nx = x + o.dx;
    *ny = y + o.dy;
}

int FloodBasins(const uint8_t* plane, int32_t* labels, int32_t width, int32_t height,
                float percent) {
    const int32_t chunk = StackChunk(width, height, percent);
    Stacks stacks;
    if (CreateStacks(&stacks, chunk) == -1) return -1;
    Flooder flooder(plane, labels, width, height, chunk, &stacks);
    const int basins = flooder.Run();
    ReleaseStacks(&stacks);
    return basins;
}
