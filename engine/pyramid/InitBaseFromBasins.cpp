// Level 0 over watershed basins: one vertex per basin, adjacent to every basin it touches
// (a corner is enough), with the basin's mean colour and luminance statistics.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "pyramid/BaseGraph.h"
#include "pyramid/Pyramid.h"

namespace {

// The label map is trusted to number every pixel 1..basinCount; a map that does not would
// make the scan index outside the vertex array, so it fails the build before anything is
// allocated.
bool LabelsInRange(const int32_t* labels, int64_t pixels, int32_t basinCount) {
    for (int64_t p = 0; p < pixels; ++p) {
        if (labels[p] < 1 || labels[p] > basinCount) return false;
    }
    return true;
}

int CreateBasinVertices(Pyramid* pyramid, Vertex* vertices, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        Vertex* v = &vertices[k];
        if (CreateVertexList(&v->neighborhood, pyramid->growStep) < 0) return -1;
        if (CreateEdgeList(&v->edges, pyramid->growStep) < 0) return -1;
        v->sumY = 0;
        v->sumCb = 0.0;
        v->sumCr = 0;
        v->sumY2 = 0.0;
        v->area = 0;
    }
    return 0;
}

// Whether pixel p (of basin `label`) is the first pixel of its basin, in scan order, that
// touches pixel q: any earlier one is a surrounding pixel of q that precedes p.
bool FirstTouch(const int32_t* labels, int32_t width, int32_t height, int32_t p, int32_t q,
                int32_t label) {
    const int32_t qx = q % width;
    const int32_t qy = q / width;
    for (int n = 0; n < kNeighbourCount; ++n) {
        const int32_t nx = qx + kNeighbourDx[n];
        const int32_t ny = qy + kNeighbourDy[n];
        if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
        const int32_t earlier = ny * width + nx;
        if (earlier >= p) break;  // the surroundings are visited in scan order
        if (labels[earlier] == label) return false;
    }
    return true;
}

// Pixel p of V sees pixel q of another basin W. `pairs` counts distinct pixels of W, however
// many pixels of V each one touches.
int MeetNeighbour(const Pyramid* pyramid, const int32_t* labels, Vertex* v, Vertex* w, int32_t p,
                  int32_t q) {
    const int k = FindInList(&v->neighborhood, w);
    if (k < 0) return AddBaseEdge(pyramid, v, w, p, q);
    if (FirstTouch(labels, pyramid->width, pyramid->height, p, q, labels[p])) ++v->edges.items[k].pairs;
    return 0;
}

// Closes one vertex: turns its sums into colour and deviation. crSum replaces the record's
// 32-bit sumCr, which overflows for a basin of more than about 8.9 million pixels.
int FinishBasinVertex(Vertex* v, int32_t k, int64_t crSum) {
    if (v->area <= 0) return -1;  // a basin number no pixel carries
    v->y = static_cast<uint8_t>(v->sumY / v->area);
    v->cb = static_cast<uint8_t>(static_cast<int32_t>(v->sumCb / v->area));
    v->cr = static_cast<uint8_t>(crSum / v->area);
    v->sumCr = crSum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(crSum);
    v->deviation = RegionDeviation(v->sumY, v->sumY2, v->area);
    v->index = k;
    v->survivor = 0;
    v->parent = v;
    v->threshold = 0;
    return 0;
}

}  // namespace

int InitBaseFromBasins(Pyramid* pyramid, const int32_t* labels) {
    const int32_t width = pyramid->width;
    const int32_t height = pyramid->height;
    const int32_t count = pyramid->counts[0];
    Vertex* vertices = pyramid->levels[0];
    Vertex** recfield = pyramid->recfields[0];
    const int64_t pixels = width > 0 && height > 0 ? static_cast<int64_t>(width) * height : 0;
    if (count < 0 || !LabelsInRange(labels, pixels, count)) return -1;

    if (CreateBasinVertices(pyramid, vertices, count) < 0) return -1;
    std::unique_ptr<int64_t, decltype(&std::free)> crSums(
        static_cast<int64_t*>(std::calloc(count > 0 ? count : 1, sizeof(int64_t))), &std::free);
    if (crSums == nullptr) return -1;

    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t p = y * width + x;
            const int32_t label = labels[p];
            Vertex* v = &vertices[label - 1];
            // Neighbours enter V's lists in the order the scan first meets them.
            for (int n = 0; n < kNeighbourCount; ++n) {
                const int32_t nx = x + kNeighbourDx[n];
                const int32_t ny = y + kNeighbourDy[n];
                if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
                const int32_t q = ny * width + nx;
                if (labels[q] == label) continue;
                if (MeetNeighbour(pyramid, labels, v, &vertices[labels[q] - 1], p, q) < 0)
                    return -1;
            }
            recfield[p] = v;
            const uint8_t lum = pyramid->luminance[p];
            v->sumY += lum;
            v->sumCb += pyramid->chroma_b[p];
            crSums.get()[label - 1] += pyramid->chroma_r[p];
            v->sumY2 += static_cast<double>(lum) * lum;
            ++v->area;
        }
    }

    for (int32_t k = 0; k < count; ++k) {
        if (FinishBasinVertex(&vertices[k], k, crSums.get()[k]) < 0) return -1;
    }
    return 0;
}
