// Level 0 over watershed basins: one vertex per basin, adjacent to every basin it touches
// (a corner is enough), with the basin's mean colour and luminance statistics.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pyramid/Pyramid.h"

namespace {

// The label map is trusted to number every pixel 1..basinCount; a map that does not would
// make the scan index outside the vertex arrays, so it fails the build before anything is
// allocated.
bool LabelsInRange(const int32_t* labels, int64_t pixels, int32_t basinCount) {
    for (int64_t p = 0; p < pixels; ++p) {
        if (labels[p] < 1 || labels[p] > basinCount) return false;
    }
    return true;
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

struct BasinSums {
    double sumCb;
    int64_t sumCr;  // 64-bit: a basin of more than about 8.9 million pixels overflows 32
};

// Sums over each basin's pixels; the colour is their truncated mean.
int SumBasins(const Pyramid* pyramid, const int32_t* base, RegionLevel* level) {
    const int32_t count = level->count;
    BasinSums* sums =
        static_cast<BasinSums*>(std::calloc(count > 0 ? count : 1, sizeof(BasinSums)));
    if (sums == nullptr) return -1;
    for (int32_t k = 0; k < count; ++k) {
        level->sumY[k] = 0;
        level->sumY2[k] = 0.0;
        level->area[k] = 0;
    }
    for (int32_t p = 0; p < pyramid->pixelCount; ++p) {
        const int32_t k = base[p];
        const uint8_t lum = pyramid->luminance[p];
        level->sumY[k] += lum;
        sums[k].sumCb += pyramid->chroma_b[p];
        sums[k].sumCr += pyramid->chroma_r[p];
        level->sumY2[k] += static_cast<double>(lum) * lum;
        ++level->area[k];
    }
    int result = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t area = level->area[k];
        if (area <= 0) {  // a basin number no pixel carries
            result = -1;
            break;
        }
        level->y[k] = static_cast<uint8_t>(level->sumY[k] / area);
        level->cb[k] = static_cast<uint8_t>(static_cast<int32_t>(sums[k].sumCb / area));
        level->cr[k] = static_cast<uint8_t>(sums[k].sumCr / area);
        level->deviation[k] = RegionDeviation(level->sumY[k], level->sumY2[k], area);
        level->threshold[k] = 0;
        level->flags[k] = 0;
        level->parent[k] = k;
    }
    std::free(sums);
    return result;
}

// Neighbour lists in the order of a raster scan's first meetings: only a basin's own pixels
// add to its list, so walking each basin's pixels in raster order gives the same lists.
int ConnectBasins(const Pyramid* pyramid, const int32_t* base, RegionArrays* arrays,
                  RegionLevel* level, PyramidWork* work) {
    const int32_t count = level->count;
    const int32_t n = pyramid->pixelCount;
    const int32_t width = pyramid->width;
    if (!work->childFirst.Fit(static_cast<size_t>(count) + 1) ||
        !work->children.Fit(static_cast<size_t>(n)) || !work->mark[0].Fit(static_cast<size_t>(count)) ||
        !work->present.Fit(static_cast<size_t>(n)) ||
        !arrays->neighbours.Grow(static_cast<size_t>(count) * 6, 0))
        return -1;
    uint32_t* pixelFirst = work->childFirst.data;
    int32_t* pixels = work->children.data;
    for (int32_t k = 0; k <= count; ++k) pixelFirst[k] = 0;
    for (int32_t p = 0; p < n; ++p) ++pixelFirst[base[p] + 1];
    for (int32_t k = 0; k < count; ++k) pixelFirst[k + 1] += pixelFirst[k];
    for (int32_t p = 0; p < n; ++p) pixels[pixelFirst[base[p]]++] = p;
    for (int32_t k = count; k > 0; --k) pixelFirst[k] = pixelFirst[k - 1];
    pixelFirst[0] = 0;

    uint8_t* present = work->present.data;
    MarkPresentDirections(width, pyramid->height, present);
    int32_t offset[kNeighbourCount];
    for (int d = 0; d < kNeighbourCount; ++d) offset[d] = kNeighbourDy[d] * width + kNeighbourDx[d];

    int32_t* mark = work->mark[0].data;
    for (int32_t k = 0; k < count; ++k) mark[k] = kNoParent;
    size_t listed = 0;
    for (int32_t k = 0; k < count; ++k) {
        level->first[k] = static_cast<uint32_t>(listed);
        mark[k] = k;
        for (uint32_t i = pixelFirst[k]; i < pixelFirst[k + 1]; ++i) {
            const int32_t p = pixels[i];
            const unsigned directions = present[p];
            for (int d = 0; d < kNeighbourCount; ++d) {
                if (!(directions >> d & 1u)) continue;
                const int32_t w = base[p + offset[d]];
                if (mark[w] == k) continue;
                mark[w] = k;
                if (!arrays->neighbours.Grow(listed + 1, listed)) return -1;
                arrays->neighbours.data[listed++] = w;
            }
        }
    }
    level->first[count] = static_cast<uint32_t>(listed);
    if (!arrays->active.Fit(listed)) return -1;
    level->neighbours = arrays->neighbours.data;
    level->active = arrays->active.data;
    return 0;
}

}  // namespace

int InitBaseFromBasins(Pyramid* pyramid, PyramidWork* work, const int32_t* labels,
                       RegionLevel* level) {
    const int32_t count = pyramid->counts[0];
    const int32_t n = pyramid->pixelCount;
    if (count < 0 || !LabelsInRange(labels, n, count)) return -1;

    pyramid->baseMap = static_cast<int32_t*>(std::malloc(static_cast<size_t>(n) * sizeof(int32_t)));
    if (pyramid->baseMap == nullptr) return -1;
    for (int32_t p = 0; p < n; ++p) pyramid->baseMap[p] = labels[p] - 1;

    PyramidLevel& kept = pyramid->levels[0];
    RegionArrays* arrays = &work->regions[0];
    const size_t basins = static_cast<size_t>(count);
    if (AllocateKeptLevel(&kept, count) < 0 || !arrays->area.Fit(basins) ||
        !arrays->sumY.Fit(basins) || !arrays->sumY2.Fit(basins) ||
        !arrays->threshold.Fit(basins) || !arrays->flags.Fit(basins) ||
        !arrays->first.Fit(basins + 1))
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
    if (SumBasins(pyramid, pyramid->baseMap, level) < 0) return -1;
    return ConnectBasins(pyramid, pyramid->baseMap, arrays, level, work);
}
