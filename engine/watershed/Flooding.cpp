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

// Index into kDescentOrder of the pixel's strictly lower steepest neighbour, or -1.
int32_t DescentDirection(const uint8_t* plane, int32_t width, int32_t height, int32_t x,
                         int32_t y) {
    const int32_t d = SteepestNeighbor(plane, width, height, x, y);
    if (d == kNoNeighbor) return -1;
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    if (plane[d] >= plane[i]) return -1;
    const int32_t dx = d % width - x;
    const int32_t dy = d / width - y;
    return -kCodeOfOffset[dy + 1][dx + 1];
}

class Flooder {
public:
    Flooder(const uint8_t* plane, int32_t* labels, int32_t width, int32_t height,
            int32_t chunk, Stacks* stacks)
        : plane_(plane), labels_(labels), width_(width), height_(height), chunk_(chunk),
          s_(stacks) {}

    // Returns the basin count, or -1 when a stack cannot grow.
    int Run() {
        const int32_t pixels = width_ * height_;
        for (int32_t i = 0; i < pixels; ++i) {
            if (labels_[i] != LABEL_UNSEEN) continue;
            if (LookAround(i) == -1) return -1;
            if (s_->pending.count == 0) {
                LabelLonePixel(i);
                continue;
            }
            if (CollectPlateau(plane_[i]) == -1) return -1;
            if (s_->arrowed.count == 0) {
                while (s_->flat.count > 0) labels_[PopInt(&s_->flat)] = next_;
                ++next_;
            } else if (s_->flat.count > 0) {
                if (DrainFlat() == -1) return -1;
            }
            s_->pending.count = 0;
            s_->arrowed.count = 0;
            s_->flat.count = 0;
        }
        return next_ - 1;
    }

private:
    bool Inside(int32_t x, int32_t y) const {
        return x >= 0 && x < width_ && y >= 0 && y < height_;
    }

    int Push(IntList* stack, int32_t p) { return PushInt(stack, chunk_, p); }

    // Seeds the plateau stack with i and its neighbours of the same value, if it has any.
    int LookAround(int32_t i) {
        const int32_t x = i % width_;
        const int32_t y = i / width_;
        const uint8_t v = plane_[i];
        for (const Offset& o : kScanOrder) {
            if (!Inside(x + o.dx, y + o.dy)) continue;
            const int32_t n = i + o.dy * width_ + o.dx;
            if (plane_[n] != v) continue;
            if (s_->pending.count == 0) {
                labels_[i] = LABEL_PENDING;
                if (Push(&s_->pending, i) == -1) return -1;
            }
            labels_[n] = LABEL_PENDING;
            if (Push(&s_->pending, n) == -1) return -1;
        }
        return 0;
    }

    void LabelLonePixel(int32_t i) {
        const int32_t j = DescentDirection(plane_, width_, height_, i % width_, i / width_);
        labels_[i] = j >= 0 ? -j : next_++;
    }

    // Collects the plateau of value v depth-first and sorts its pixels into those with a
    // lower neighbour (given their arrow now) and flat ones.
    int CollectPlateau(uint8_t v) {
        while (s_->pending.count > 0) {
            const int32_t p = PopInt(&s_->pending);
            const int32_t x = p % width_;
            const int32_t y = p / width_;
            for (const Offset& o : kScanOrder) {
                if (!Inside(x + o.dx, y + o.dy)) continue;
                const int32_t n = p + o.dy * width_ + o.dx;
                if (plane_[n] != v || labels_[n] != LABEL_UNSEEN) continue;
                labels_[n] = LABEL_PENDING;
                if (Push(&s_->pending, n) == -1) return -1;
            }
            const int32_t j = DescentDirection(plane_, width_, height_, x, y);
            if (j >= 0) {
                labels_[p] = -j;
                if (Push(&s_->arrowed, p) == -1) return -1;
            } else if (Push(&s_->flat, p) == -1) {
                return -1;
            }
        }
        return 0;
    }

    // Depth-first from the pixel that got its arrow last: each flat pixel points back to
    // the plateau pixel that reached it.
    int DrainFlat() {
        while (s_->arrowed.count > 0) {
            const int32_t p = PopInt(&s_->arrowed);
            const int32_t x = p % width_;
            const int32_t y = p / width_;
            for (const Offset& o : kScanOrder) {
                if (!Inside(x + o.dx, y + o.dy)) continue;
                const int32_t n = p + o.dy * width_ + o.dx;
                if (plane_[n] != plane_[p] || labels_[n] != LABEL_PENDING) continue;
                labels_[n] = kCodeOfOffset[1 - o.dy][1 - o.dx];
                if (Push(&s_->arrowed, n) == -1) return -1;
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
