// Adjacency of the next level: two new regions are neighbours when any of their children
// were, listed in the order in which the walk over the lower level first meets them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pyramid/ListPool.h"
#include "pyramid/Pyramid.h"

namespace {

// A pooled array is copied but not freed: it belongs to its level's block.
void* GrowArray(void* old, size_t oldCount, size_t newCount, size_t size, bool releaseOld) {
    void* grown = std::calloc(newCount, size);
    if (grown == nullptr) {
        std::printf("calloc not possible in MyRealloc\n");
        return nullptr;
    }
    if (old != nullptr && oldCount > 0) std::memcpy(grown, old, oldCount * size);
    if (releaseOld) std::free(old);
    return grown;
}

}  // namespace

void* MyRealloc(void* old, size_t oldCount, size_t newCount, size_t size) {
    return GrowArray(old, oldCount, newCount, size, true);
}

int AddNeighbor(Pyramid* pyramid, Vertex* v, Vertex* w) {
    VertexList& list = v->neighborhood;
    if (list.capacity == 0) std::printf("Le sommet %d a zero voisin ==> PROBLEME\n", v->index);
    for (int32_t i = 0; i < list.capacity; ++i) {
        if (v == w) return -1;
        if (list.items[i] == w) return i;
        if (list.items[i] == nullptr) {
            list.items[i] = w;
            ++list.count;
            return i;
        }
    }

    // Both arrays grow together to exactly the new capacity; free slots stay null.
    const int32_t step = pyramid->growStep;
    const int32_t grown = list.capacity + step;
    const size_t kept = static_cast<size_t>(grown - step);
    void* neighbours = GrowArray(list.items, kept, static_cast<size_t>(grown), sizeof(Vertex*),
                                 !IsPooled(list.items));
    if (neighbours != nullptr) list.items = static_cast<Vertex**>(neighbours);
    void* edges = GrowArray(v->edges.items, kept, static_cast<size_t>(grown), sizeof(Edge),
                            !IsPooled(v->edges.items));
    if (edges != nullptr) v->edges.items = static_cast<Edge*>(edges);
    if (neighbours == nullptr || edges == nullptr) {
        // A vertex whose one array did grow keeps it: it is only larger than needed.
        std::printf(" Reallocation echouee\n");
        return -1;
    }
    list.capacity = grown;
    list.items[grown - step] = w;
    ++list.count;
    return grown - step;
}

void ConnectNextLevel(Pyramid* pyramid, Vertex* lower) {
    const int32_t count = pyramid->counts[pyramid->level];
    for (int32_t i = 0; i < count; ++i) {
        const Vertex& v = lower[i];
        if (v.parent == kUnassignedParent) continue;
        for (int32_t k = 0; k < v.neighborhood.count; ++k) {
            const Vertex* u = v.neighborhood.items[k];
            if (u == nullptr || u->parent == kUnassignedParent) continue;
            if (v.parent != u->parent) AddNeighbor(pyramid, v.parent, u->parent);
        }
    }
}
