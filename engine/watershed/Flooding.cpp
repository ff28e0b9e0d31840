// Steepest-descent flooding: every regional minimum (a pixel or a flat area) gets a basin
// number, every other pixel an arrow to the neighbour its drop of water runs to.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
#include <emmintrin.h>
#endif

#include "pyramid/GrowList.h"
#include "LargeAlloc.h"
#include "pyramid/Parallel.h"
#include "watershed/NeighbourSummary.h"
#include "watershed/StackChunk.h"
#include "watershed/Watershed.h"

namespace {

// Code of the arrow towards (dx + 1, dy + 1); the centre is not an arrow.
constexpr int32_t kCodeOfOffset[3][3] = {
    {DIR_NW, DIR_N, DIR_NE}, {DIR_W, LABEL_UNSEEN, DIR_E}, {DIR_SW, DIR_S, DIR_SE}};

// Code of the arrow towards scan neighbour k. Scan order is symmetric: the arrow from
// neighbour k back to the pixel is entry 7 - k.
constexpr int32_t kCodeOfScan[8] = {DIR_NW, DIR_N, DIR_NE, DIR_W, DIR_E, DIR_SW, DIR_S, DIR_SE};

struct Stacks {
    IntList pending;  // plateau pixels collected but not yet classified
    IntList arrowed;  // plateau pixels with an arrow, the sources of the draining
};

void ReleaseStacks(Stacks* stacks) {
    ReleaseIntList(&stacks->pending);
    ReleaseIntList(&stacks->arrowed);
}

int CreateStacks(Stacks* stacks, int32_t chunk) {
    const int32_t first = FirstStackSize(chunk);
    const int a = CreateIntList(&stacks->pending, first);
    const int b = CreateIntList(&stacks->arrowed, first);
    if (a == -1 || b == -1) {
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

inline int32_t LowestBit(uint32_t mask) { return __builtin_ctz(mask); }

// Descent-order index of the pixel's descent neighbour, or -1.
inline int32_t DescentOf(uint32_t summary) {
    return static_cast<int32_t>((summary >> kDescentShift) & 0xFu) - 1;
}

// The flooding's own marks, in the summaries' free high bits, so that the plateau walks read
// and write the two-byte summaries they read anyway rather than the four-byte labels:
// kReached once a plateau pixel is collected, kWaiting while a flat one waits for its arrow.
constexpr uint32_t kReached = 1u << 13;
constexpr uint32_t kWaiting = 1u << 14;

class Flooder {
public:
    Flooder(const uint8_t* plane, NeighbourSummary* summary, int32_t* labels, int32_t width,
            int32_t height, int32_t chunk, Stacks* stacks, const RunControl* control)
        : control_(control),
          plane_(plane),
          summary_(summary),
          labels_(labels),
          width_(width),
          height_(height),
          pixels_(width * height),
          chunk_(chunk),
          s_(stacks) {
        for (int k = 0; k < 8; ++k) step_[k] = kScanOrder[k].dy * width + kScanOrder[k].dx;
        lowest_ = pixels_ > 0 ? *std::min_element(plane, plane + pixels_) : 0;
    }

    // Returns the basin count, or -1 when a stack cannot grow or the run was cancelled.
    int Run() {
        PlaceLoneArrows();
        for (int32_t i = 0; i < pixels_; ++i) {
            // The scan of a large image is long enough to look at the cancel request now and
            // then; its cost is nil.
            if ((i & kCancelLookMask) == 0 && CancelRequested(control_)) return -1;
            const uint32_t summary = summary_[i];
            if ((summary & kEqualMask) == 0) {
                // A single-pixel minimum; the others have their arrow already.
                if (DescentOf(summary) < 0) labels_[i] = next_++;
                continue;
            }
            if ((summary & kReached) != 0) continue;
            const int status =
                plane_[i] == lowest_ ? FillLowestPlateau(i, next_++) : Visit(i, summary);
            if (status == -1) return -1;
        }
        return next_ - 1;
    }

private:
    static constexpr int32_t kCancelLookMask = (1 << 20) - 1;

    // A pixel with a lower neighbour but none of its own value is never part of a plateau,
    // so no other pixel's processing looks at it: its arrow can be set before the scan, in
    // one sweep without branches, which also writes in every other label's page on both
    // threads before the scan fills it. Single-pixel minima wait for the scan, which numbers
    // them. Pixels are settled each on its own, so the sweep is shared between two threads.
    void PlaceLoneArrows() {
        ForRanges(pixels_, [this](int32_t begin, int32_t end, int) {
            for (int32_t i = begin; i < end; ++i) {
                const uint32_t summary = summary_[i];
                const int32_t j = DescentOf(summary);
                const bool lone = (summary & kEqualMask) == 0 && j >= 0;
                labels_[i] = lone ? -j : LABEL_UNSEEN;
            }
        });
    }

    // Bit k set when candidate scan neighbour k has summary & mark == want. Inner pixels read
    // all eight summaries; on the frame non-candidates read the pixel's own summary instead,
    // so off-image neighbours are never read. No branch depends on the marks.
    uint32_t MarkMask(int32_t p, uint32_t summary, uint32_t candidates, uint32_t mark,
                      uint32_t want) const {
        uint32_t mask = 0;
        if ((summary & kInnerBit) != 0) {
#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
            const NeighbourSummary* s = summary_ + p;
            auto four = [](const NeighbourSummary* from) {
                return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
            };
            const __m128i marks = _mm_set1_epi16(static_cast<short>(mark));
            const __m128i wanted = _mm_set1_epi16(static_cast<short>(want));
            // Four summaries per row, all within the plane around an inner pixel:
            // NW, N, NE, - | W, self, E, - in one register, -, SW, S, SE in the other.
            const __m128i upper = _mm_unpacklo_epi64(four(s - width_ - 1), four(s - 1));
            const __m128i lower = four(s + width_ - 2);
            const __m128i a = _mm_cmpeq_epi16(_mm_and_si128(upper, marks), wanted);
            const __m128i b = _mm_cmpeq_epi16(_mm_and_si128(lower, marks), wanted);
            const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
            mask = (m & 7u) | (m >> 4 & 1u) << 3 | (m >> 6 & 1u) << 4 | (m >> 9 & 7u) << 5;
#else
            for (int32_t k = 0; k < 8; ++k) {
                mask |= static_cast<uint32_t>((summary_[p + step_[k]] & mark) == want) << k;
            }
#endif
            return mask & candidates;
        }
        for (int32_t k = 0; k < 8; ++k) {
            const uint32_t candidate = (candidates >> k) & 1u;
            const int32_t at = p + (step_[k] & -static_cast<int32_t>(candidate));
            mask |= (candidate & static_cast<uint32_t>((summary_[at] & mark) == want)) << k;
        }
        return mask;
    }

    // A plateau of the plane's lowest value has no lower neighbour, so it is a minimum: its
    // pixels all get `number`, in whatever order they are met. A fill span by span reaches
    // them along the rows, where the collection's walk would jump between rows at each step.
    int FillLowestPlateau(int32_t seed, int32_t number) {
        IntList* seeds = &s_->pending;
        auto open = [this](int32_t q) {
            return plane_[q] == lowest_ && (summary_[q] & kReached) == 0;
        };
        if (Push(seeds, chunk_, seed) == -1) return -1;
        while (seeds->count > 0) {
            const int32_t p = Pop(seeds);
            if (!open(p)) continue;
            const int32_t y = p / width_;
            const int32_t rowBegin = y * width_;
            const int32_t rowLast = rowBegin + width_ - 1;
            int32_t left = p;
            int32_t right = p;
            while (left > rowBegin && open(left - 1)) --left;
            while (right < rowLast && open(right + 1)) ++right;
            for (int32_t q = left; q <= right; ++q) {
                summary_[q] |= kReached;
                labels_[q] = number;
            }
            // One seed for each run of the rows above and below that touches the span,
            // diagonally included.
            const int32_t from = left > rowBegin ? left - 1 : left;
            const int32_t to = right < rowLast ? right + 1 : right;
            for (const int32_t dy : {-1, 1}) {
                if (y + dy < 0 || y + dy >= height_) continue;
                const int32_t shift = dy * width_;
                for (int32_t q = from + shift; q <= to + shift; ++q) {
                    if (!open(q)) continue;
                    if (Push(seeds, chunk_, q) == -1) return -1;
                    while (q + 1 <= to + shift && open(q + 1)) ++q;
                }
            }
        }
        return 0;
    }

    int Visit(int32_t i, uint32_t summary) {
        // Seed the plateau with i, then its neighbours of the same value in scan order
        // (none of them can have been reached yet, or i would have been too).
        summary_[i] = static_cast<NeighbourSummary>(summary | kReached);
        if (Push(&s_->pending, chunk_, i) == -1) return -1;
        for (uint32_t equal = summary & kEqualMask; equal != 0; equal &= equal - 1) {
            const int32_t q = i + step_[LowestBit(equal)];
            summary_[q] |= kReached;
            if (Push(&s_->pending, chunk_, q) == -1) return -1;
        }
        flat_ = 0;
        if (CollectPlateau() == -1) return -1;
        // The flat pixels hold the plateau's number already: a minimum keeps it, and the
        // draining gives every flat pixel of any other plateau its arrow.
        int status = 0;
        if (s_->arrowed.count == 0) {
            ++next_;
        } else if (flat_ > 0) {
            status = DrainFlat();
        }
        s_->pending.count = 0;
        s_->arrowed.count = 0;
        return status;
    }

    // Collects the plateau depth-first and sorts its pixels into those with a lower
    // neighbour (given their arrow now) and flat ones.
    int CollectPlateau() {
        while (s_->pending.count > 0) {
            const int32_t p = Pop(&s_->pending);
            const uint32_t summary = summary_[p];
            uint32_t unseen = MarkMask(p, summary, summary & kEqualMask, kReached, 0);
            for (; unseen != 0; unseen &= unseen - 1) {
                const int32_t q = p + step_[LowestBit(unseen)];
                summary_[q] |= kReached;
                if (Push(&s_->pending, chunk_, q) == -1) return -1;
            }
            const int32_t j = DescentOf(summary);
            if (j >= 0) {
                labels_[p] = -j;
                if (Push(&s_->arrowed, chunk_, p) == -1) return -1;
            } else {
                labels_[p] = next_;
                summary_[p] = static_cast<NeighbourSummary>(summary | kWaiting);
                ++flat_;
            }
        }
        return 0;
    }

    // Depth-first from the pixel that got its arrow last: each flat pixel points back to
    // the plateau pixel that reached it. Only neighbours of the same value are looked at, so
    // a waiting one is a flat pixel of this plateau not yet drained.
    int DrainFlat() {
        while (s_->arrowed.count > 0) {
            const int32_t p = Pop(&s_->arrowed);
            const uint32_t summary = summary_[p];
            uint32_t waiting = MarkMask(p, summary, summary & kEqualMask, kWaiting, kWaiting);
            for (; waiting != 0; waiting &= waiting - 1) {
                const int32_t k = LowestBit(waiting);
                const int32_t q = p + step_[k];
                labels_[q] = kCodeOfScan[7 - k];
                summary_[q] &= static_cast<NeighbourSummary>(~kWaiting);
                if (Push(&s_->arrowed, chunk_, q) == -1) return -1;
            }
        }
        return 0;
    }

    const RunControl* control_;
    const uint8_t* plane_;
    NeighbourSummary* summary_;
    int32_t* labels_;
    int32_t width_;
    int32_t height_;
    int32_t pixels_;
    int32_t chunk_;
    Stacks* s_;
    int32_t next_ = 1;
    uint8_t lowest_ = 0;  // the plane's lowest value
    int32_t flat_ = 0;    // flat pixels of the plateau being flooded
    int32_t step_[8];     // index step to each scan neighbour
};

}  // namespace

int32_t SteepestNeighbor(const uint8_t* plane, int32_t width, int32_t height, int32_t x,
                         int32_t y) {
    const size_t w = static_cast<size_t>(width);
    int32_t bestValue = plane[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
    int32_t best = kNoNeighbor;
    // "<=" lets the last of equally low neighbours in descent order win.
    for (const NeighbourOffset& o : kDescentOrder) {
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
    const NeighbourOffset& o = kDescentOrder[-code];
    *nx = x + o.dx;
    *ny = y + o.dy;
}

int FloodBasins(const uint8_t* plane, int32_t* labels, int32_t width, int32_t height, float percent,
                const RunControl* control, NeighbourSummary* summary) {
    const int32_t chunk = StackChunk(width, height, percent);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    NeighbourSummary* owned = nullptr;
    if (summary == nullptr) {
        owned =
            static_cast<NeighbourSummary*>(AllocateLargeUnfilled(pixels, sizeof(NeighbourSummary)));
        summary = owned;
    }
    Stacks stacks;
    if (summary == nullptr || CreateStacks(&stacks, chunk) == -1) {
        ReleaseLarge(owned);
        return -1;
    }
    SummariseNeighbourhoods(plane, width, height, summary);
    Flooder flooder(plane, summary, labels, width, height, chunk, &stacks, control);
    const int basins = flooder.Run();
    ReleaseStacks(&stacks);
    ReleaseLarge(owned);
    return basins;
}
