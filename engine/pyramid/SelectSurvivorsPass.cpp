// One pass of survivor selection: an undecided vertex survives when no similar undecided
// neighbour has a larger key, so survivors are local maxima of the key.
#include <cstdlib>

#include "pyramid/Pyramid.h"

namespace {

// Raised key of the later of two equal neighbours, so that exactly one of them can win.
constexpr float kRaisedKey = 1000000.0f;

// Phase 1 for one vertex: it stays undecided while it is no survivor and no survivor lies
// across one of its own active edges.
void MarkCandidate(Vertex& v) {
    v.key = v.deviation;
    v.candidate = 1;
    if (v.survivor) {
        v.candidate = 0;
        return;
    }
    for (int32_t k = 0; k < v.neighborhood.count; ++k) {
        if (v.neighborhood.items[k]->survivor && v.edges.items[k].active) {
            v.candidate = 0;
            return;
        }
    }
}

// Phase 2 for one candidate: of two equal undecided neighbours the one visited later wins,
// because the earlier one raises the later one's key for the rest of the pass.
void Contest(Vertex& v) {
    v.survivor = 1;
    for (int32_t k = 0; k < v.neighborhood.count; ++k) {
        Vertex* u = v.neighborhood.items[k];
        if (!u->candidate) continue;
        if (u->key == v.key) u->key = kRaisedKey;
        if (v.edges.items[k].active && u->key > v.key) v.survivor = 0;
    }
}

}  // namespace

int SelectSurvivorsPass(Pyramid* pyramid, Vertex* vertices) {
    const int32_t count = pyramid->counts[pyramid->level];
    for (int32_t i = 0; i < count; ++i) MarkCandidate(vertices[i]);
    for (int32_t i = 0; i < count; ++i) {
        if (vertices[i].candidate) Contest(vertices[i]);
    }
    int survivors = 0;
    for (int32_t i = 0; i < count; ++i) survivors += vertices[i].survivor ? 1 : 0;
    return survivors;
}

int SelectSurvivors(Pyramid* pyramid, Vertex* vertices) {
    const int32_t count = pyramid->counts[pyramid->level];
    // The first pass is compared with the pixel count, not the vertex count.
    int previous = pyramid->pixelCount;
    int survivors = SelectSurvivorsPass(pyramid, vertices);
    if (survivors == previous) return survivors;

    // After a pass only the undecided can change: survivors stay, and so does a vertex with
    // an active edge to a survivor. Later passes visit just those, in index order.
    auto* undecided = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(count)));
    if (undecided == nullptr) {
        while (survivors != previous) {
            previous = survivors;
            survivors = SelectSurvivorsPass(pyramid, vertices);
        }
        return survivors;
    }
    int32_t pending = 0;
    for (int32_t i = 0; i < count; ++i) {
        Vertex& v = vertices[i];
        if (v.candidate && !v.survivor) undecided[pending++] = i;
        v.candidate = 0;  // what the next pass's phase 1 gives every other vertex
    }
    while (survivors != previous) {
        previous = survivors;
        int32_t kept = 0;
        for (int32_t n = 0; n < pending; ++n) {
            Vertex& v = vertices[undecided[n]];
            MarkCandidate(v);
            if (v.candidate) undecided[kept++] = undecided[n];
        }
        for (int32_t n = 0; n < kept; ++n) Contest(vertices[undecided[n]]);
        pending = 0;
        for (int32_t n = 0; n < kept; ++n) {
            Vertex& v = vertices[undecided[n]];
            if (v.survivor) {
                ++survivors;
                v.candidate = 0;
            } else {
                undecided[pending++] = undecided[n];
            }
        }
    }
    std::free(undecided);
    // The full last pass would have left every key at its deviation.
    for (int32_t i = 0; i < count; ++i) vertices[i].key = vertices[i].deviation;
    return survivors;
}
