// The next level starts as a copy of the survivors, in their lower-level order, each with
// fresh empty neighbour and edge lists, and an empty receptive-field map.
#include <cstdio>
#include <cstdlib>

#include "pyramid/ListPool.h"
#include "pyramid/LargeAlloc.h"
#include "pyramid/Pyramid.h"

int BuildLevel(Pyramid* pyramid, Vertex* lower, Vertex* upper) {
    const int32_t level = pyramid->level;
    const int32_t lowerCount = pyramid->counts[level];
    const int32_t upperCount = pyramid->counts[level + 1];
    const int32_t step = pyramid->growStep;

    int32_t k = 0;
    for (int32_t i = 0; i < lowerCount; ++i) {
        Vertex& v = lower[i];
        if (!v.survivor) continue;
        Vertex& copy = upper[k];
        copy = v;
        // The copy never shares the survivor's arrays; step 2 gives it its own.
        copy.neighborhood.items = nullptr;
        copy.edges.items = nullptr;
        copy.neighborhood.capacity = step - 1;
        copy.index = k;
        copy.survivor = 0;
        copy.parent = &copy;
        v.parent = &copy;
        ++k;
    }

    // Slices of one block, of the 9 usable slots (the spare tenth is never touched); one
    // array per list when that block cannot be had.
    if (AttachPooledLists(upper, upperCount, step - 1) == -1) {
        for (int32_t j = 0; j < upperCount; ++j) {
            Vertex& v = upper[j];
            v.neighborhood.items =
                static_cast<Vertex**>(std::calloc(static_cast<size_t>(step), sizeof(Vertex*)));
            if (v.neighborhood.items == nullptr) {
                std::printf("nouveau_nivau : Cannot allocate neighborhood\n");
                return -1;
            }
            v.edges.items = static_cast<Edge*>(std::calloc(static_cast<size_t>(step), sizeof(Edge)));
            if (v.edges.items == nullptr) {
                std::printf("nouveau_nivau : Cannot allocate edges\n");
                return -1;
            }
        }
    }
    for (int32_t j = 0; j < upperCount; ++j) upper[j].neighborhood.count = 0;

    pyramid->recfields[level + 1] =
        static_cast<Vertex**>(AllocateLargeUnfilled(static_cast<size_t>(pyramid->pixelCount), sizeof(Vertex*)));
    if (pyramid->recfields[level + 1] == nullptr) {
        std::printf("BuildLevel : Cannot allocate recfields\n");
        return -1;
    }
    return 0;
}
