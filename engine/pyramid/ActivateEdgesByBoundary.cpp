// Boundary test of the last relaxation stage: two regions whose mean colour step along
// their common boundary is small may merge even when their mean colours differ.
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "pyramid/Pyramid.h"

namespace {

void ClearBoundarySums(Vertex* vertices, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        Vertex& v = vertices[i];
        for (int32_t k = 0; k < v.neighborhood.count; ++k) {
            Edge& e = v.edges.items[k];
            e.diffY = 0;
            e.diffCb = 0;
            e.diffCr = 0;
            e.pairs = 0;
        }
    }
}

// Adds one pixel pair p (in region a) / q (in region b) to both edge records.
void AddPair(const Pyramid* pyramid, Vertex* a, Vertex* b, int32_t p, int32_t q) {
    const int slotOfB = FindInList(&a->neighborhood, b);
    const int slotOfA = FindInList(&b->neighborhood, a);
    // Adjacent regions always list each other on the levels this engine builds.
    if (slotOfB < 0 || slotOfA < 0) return;
    // Differences are taken from the side of the lower-indexed region.
    const int32_t from = a->index < b->index ? p : q;
    const int32_t to = a->index < b->index ? q : p;
    const int32_t dy = pyramid->luminance[from] - pyramid->luminance[to];
    const int32_t dcb = pyramid->chroma_b[from] - pyramid->chroma_b[to];
    const int32_t dcr = pyramid->chroma_r[from] - pyramid->chroma_r[to];
    for (Edge* e : {&a->edges.items[slotOfB], &b->edges.items[slotOfA]}) {
        e->diffY += dy;
        e->diffCb += dcb;
        e->diffCr += dcr;
        e->pairs += 1;
    }
}

}  // namespace

void ActivateEdgesByBoundary(Pyramid* pyramid, Vertex* vertices) {
    const int32_t count = pyramid->counts[pyramid->level];
    ClearBoundarySums(vertices, count);

    Vertex* const* map = pyramid->recfields[pyramid->level];
    const int32_t width = pyramid->width;
    const int32_t height = pyramid->height;
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const int32_t p = r * width + c;
            Vertex* a = map[p];
            if (c < width - 1 && map[p + 1] != a) AddPair(pyramid, a, map[p + 1], p, p + 1);
            if (r < height - 1 && map[p + width] != a)
                AddPair(pyramid, a, map[p + width], p, p + width);
        }
    }

    // A zero chroma ratio (uniform luminance) leaves the chroma bounds unbounded.
    const double lumaBound = pyramid->params.meanThreshold;
    const double chromaBound = pyramid->chromaRatio == 0.0f
                                   ? std::numeric_limits<double>::infinity()
                                   : lumaBound / pyramid->chromaRatio;
    for (int32_t i = 0; i < count; ++i) {
        Vertex& v = vertices[i];
        for (int32_t k = 0; k < v.neighborhood.count; ++k) {
            Edge& e = v.edges.items[k];
            if (e.pairs == 0) continue;
            // Signed sums: opposite steps along one boundary cancel.
            const int32_t gy = std::abs(e.diffY) / e.pairs;
            const int32_t gb = std::abs(e.diffCb) / e.pairs;
            const int32_t gr = std::abs(e.diffCr) / e.pairs;
            if (gy < lumaBound && gb < chromaBound && gr < chromaBound) e.active = 1;
        }
    }
}
