// Pieces shared by the two builders of level 0.
#include "pyramid/BaseGraph.h"

#include <cmath>

namespace {

int32_t AbsDiff(uint8_t a, uint8_t b) { return a > b ? a - b : b - a; }

}  // namespace

int AddBaseEdge(const Pyramid* pyramid, Vertex* v, Vertex* w, int32_t p, int32_t q) {
    Edge edge{};
    edge.active = 0;
    edge.diffY = AbsDiff(pyramid->luminance[p], pyramid->luminance[q]);
    edge.diffCb = AbsDiff(pyramid->chroma_b[p], pyramid->chroma_b[q]);
    edge.diffCr = AbsDiff(pyramid->chroma_r[p], pyramid->chroma_r[q]);
    edge.pairs = 1;
    edge.pixels = IntList{nullptr, 0, 0};
    if (PushPointer(&v->neighborhood, pyramid->growStep, w) < 0) return -1;
    if (PushEdge(&v->edges, pyramid->growStep, edge) < 0) {
        --v->neighborhood.count;
        return -1;
    }
    return 0;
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
