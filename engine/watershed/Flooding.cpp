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

// One cache line or more each: the two halves push and pop on theirs all the time.
struct alignas(64) Stacks {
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
// The plateaus that cross between the two halves are flooded again once both halves are
// done, and their pixels may carry kReached from the halves already: that second flooding
// marks what it has collected with kRedone.
constexpr uint32_t kReached = 1u << 13;
constexpr uint32_t kWaiting = 1u << 14;
constexpr uint32_t kRedone = 1u << 15;

// Scan neighbours in the row above and in the row below.
constexpr uint32_t kUpperNeighbours = 0x07u;
constexpr uint32_t kLowerNeighbours = 0xE0u;

// What all the flooders of one plane share.
struct Plane {
    const uint8_t* values;
    NeighbourSummary* summary;
    int32_t* labels;
    int32_t width;
    int32_t height;
    uint8_t lowest;  // the plane's lowest value
    int32_t chunk;   // growth step of the stacks
    const RunControl* control;
};

// Floods the plateaus of the rows [beginRow, endRow) that lie within them. A plateau that
// goes on beyond them is collected only as far as their edge, so that none of its pixels
// starts another walk: a lowest one is numbered there (the numbers its parts get in each
// band are joined afterwards), any other is left for a flooding of the whole plane. Basins are
// numbered from 1 in the order of their first pixels. The whole plane's flooder (all rows, kRedone)
// gives a plateau the arrows and number of the plain flooding: how a plateau is collected and
// drained depends on its own pixels alone.
class alignas(64) Flooder {
public:
    Flooder(const Plane& plane, int32_t beginRow, int32_t endRow, uint32_t reached, Stacks* stacks)
        : control_(plane.control),
          plane_(plane.values),
          summary_(plane.summary),
          labels_(plane.labels),
          width_(plane.width),
          beginRow_(beginRow),
          endRow_(endRow),
          // Above the first row of the band and below its last, neighbours are another
          // band's, unless the band begins or ends the plane.
          upperEdge_(beginRow > 0 ? (beginRow + 1) * plane.width : 0),
          lowerEdge_(endRow < plane.height ? (endRow - 1) * plane.width
                                           : plane.width * plane.height),
          chunk_(plane.chunk),
          reached_(reached),
          lowest_(plane.lowest),
          s_(stacks) {
        for (int k = 0; k < 8; ++k) step_[k] = kScanOrder[k].dy * plane.width + kScanOrder[k].dx;
    }

    // Floods the band; its plateaus that cross its edges, but for the lowest ones, are
    // listed in `crossings`, when given, by the first pixel met of them and the minima
    // numbered before it (two entries each). Returns 0, or -1 when a stack cannot grow or the run
    // was cancelled.
    int Run(IntList* crossings) {
        const int32_t end = endRow_ * width_;
        for (int32_t i = beginRow_ * width_; i < end; ++i) {
            // The scan of a large image is long enough to look at the cancel request now and
            // then; its cost is nil.
            if ((i & kCancelLookMask) == 0 && CancelRequested(control_)) return -1;
            const uint32_t summary = summary_[i];
            if ((summary & kEqualMask) == 0) {
                // Never part of a plateau, so no walk looks at it: an arrow, or a minimum.
                const int32_t j = DescentOf(summary);
                labels_[i] = j >= 0 ? -j : next_++;
                continue;
            }
            if ((summary & reached_) != 0) continue;
            const int32_t minimaBefore = next_ - 1;
            if (Flood(i, summary) == -1) return -1;
            if (crossing_ && crossings != nullptr &&
                (Push(crossings, chunk_, i) == -1 || Push(crossings, chunk_, minimaBefore) == -1))
                return -1;
        }
        return 0;
    }

    // Floods the plateau of `seed` (not yet reached, not of the lowest value) and numbers it
    // `number` if it is a minimum; whether it is one, or -1.
    int FloodNumbered(int32_t seed, int32_t number) {
        next_ = number;
        crossing_ = false;
        if (Visit(seed, summary_[seed]) == -1) return -1;
        return next_ != number ? 1 : 0;
    }

    int32_t Minima() const { return next_ - 1; }
    bool Reached(int32_t p) const { return (summary_[p] & reached_) != 0; }

private:
    static constexpr int32_t kCancelLookMask = (1 << 20) - 1;

    // A lowest plateau is numbered even where it crosses the band's edge: each band's
    // numbers of one such plateau are joined once both are done.
    int Flood(int32_t seed, uint32_t summary) {
        crossing_ = false;
        if (plane_[seed] != lowest_) return Visit(seed, summary);
        if (FillLowestPlateau(seed, next_) == -1) return -1;
        ++next_;
        return 0;
    }

    // The neighbours of p of its own value within the band; notes a plateau that goes on
    // beyond it.
    uint32_t EqualInBand(int32_t p, uint32_t summary) {
        const uint32_t outward =
            (p < upperEdge_ ? kUpperNeighbours : 0u) | (p >= lowerEdge_ ? kLowerNeighbours : 0u);
        const uint32_t equal = summary & kEqualMask;
        crossing_ |= (equal & outward) != 0;
        return equal & ~outward;
    }

    // Bit k set when candidate scan neighbour k has summary & mark == want. Pixels inside
    // the band and off the frame read all eight summaries; the others read only their
    // candidates' and their own instead, so neither off-image neighbours nor another
    // band's are read. No branch depends on the marks.
    uint32_t MarkMask(int32_t p, uint32_t summary, uint32_t candidates, uint32_t mark,
                      uint32_t want) const {
        uint32_t mask = 0;
        if ((summary & kInnerBit) != 0 && p >= upperEdge_ && p < lowerEdge_) {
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
        const uint32_t reached = reached_;
        auto open = [this, reached](int32_t q) {
            return plane_[q] == lowest_ && (summary_[q] & reached) == 0;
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
                summary_[q] |= reached;
                labels_[q] = number;
            }
            // One seed for each run of the rows above and below that touches the span,
            // diagonally included.
            const int32_t from = left > rowBegin ? left - 1 : left;
            const int32_t to = right < rowLast ? right + 1 : right;
            for (const int32_t dy : {-1, 1}) {
                if (y + dy < beginRow_ || y + dy >= endRow_) continue;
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
        summary_[i] = static_cast<NeighbourSummary>(summary | reached_);
        if (Push(&s_->pending, chunk_, i) == -1) return -1;
        for (uint32_t equal = EqualInBand(i, summary); equal != 0; equal &= equal - 1) {
            const int32_t q = i + step_[LowestBit(equal)];
            summary_[q] |= reached_;
            if (Push(&s_->pending, chunk_, q) == -1) return -1;
        }
        flat_ = 0;
        if (CollectPlateau() == -1) return -1;
        // The flat pixels hold the plateau's number already: a minimum keeps it, and the
        // draining gives every flat pixel of any other plateau its arrow. A plateau that
        // crosses the band's edge is left as collected.
        int status = 0;
        if (!crossing_ && s_->arrowed.count == 0) {
            ++next_;
        } else if (!crossing_ && flat_ > 0) {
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
            uint32_t unseen = MarkMask(p, summary, EqualInBand(p, summary), reached_, 0);
            for (; unseen != 0; unseen &= unseen - 1) {
                const int32_t q = p + step_[LowestBit(unseen)];
                summary_[q] |= reached_;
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
    // a waiting one is a flat pixel of this plateau not yet drained. A plateau that is
    // drained lies within the band, and so do its neighbours of its own value.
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
    int32_t beginRow_;
    int32_t endRow_;
    int32_t upperEdge_;  // pixels before it have their upper neighbours in another band
    int32_t lowerEdge_;  // pixels from it on have their lower neighbours in another band
    int32_t chunk_;
    uint32_t reached_;  // the mark of a collected pixel
    uint8_t lowest_;
    Stacks* s_;
    int32_t next_ = 1;
    bool crossing_ = false;  // the plateau being flooded goes on beyond the band
    int32_t flat_ = 0;       // flat pixels of the plateau being flooded
    int32_t step_[8];        // index step to each scan neighbour
};

// The row the lower half begins at: of the rows near the middle, the one that the fewest
// pairs of neighbours of one value straddle, the lowest value aside, since the plateaus
// that cross between the halves are flooded a second time.
int32_t SplitRow(const Plane& plane, int32_t middle) {
    constexpr int32_t kReach = 64;
    const int32_t width = plane.width;
    const int32_t reach = std::min(kReach, plane.height / 8);
    int32_t best = middle;
    int64_t fewest = INT64_MAX;
    for (int32_t d = 0; d <= 2 * reach && fewest > 0; ++d) {
        // middle, middle + 1, middle - 1, ...: of rows as good, the nearest to the middle.
        const int32_t row = middle + (d % 2 == 1 ? (d + 1) / 2 : -(d / 2));
        const size_t above = static_cast<size_t>(row - 1) * static_cast<size_t>(width);
        int64_t pairs = 0;
        for (int32_t x = 0; x < width; ++x) {
            if (plane.values[above + x] == plane.lowest) continue;
            pairs += __builtin_popcount(plane.summary[above + x] & kLowerNeighbours);
        }
        if (pairs < fewest) {
            fewest = pairs;
            best = row;
        }
    }
    return best;
}

// Root of a basin among those joined; every entry's parent is no higher than itself.
int32_t RootOf(int32_t* parent, int32_t n) {
    while (parent[n] != n) {
        parent[n] = parent[parent[n]];
        n = parent[n];
    }
    return n;
}

// The halves' numbers of each lowest plateau that crosses between them, joined: entry n of
// `joined` (upper numbers 1..upperMinima, then the lower ones after them) leads to the
// first entry of its plateau.
void JoinLowestAcross(const Plane& plane, int32_t split, int32_t upperMinima, int32_t* joined) {
    const int32_t width = plane.width;
    for (int32_t x = 0; x < width; ++x) {
        const int32_t p = split - width + x;
        if (plane.values[p] != plane.lowest) continue;
        const int32_t first = split + (x > 0 ? x - 1 : x);
        const int32_t last = split + (x < width - 1 ? x + 1 : x);
        for (int32_t q = first; q <= last; ++q) {
            if (plane.values[q] != plane.lowest) continue;
            const int32_t a = RootOf(joined, plane.labels[p]);
            const int32_t b = RootOf(joined, upperMinima + plane.labels[q]);
            if (a < b) joined[b] = a;
            if (b < a) joined[a] = b;
        }
    }
}

// The plain flooding's labels, with each half of the rows flooded on a thread of its own.
// Then the plateaus that cross between the halves: the lowest ones, numbered in both, have
// their numbers joined, and the others are flooded again over the whole plane, in the
// order of their first pixels. Every basin is then renumbered into the order of its first
// pixel, as the plain scan numbers them. Returns the basin count, or -1.
int FloodInHalves(const Plane& plane, Stacks* stacks, IntList* crossings) {
    const int32_t pixels = plane.width * plane.height;
    int32_t middle = SecondRowsBegin(plane.height, static_cast<size_t>(pixels), plane.control);
    if (middle <= 0 || middle >= plane.height) {
        Flooder whole(plane, 0, plane.height, kReached, &stacks[0]);
        return whole.Run(nullptr) == -1 ? -1 : whole.Minima();
    }
    middle = SplitRow(plane, middle);
    const int32_t split = middle * plane.width;
    Flooder upper(plane, 0, middle, kReached, &stacks[0]);
    Flooder lower(plane, middle, plane.height, kReached, &stacks[1]);
    int status[kParts] = {0, 0};
    ForParts(pixels, split, [&](int32_t, int32_t, int part) {
        // Only the upper half lists the crossing plateaus: each has its first pixel there.
        status[part] = part == 0 ? upper.Run(crossings) : lower.Run(nullptr);
    });
    if (status[0] == -1 || status[1] == -1) return -1;

    // The crossing plateaus flooded whole; their minima are numbered 1, 2, ... for now, and
    // the upper minima met before each are kept at the front of the list, over entries
    // already read.
    Flooder whole(plane, 0, plane.height, kRedone, &stacks[0]);
    int32_t crossingMinima = 0;
    for (int32_t k = 0; k < crossings->count; k += 2) {
        const int32_t seed = crossings->items[k];
        const int32_t before = crossings->items[k + 1];
        if (whole.Reached(seed)) continue;  // another part of a plateau flooded already
        const int minimum = whole.FloodNumbered(seed, crossingMinima + 1);
        if (minimum == -1) return -1;
        if (minimum == 1) crossings->items[crossingMinima++] = before;
    }

    const int32_t upperMinima = upper.Minima();
    const int32_t entries = upperMinima + lower.Minima() + 1;
    int32_t* number =
        static_cast<int32_t*>(AllocateLargeUnfilled(static_cast<size_t>(entries), sizeof(int32_t)));
    if (number == nullptr) return -1;
    for (int32_t n = 0; n < entries; ++n) number[n] = n;
    JoinLowestAcross(plane, split, upperMinima, number);
    // Each entry leads to an earlier one or to itself, so one step from each, in order,
    // reaches its plateau's first entry.
    for (int32_t n = 1; n < entries; ++n) number[n] = number[number[n]];
    // Final numbers in the order of first pixels: a crossing minimum comes after the upper
    // minima met before it; a joined plateau takes the number of its first entry, always an
    // upper one; the lower minima come after all of those. The entries before n hold final
    // numbers already.
    int32_t final = 0;
    int32_t passed = 0;
    bool upperMoves = false;
    auto numberCrossingsUpTo = [&](int32_t n) {
        while (passed < crossingMinima && crossings->items[passed] < n)
            crossings->items[passed++] = ++final;
    };
    for (int32_t n = 1; n < entries; ++n) {
        numberCrossingsUpTo(n <= upperMinima ? n : INT32_MAX);
        number[n] = number[n] == n ? ++final : number[number[n]];
        upperMoves = upperMoves || (n <= upperMinima && number[n] != n);
    }
    numberCrossingsUpTo(INT32_MAX);

    // The crossing plateaus' pixels (kRedone) hold their numbers among the crossing minima.
    int32_t* labels = plane.labels;
    const NeighbourSummary* summary = plane.summary;
    const int32_t* crossingNumber = crossings->items;
    auto renumber = [=](int32_t begin, int32_t end) {
        const int32_t* own = begin < split ? number : number + upperMinima;
        for (int32_t i = begin; i < end; ++i) {
            const int32_t label = labels[i];
            if (label <= 0) continue;
            labels[i] = (summary[i] & kRedone) != 0 ? crossingNumber[label - 1] : own[label];
        }
    };
    if (upperMoves || crossingMinima > 0) {
        ForParts(pixels, split, [&](int32_t begin, int32_t end, int) { renumber(begin, end); });
    } else {
        // Only the lower half moves: both threads share it.
        const int32_t rest = pixels - split;
        ForParts(rest, rest / 2,
                 [&](int32_t begin, int32_t end, int) { renumber(split + begin, split + end); });
    }
    ReleaseLarge(number);
    return final;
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
    Stacks stacks[kParts] = {};
    IntList crossings{};
    bool ready = summary != nullptr && CreateIntList(&crossings, FirstStackSize(chunk)) != -1;
    for (Stacks& s : stacks) ready = ready && CreateStacks(&s, chunk) != -1;
    int basins = -1;
    if (ready) {
        SummariseNeighbourhoods(plane, width, height, summary, control);
        const uint8_t lowest = pixels > 0 ? *std::min_element(plane, plane + pixels) : 0;
        const Plane shared{plane, summary, labels, width, height, lowest, chunk, control};
        basins = FloodInHalves(shared, stacks, &crossings);
    }
    for (Stacks& s : stacks) ReleaseStacks(&s);
    ReleaseIntList(&crossings);
    ReleaseLarge(owned);
    return basins;
}
