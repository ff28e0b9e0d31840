// Level 0 over watershed basins: one vertex per basin, adjacent to every basin it touches
// (a corner is enough), with the basin's mean colour and luminance statistics.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "LargeAlloc.h"
#include "pyramid/Parallel.h"
#include "pyramid/Pyramid.h"

namespace {

// The label map is trusted to number every pixel 1..basinCount; a map that does not would
// make the scan index outside the vertex arrays, so it fails the build.
bool LabelsInRange(const int32_t* labels, int32_t pixels, int32_t basinCount,
                   const RunControl* control) {
    bool inRange[kParts] = {true, true};
    ForRanges(pixels, control, [&](int32_t begin, int32_t end, int part) {
        for (int32_t p = begin; p < end; ++p)
            if (labels[p] < 1 || labels[p] > basinCount) inRange[part] = false;
    });
    return inRange[0] && inRange[1];
}

float RegionDeviation(int64_t sumY, double sumY2, int32_t area) {
    const float a = static_cast<float>(area);
    const double mean = static_cast<double>(sumY) / a;
    const double variance = sumY2 / a - mean * mean;
    // Mean of squares minus square of the mean can round below zero for a near-uniform
    // region (and does when the float area rounds below the true one).
    if (!(variance > 0.0)) return 0.0f;
    return static_cast<float>(std::sqrt(variance));
}

// Every sum is of whole numbers and stays below 2^53, so the double sums are exact and the
// pixels can be added in any order: two halves of the image are summed apart, then added.
struct BasinSums {
    int64_t sumY;
    double sumY2;
    double sumCb;
    int64_t sumCr;  // 64-bit: a basin of more than about 8.9 million pixels overflows 32
    int32_t area;
};

// Sums over each basin's pixels; the colour is their truncated mean. Returns -1 when memory
// runs out or control's cancel request stopped it.
int SumBasins(const Pyramid* pyramid, const int32_t* base, RegionLevel* level,
              const RunControl* control) {
    const int32_t count = level->count;
    const size_t entries = count > 0 ? static_cast<size_t>(count) : 1;
    BasinSums* sums = static_cast<BasinSums*>(std::calloc(kParts * entries, sizeof(BasinSums)));
    if (sums == nullptr) return -1;
    ForRanges(pyramid->pixelCount, control, [&](int32_t begin, int32_t end, int part) {
        BasinSums* partSums = sums + static_cast<size_t>(part) * entries;
        ForSpans(begin, end, control, [&](int32_t from, int32_t to) {
            for (int32_t p = from; p < to; ++p) {
                BasinSums& s = partSums[base[p]];
                const uint8_t lum = pyramid->luminance[p];
                s.sumY += lum;
                s.sumCb += pyramid->chroma_b[p];
                s.sumCr += pyramid->chroma_r[p];
                s.sumY2 += static_cast<double>(lum) * lum;
                ++s.area;
            }
        });
    });
    if (CancelRequested(control)) {
        std::free(sums);
        return -1;
    }
    int result = 0;
    for (int32_t k = 0; k < count; ++k) {
        const BasinSums& a = sums[k];
        const BasinSums& b = sums[entries + static_cast<size_t>(k)];
        level->sumY[k] = a.sumY + b.sumY;
        level->sumY2[k] = a.sumY2 + b.sumY2;
        level->area[k] = a.area + b.area;
        const double sumCb = a.sumCb + b.sumCb;
        const int64_t sumCr = a.sumCr + b.sumCr;
        const int32_t area = level->area[k];
        if (area <= 0) {  // a basin number no pixel carries
            result = -1;
            break;
        }
        level->y[k] = static_cast<uint8_t>(level->sumY[k] / area);
        level->cb[k] = static_cast<uint8_t>(static_cast<int32_t>(sumCb / area));
        level->cr[k] = static_cast<uint8_t>(sumCr / area);
        level->deviation[k] = RegionDeviation(level->sumY[k], level->sumY2[k], area);
        level->threshold[k] = 0;
        level->flags[k] = 0;
        level->parent[k] = k;
    }
    std::free(sums);
    return result;
}

// Pairs of touching basins, each once, in the order a raster scan first meets them: an open
// hash set of the pairs met so far, and the pairs in meeting order. Each half of the image
// has its own, written at every pixel, so each has a cache line of its own.
class alignas(64) BasinPairs {
public:
    // Returns false when memory runs out.
    bool Meet(int32_t v, int32_t w) {
        const uint64_t key = uint64_t(uint32_t(v)) << 32 | uint32_t(w);
        if (key == last_) return true;  // a boundary meets the same pair pixel after pixel
        last_ = key;
        if ((count_ + 1) * 2 > slots_.size() && !Rehash()) return false;
        size_t i = Hash(key);
        while (slots_[i] != kEmpty) {
            if (slots_[i] == key) return true;
            i = (i + 1) & (slots_.size() - 1);
        }
        slots_[i] = key;
        ++count_;
        if (!met_.Grow(count_)) return false;
        met_.data[count_ - 1] = key;
        return true;
    }
    size_t Count() const { return count_; }
    uint64_t At(size_t i) const { return met_.data[i]; }
    bool Contains(uint64_t key) const {
        if (slots_.empty()) return false;
        for (size_t i = Hash(key); slots_[i] != kEmpty; i = (i + 1) & (slots_.size() - 1))
            if (slots_[i] == key) return true;
        return false;
    }

private:
    static constexpr uint64_t kEmpty = ~uint64_t{0};  // no pair of basin numbers is this
    size_t Hash(uint64_t key) const {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 17) & (slots_.size() - 1);
    }
    bool Rehash() {
        std::vector<uint64_t> old;
        old.swap(slots_);
        try {
            slots_.assign(old.empty() ? 4096 : old.size() * 2, kEmpty);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (uint64_t key : old) {
            if (key == kEmpty) continue;
            size_t i = Hash(key);
            while (slots_[i] != kEmpty) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = key;
        }
        return true;
    }

    std::vector<uint64_t> slots_;
    Scratch<uint64_t> met_;
    size_t count_ = 0;
    uint64_t last_ = kEmpty;
};

// The pairs met by a raster scan of rows [begin, end), in meeting order; false when memory
// runs out or control's cancel request stopped it.
bool MeetPairs(const Pyramid* pyramid, const int32_t* base, int32_t begin, int32_t end,
               BasinPairs* met, const RunControl* control) {
    BasinPairs& pairs = *met;
    const int32_t width = pyramid->width;
    const int32_t height = pyramid->height;
    int32_t offset[kNeighbourCount];
    for (int d = 0; d < kNeighbourCount; ++d) offset[d] = kNeighbourDy[d] * width + kNeighbourDx[d];
    const int32_t rowsPerLook = width > 0 && width < kCancelLookSpan ? kCancelLookSpan / width : 1;
    for (int32_t y = begin; y < end; ++y) {
        if ((y - begin) % rowsPerLook == 0 && CancelRequested(control)) return false;
        const bool innerRow = y > 0 && y + 1 < height;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t p = y * width + x;
            const int32_t v = base[p];
            if (innerRow && x > 0 && x + 1 < width) {
                // Inside the image most pixels lie within their basin: one look at the
                // eight, and the fixed order only where some differ.
                const int32_t* at = base + p;
                unsigned differs = 0;
                for (int d = 0; d < kNeighbourCount; ++d) differs |= at[offset[d]] != v;
                if (!differs) continue;
                for (int d = 0; d < kNeighbourCount; ++d) {
                    const int32_t w = at[offset[d]];
                    if (w != v && !pairs.Meet(v, w)) return false;
                }
                continue;
            }
            for (int d = 0; d < kNeighbourCount; ++d) {
                const int32_t nx = x + kNeighbourDx[d];
                const int32_t ny = y + kNeighbourDy[d];
                if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
                const int32_t w = base[ny * width + nx];
                if (w != v && !pairs.Meet(v, w)) return false;
            }
        }
    }
    return true;
}

// Neighbour lists in the order of a raster scan's first meetings: a basin's list holds the
// basins its pixels meet, in the order its pixels (in raster order) and their surroundings
// (in the fixed order) first meet them. The upper and lower halves of the image are
// scanned apart; the whole scan meets the upper half's pairs first, in their order, then
// the lower half's that the upper half did not meet, in theirs.
int ConnectBasins(const Pyramid* pyramid, const int32_t* base, RegionArrays* arrays,
                  RegionLevel* level, const RunControl* control) {
    const int32_t count = level->count;
    const int32_t height = pyramid->height;
    BasinPairs pairs[kParts];
    bool met[kParts] = {true, true};
    const size_t pixels = static_cast<size_t>(pyramid->pixelCount);
    const int32_t middle = SecondRowsBegin(height, pixels, control);
    ForParts(height, middle, [&](int32_t begin, int32_t end, int part) {
        met[part] = MeetPairs(pyramid, base, begin, end, &pairs[part], control);
    });
    if (!met[0] || !met[1]) return -1;
    auto forEachPair = [&pairs](auto&& f) {
        for (size_t i = 0; i < pairs[0].Count(); ++i) f(pairs[0].At(i));
        for (size_t i = 0; i < pairs[1].Count(); ++i)
            if (!pairs[0].Contains(pairs[1].At(i))) f(pairs[1].At(i));
    };
    // Grouped by basin, each group in meeting order.
    size_t listed = 0;
    forEachPair([&listed](uint64_t) { ++listed; });
    if (!arrays->neighbours.Fit(listed) || !arrays->active.Fit(listed)) return -1;
    uint32_t* first = level->first;
    for (int32_t k = 0; k <= count; ++k) first[k] = 0;
    forEachPair([first](uint64_t pair) { ++first[(pair >> 32) + 1]; });
    for (int32_t k = 0; k < count; ++k) first[k + 1] += first[k];
    int32_t* neighbours = arrays->neighbours.data;
    forEachPair([first, neighbours](uint64_t pair) {
        neighbours[first[pair >> 32]++] = static_cast<int32_t>(pair & 0xFFFFFFFFu);
    });
    for (int32_t k = count; k > 0; --k) first[k] = first[k - 1];
    first[0] = 0;
    level->neighbours = arrays->neighbours.data;
    level->active = arrays->active.data;
    return 0;
}

}  // namespace

int InitBaseFromBasins(Pyramid* pyramid, PyramidWork* work, const int32_t* labels,
                       RegionLevel* level) {
    const int32_t count = pyramid->counts[0];
    const int32_t n = pyramid->pixelCount;
    if (count < 0 || !LabelsInRange(labels, n, count, work->control)) return -1;
    if (CancelRequested(work->control)) return -1;

    pyramid->baseMap =
        static_cast<int32_t*>(AllocateLargeUnfilled(static_cast<size_t>(n), sizeof(int32_t)));
    if (pyramid->baseMap == nullptr) return -1;
    int32_t* baseMap = pyramid->baseMap;
    ForShares(n, work->control, [&](int32_t begin, int32_t end, int) {
        for (int32_t p = begin; p < end; ++p) baseMap[p] = labels[p] - 1;
    });

    PyramidLevel& kept = pyramid->levels[0];
    RegionArrays* arrays = &work->regions[0];
    const size_t basins = static_cast<size_t>(count);
    if (AllocateKeptLevel(&kept, count) < 0 || !arrays->area.Fit(basins) ||
        !arrays->sumY.Fit(basins) || !arrays->sumY2.Fit(basins) || !arrays->threshold.Fit(basins) ||
        !arrays->flags.Fit(basins) || !arrays->first.Fit(basins + 1))
        return -1;
    *level = RegionLevel{count,
                         kept.y,
                         kept.cb,
                         kept.cr,
                         kept.deviation,
                         kept.parent,
                         arrays->threshold.data,
                         arrays->flags.data,
                         arrays->area.data,
                         arrays->sumY.data,
                         arrays->sumY2.data,
                         arrays->first.data,
                         nullptr,
                         nullptr};
    if (SumBasins(pyramid, pyramid->baseMap, level, work->control) < 0) return -1;
    return ConnectBasins(pyramid, pyramid->baseMap, arrays, level, work->control);
}
