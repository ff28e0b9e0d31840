// Every non-survivor is contracted into its most similar surviving neighbour across one of
// its own active edges, and the next level's receptive-field map follows the parents.
#include <cstdio>
#include <cstdlib>

#include "pyramid/Pyramid.h"

namespace {

// Stands in the parent of a non-survivor not yet linked: neither null nor a pyramid vertex.
Vertex g_unassignedParent{};

// Larger than any luminance difference, so the first eligible neighbour is always taken.
constexpr int32_t kNoDifference = 999;

}  // namespace

Vertex* const kUnassignedParent = &g_unassignedParent;

void LinkNonSurvivors(Pyramid* pyramid, Vertex* lower) {
    const int32_t level = pyramid->level;
    const int32_t count = pyramid->counts[level];
    for (int32_t i = 0; i < count; ++i) {
        if (!lower[i].survivor) lower[i].parent = kUnassignedParent;
    }

    for (int32_t i = 0; i < count; ++i) {
        Vertex& v = lower[i];
        if (v.survivor) continue;
        int32_t best = kNoDifference;
        // Strict comparison: the first slot wins ties.
        for (int32_t k = 0; k < v.neighborhood.count; ++k) {
            const Vertex* u = v.neighborhood.items[k];
            if (!u->survivor || !v.edges.items[k].active) continue;
            const int32_t d = std::abs(u->y - v.y);
            if (d < best) {
                best = d;
                v.parent = u->parent;
            }
        }
    }

    Vertex* const* map = pyramid->recfields[level];
    Vertex** next = pyramid->recfields[level + 1];
    // Runs of pixels share a region: one visit to the vertex per run.
    const Vertex* last = nullptr;
    Vertex* parent = nullptr;
    for (int32_t p = 0; p < pyramid->pixelCount; ++p) {
        if (map[p] != last) {
            last = map[p];
            parent = last->parent;
        }
        if (parent == nullptr) std::printf("RECFIELD NULL !\n");
        next[p] = parent;
    }

    for (int32_t i = 0; i < count; ++i) {
        if (!lower[i].survivor && lower[i].parent == kUnassignedParent)
            std::printf("problem in the allocation of non survivors #%ld\n", static_cast<long>(i));
    }
}
