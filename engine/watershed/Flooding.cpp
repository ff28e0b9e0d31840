// Steepest-descent flooding: every regional minimum (a pixel or a flat area) gets a basin
// number, every other pixel an arrow to the neighbour its drop of water runs to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
#include <emmintrin.h>
#endif

#include "pyramid/GrowList.h"
#include "pyramid/LargeAlloc.h"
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
    IntList flat;     // plateau pixels without a lower neighbour
};

void ReleaseStacks(Stacks* stacks) {
    ReleaseIntList(&stacks->pending);
    ReleaseIntList(&stacks->arrowed);
    ReleaseIntList(&stacks->flat);
}

int CreateStacks(Stacks* stacks, int32_t chunk) {
    const int32_t first = FirstStackSize(chunk);
    const int a = CreateIntList(&stacks->pending, first);
    const int b = CreateIntList(&stacks->arrowed, first);
    const int c = CreateIntList(&stacks->flat, first);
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

inline int32_t LowestBit(uint32_t mask) { return __builtin_ctz(mask); }

// Descent-order index of the pixel's descent neighbour, or -1.
inline int32_t DescentOf(uint32_t summary) {
    return static_cast<int32_t>((summary >> kDescentShift) & 0xFu) - 1;
}

// Work state of the pixels of a plateau that crosses from one thread's rows into the
// other's: left for the caller to flood alone once both threads are done.
constexpr int32_t LABEL_DEFERRED = -10;

// The rows a flooder scans and what it may read beyond them. A flooder of the whole map
// has no split; one of two threads owns [begin, end) and must neither read nor write the
// other thread's labels: from its row along the split (splitBegin to splitEnd), the
// neighbours in `otherSide` belong to the other thread.
struct Share {
    int32_t begin = 0;
    int32_t end = 0;
    int32_t splitBegin = 0;
    int32_t splitEnd = 0;
    uint32_t otherSide = 0;
    int32_t firstNumber = 1;        // the number of the share's first basin
    int32_t unseen = LABEL_UNSEEN;  // the label of the pixels still to be visited
};

class Flooder {
public:
    Flooder(const NeighbourSummary* summary, int32_t* labels, int32_t width, int32_t chunk,
            Stacks* stacks, const RunControl* control, const Share& share, IntList* seeds)
        : control_(control),
          summary_(summary),
          labels_(labels),
          width_(width),
          chunk_(chunk),
          s_(stacks),
          share_(share),
          seeds_(seeds),
          next_(share.firstNumber) {
        for (int k = 0; k < 8; ++k) step_[k] = kScanOrder[k].dy * width + kScanOrder[k].dx;
    }

    // Returns the basin count, or -1 when a stack cannot grow or the run was cancelled.
    int Run() {
        for (int32_t i = share_.begin; i < share_.end; ++i) {
            // The scan of a large image is long enough to look at the cancel request now and
            // then; its cost is nil.
            if ((i & kCancelLookMask) == 0 && CancelRequested(control_)) return -1;
            if (labels_[i] != share_.unseen) continue;
            if (Visit(i) == -1) return -1;
        }
        return next_ - share_.firstNumber;
    }

    // The first and last pixels left for later (first > last when there are none).
    int32_t FirstDeferred() const { return firstDeferred_; }
    int32_t LastDeferred() const { return lastDeferred_; }

private:
    static constexpr int32_t kCancelLookMask = (1 << 20) - 1;

    bool AtSplit(int32_t p) const { return p >= share_.splitBegin && p < share_.splitEnd; }

    // The equal neighbours of p that this flooder may visit; *crosses is set when one of
    // them is the other thread's.
    uint32_t EqualNeighbours(int32_t p, uint32_t summary, bool* crosses) const {
        const uint32_t equal = summary & kEqualMask;
        if (!AtSplit(p)) return equal;
        if ((equal & share_.otherSide) != 0) *crosses = true;
        return equal & ~share_.otherSide;
    }

    // Bit k set when candidate scan neighbour k holds `label`. Inner pixels read all eight
    // labels; on the frame non-candidates read the pixel's own label instead, so off-image
    // neighbours are never read. Along the split only the candidates are read, so the other
    // thread's labels never are. No branch depends on the labels.
    uint32_t LabelMask(int32_t p, uint32_t summary, uint32_t candidates, int32_t label) const {
        uint32_t mask = 0;
        if ((summary & kInnerBit) != 0 && !AtSplit(p)) {
#if defined(__SSE2__) && !defined(ORLIMO_NO_SIMD)
            const __m128i want = _mm_set1_epi32(label);
            const int32_t* l = labels_ + p;
            auto lanes = [&](const int32_t* from) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
                return static_cast<uint32_t>(
                    _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, want))));
            };
            // Four labels per row, all within the map around an inner pixel.
            const uint32_t above = lanes(l - width_ - 1);  // NW, N, NE, -
            const uint32_t at = lanes(l - 1);              // W, self, E, -
            const uint32_t below = lanes(l + width_ - 2);  // -, SW, S, SE
            mask = (above & 7u) | (at & 1u) << 3 | (at & 4u) << 2 | (below >> 1) << 5;
#else
            for (int32_t k = 0; k < 8; ++k) {
                mask |= static_cast<uint32_t>(labels_[p + step_[k]] == label) << k;
            }
#endif
            return mask & candidates;
        }
        for (int32_t k = 0; k < 8; ++k) {
            const uint32_t candidate = (candidates >> k) & 1u;
            const int32_t at = p + (step_[k] & -static_cast<int32_t>(candidate));
            mask |= (candidate & static_cast<uint32_t>(labels_[at] == label)) << k;
        }
        return mask;
    }

    int NewBasin(int32_t seed) {
        if (seeds_ != nullptr && Push(seeds_, chunk_, seed) == -1) return -1;
        return next_++;
    }

    int Visit(int32_t i) {
        const uint32_t summary = summary_[i];
        bool crosses = false;
        uint32_t equal = EqualNeighbours(i, summary, &crosses);
        if ((summary & kEqualMask) == 0) {
            // No neighbour of its own value: an arrow, or a single-pixel minimum.
            const int32_t j = DescentOf(summary);
            if (j >= 0) {
                labels_[i] = -j;
                return 0;
            }
            const int basin = NewBasin(i);
            if (basin == -1) return -1;
            labels_[i] = basin;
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
        if (CollectPlateau(&crosses) == -1) return -1;
        int status = 0;
        if (crosses) {
            Defer(&s_->arrowed);
            Defer(&s_->flat);
        } else if (s_->arrowed.count == 0) {
            const int basin = NewBasin(i);
            if (basin == -1) return -1;
            while (s_->flat.count > 0) labels_[Pop(&s_->flat)] = basin;
        } else if (s_->flat.count > 0) {
            status = DrainFlat();
        }
        s_->pending.count = 0;
        s_->arrowed.count = 0;
        s_->flat.count = 0;
        return status;
    }

    // The part of a plateau found in this share is left whole for later.
    void Defer(IntList* pixels) {
        for (int32_t k = 0; k < pixels->count; ++k) {
            const int32_t p = pixels->items[k];
            labels_[p] = LABEL_DEFERRED;
            if (p < firstDeferred_) firstDeferred_ = p;
            if (p > lastDeferred_) lastDeferred_ = p;
        }
    }

    // Collects the plateau depth-first and sorts its pixels into those with a lower
    // neighbour (given their arrow now) and flat ones.
    int CollectPlateau(bool* crosses) {
        while (s_->pending.count > 0) {
            const int32_t p = Pop(&s_->pending);
            const uint32_t summary = summary_[p];
            const uint32_t equal = EqualNeighbours(p, summary, crosses);
            uint32_t unseen = LabelMask(p, summary, equal, share_.unseen);
            for (; unseen != 0; unseen &= unseen - 1) {
                const int32_t q = p + step_[LowestBit(unseen)];
                labels_[q] = LABEL_PENDING;
                if (Push(&s_->pending, chunk_, q) == -1) return -1;
            }
            const int32_t j = DescentOf(summary);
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
    // the plateau pixel that reached it. Only this plateau has pending pixels in the
    // share, so a pending neighbour always has the same value.
    int DrainFlat() {
        while (s_->arrowed.count > 0) {
            const int32_t p = Pop(&s_->arrowed);
            const uint32_t summary = summary_[p];
            uint32_t pending = LabelMask(p, summary, summary & kEqualMask, LABEL_PENDING);
            for (; pending != 0; pending &= pending - 1) {
                const int32_t k = LowestBit(pending);
                const int32_t q = p + step_[k];
                labels_[q] = kCodeOfScan[7 - k];
                if (Push(&s_->arrowed, chunk_, q) == -1) return -1;
            }
        }
        return 0;
    }

    const RunControl* control_;
    const NeighbourSummary* summary_;
    int32_t* labels_;
    int32_t width_;
    int32_t chunk_;
    Stacks* s_;
    Share share_;
    IntList* seeds_;  // each basin's first pixel, when numbers are to be merged
    int32_t next_;
    int32_t firstDeferred_ = INT32_MAX;
    int32_t lastDeferred_ = -1;
    int32_t step_[8];  // index step to each scan neighbour
};

// A pixel with a lower neighbour but none of its own value is never part of a plateau,
// so no other pixel's processing looks at it: its arrow can be set before the scan, in one
// sweep without branches, which also marks every other pixel unseen. Single-pixel minima
// wait for the scan, which numbers them. Pixels are settled each on its own, so the sweep
// is shared between two threads.
void PlaceLoneArrows(const NeighbourSummary* summary, int32_t* labels, int32_t pixels) {
    ForRanges(pixels, [&](int32_t begin, int32_t end, int) {
        for (int32_t i = begin; i < end; ++i) {
            const uint32_t s = summary[i];
            const int32_t j = DescentOf(s);
            const bool lone = (s & kEqualMask) == 0 && j >= 0;
            labels[i] = lone ? -j : LABEL_UNSEEN;
        }
    });
}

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

namespace {

// Numbers the basins of two shares and of the deferred plateaus in the order of their first
// pixels, as one flooder of the whole map numbers them, and puts the numbers in place of
// the shares' own: a basin of share 0 was numbered from 1, of share 1 from `middle` + 1
// and a deferred one from `pixels` + 1, each in scan order. Returns the count, or -1.
int MergeNumbers(int32_t* labels, int32_t pixels, int32_t middle, const IntList seeds[3]) {
    const int32_t counts[3] = {seeds[0].count, seeds[1].count, seeds[2].count};
    const int64_t total = static_cast<int64_t>(counts[0]) + counts[1] + counts[2];
    int32_t* numbers = static_cast<int32_t*>(
        std::malloc(static_cast<size_t>(total > 0 ? total : 1) * sizeof(int32_t)));
    if (numbers == nullptr) return -1;
    const int32_t offset[3] = {0, counts[0], counts[0] + counts[1]};
    int32_t at[3] = {0, 0, 0};
    for (int32_t number = 1; number <= total; ++number) {
        int best = -1;
        for (int k = 0; k < 3; ++k) {
            if (at[k] == counts[k]) continue;
            if (best == -1 || seeds[k].items[at[k]] < seeds[best].items[at[best]]) best = k;
        }
        numbers[offset[best] + at[best]++] = number;
    }
    ForRanges(pixels, [&](int32_t begin, int32_t end, int) {
        for (int32_t i = begin; i < end; ++i) {
            const int32_t v = labels[i];
            if (v < 1) continue;
            if (v <= middle) {
                labels[i] = numbers[v - 1];
            } else if (v <= pixels) {
                labels[i] = numbers[offset[1] + (v - middle - 1)];
            } else {
                labels[i] = numbers[offset[2] + (v - pixels - 1)];
            }
        }
    });
    std::free(numbers);
    return static_cast<int>(total);
}

// Two threads flood the rows above and below the middle, each its own share; the plateaus
// that cross the middle are then flooded by the caller alone, in scan order. A plateau is
// flooded the same way whenever it is reached, since its pixels are its own: only the
// numbers of the basins depend on the order, and they are put in scan order last.
int FloodInTwo(const NeighbourSummary* summary, int32_t* labels, int32_t width, int32_t height,
               int32_t splitRow, int32_t chunk, const RunControl* control) {
    const int32_t pixels = width * height;
    const int32_t middle = splitRow * width;
    constexpr uint32_t kBelow = 0xE0u;  // SW, S, SE
    constexpr uint32_t kAbove = 0x07u;  // NW, N, NE
    const Share shares[kParts] = {
        {0, middle, middle - width, middle, kBelow, 1, LABEL_UNSEEN},
        {middle, pixels, middle, middle + width, kAbove, middle + 1, LABEL_UNSEEN}};
    Stacks stacks[kParts];
    IntList seeds[3];
    bool made = true;
    for (Stacks& s : stacks) made = CreateStacks(&s, chunk) == 0 && made;
    for (IntList& list : seeds) made = CreateIntList(&list, FirstStackSize(chunk)) == 0 && made;
    int basins = -1;
    if (made) {
        int counts[kParts] = {-1, -1};
        int32_t firstDeferred = INT32_MAX;
        int32_t lastDeferred = -1;
        int32_t deferred[kParts][2];
        ForParts(kParts, 1, [&](int32_t part, int32_t, int) {
            Flooder flooder(summary, labels, width, chunk, &stacks[part], control, shares[part],
                            &seeds[part]);
            counts[part] = flooder.Run();
            deferred[part][0] = flooder.FirstDeferred();
            deferred[part][1] = flooder.LastDeferred();
        });
        if (counts[0] != -1 && counts[1] != -1) {
            for (const auto& range : deferred) {
                if (range[0] < firstDeferred) firstDeferred = range[0];
                if (range[1] > lastDeferred) lastDeferred = range[1];
            }
            int later = 0;
            if (lastDeferred >= firstDeferred) {
                const Share rest{firstDeferred, lastDeferred + 1, 0, 0, 0,
                                 pixels + 1,    LABEL_DEFERRED};
                Flooder flooder(summary, labels, width, chunk, &stacks[0], control, rest,
                                &seeds[2]);
                later = flooder.Run();
            }
            if (later != -1) basins = MergeNumbers(labels, pixels, middle, seeds);
        }
    }
    for (Stacks& s : stacks) ReleaseStacks(&s);
    for (IntList& list : seeds) ReleaseIntList(&list);
    return basins;
}

}  // namespace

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
    if (summary == nullptr) return -1;
    SummariseNeighbourhoods(plane, width, height, summary);
    PlaceLoneArrows(summary, labels, static_cast<int32_t>(pixels));
    // Two shares need a second thread free now, and room below INT32_MAX for the numbers
    // of three sets of basins before they are merged.
    const int32_t splitRow = SecondRowsBegin(height, pixels);
    const PartWorker* worker = ThisThreadsWorker();
    const bool two = splitRow > 0 && splitRow < height && pixels <= INT32_MAX / 2 &&
                     worker != nullptr && worker->Idle();
    int basins = -1;
    if (two) {
        basins = FloodInTwo(summary, labels, width, height, splitRow, chunk, control);
    } else {
        Stacks stacks;
        if (CreateStacks(&stacks, chunk) == 0) {
            const Share whole{0, static_cast<int32_t>(pixels), 0, 0, 0, 1, LABEL_UNSEEN};
            Flooder flooder(summary, labels, width, chunk, &stacks, control, whole, nullptr);
            basins = flooder.Run();
            ReleaseStacks(&stacks);
        }
    }
    std::free(owned);
    return basins;
}
