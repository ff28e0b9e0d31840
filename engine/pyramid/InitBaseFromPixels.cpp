// Level 0 over pixels: one vertex per pixel, adjacent to its eight surrounding pixels, so
// the level loop starts from the 8-connected pixel graph.
#include <cstdio>
#include <cstdlib>

#include "pyramid/BaseGraph.h"
#include "pyramid/Pyramid.h"

namespace {

// A pixel vertex keeps its luminance in `deviation` rather than 0: survivor selection keys
// on that field, so the survivors of level 0 are local luminance maxima.
void SetPixelVertex(const Pyramid* pyramid, Vertex* v, int32_t i) {
    const uint8_t y = pyramid->luminance[i];
    const uint8_t cb = pyramid->chroma_b[i];
    const uint8_t cr = pyramid->chroma_r[i];
    v->y = y;
    v->cb = cb;
    v->cr = cr;
    v->sumY = y;
    v->sumCb = cb;
    v->sumCr = cr;
    v->sumY2 = static_cast<double>(y) * y;
    v->area = 1;
    v->deviation = static_cast<float>(y);
    v->index = i;
    v->survivor = 0;
    v->threshold = 0;
    v->parent = v;
}

}  // namespace

int InitBaseFromPixels(Pyramid* pyramid) {
    for (int32_t l = 0; l < kMaxLevels; ++l) pyramid->counts[l] = 0;
    pyramid->counts[0] = pyramid->pixelCount;

    const int32_t width = pyramid->width;
    const int32_t height = pyramid->height;
    Vertex* vertices = pyramid->levels[0];
    Vertex** recfield = pyramid->recfields[0];
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t i = y * width + x;
            Vertex* v = &vertices[i];
            SetPixelVertex(pyramid, v, i);
            recfield[i] = v;
            // The driver may have given the lists pooled storage already.
            if (v->neighborhood.items == nullptr &&
                CreateVertexList(&v->neighborhood, pyramid->growStep) < 0) {
                std::printf("Initialize_pyramid : Cannot allocate neighborhood\n");
                return -1;
            }
            if (v->edges.items == nullptr && CreateEdgeList(&v->edges, pyramid->growStep) < 0) {
                std::printf("Initialize_pyramid : Cannot allocate edges\n");
                return -1;
            }
            // Eight neighbours fit in a fresh list, so the pushes never grow it; a failure is
            // still a failed build.
            for (int n = 0; n < kNeighbourCount; ++n) {
                const int32_t nx = x + kNeighbourDx[n];
                const int32_t ny = y + kNeighbourDy[n];
                if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
                const int32_t q = ny * width + nx;
                if (AddBaseEdge(pyramid, v, &pyramid->levels[0][q], i, q) < 0) return -1;
            }
        }
    }
    return 0;
}
