// One pass of survivor selection: an undecided vertex survives when no similar undecided
// neighbour has a larger key, so survivors are local maxima of the key.
#include "pyramid/Pyramid.h"

namespace {

// Raised key of the later of two equal neighbours, so that exactly one of them can win.
constexpr float kRaisedKey = 1000000.0f;

// Phase 1: a vertex stays undecided while it is no survivor and no survivor lies across
// one of its own active edges.
void MarkCandidates(Vertex* vertices, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        Vertex& v = vertices[i];
        v.key = v.deviation;
        v.candidate = 1;
        if (v.survivor) {
            v.candidate = 0;
            continue;
        }
        for (int32_t k = 0; k < v.neighborhood.count; ++k) {
            if (v.neighborhood.items[k]->survivor && v.edges.items[k].active) {
                v.candidate = 0;
                break;
            }
        }
    }
}

}  // namespace

int SelectSurvivorsPass(Pyramid* pyramid, Vertex* vertices) {
    const int32_t count = pyramid->counts[pyramid->level];
    MarkCandidates(vertices, count);

    // Phase 2: of two equal undecided neighbours the one visited later wins, because the
    // earlier one raises the later one's key for the rest of the pass.
    for (int32_t i = 0; i < count; ++i) {
        Vertex& v = vertices[i];
        if (!v.candidate) continue;
        v.survivor = 1;
        for (int32_t k = 0; k < v.neighborhood.count; ++k) {
            Vertex* u = v.neighborhood.items[k];
            if (!u->candidate) continue;
            if (u->key == v.key) u->key = kRaisedKey;
            if (v.edges.items[k].active && u->key > v.key) v.survivor = 0;
        }
    }

    int survivors = 0;
    for (int32_t i = 0; i < count; ++i) survivors += vertices[i].survivor ? 1 : 0;
    return survivors;
}
