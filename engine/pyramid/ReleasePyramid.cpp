// Release of a pyramid: the only place that frees what a pyramid run allocated, used both
// for a retained result and for a run that failed half-way.
#include <cstdlib>

#include "pyramid/ListPool.h"
#include "pyramid/Pyramid.h"

namespace {

template <typename T>
void FreeAndClear(T*& pointer) {
    std::free(pointer);
    pointer = nullptr;
}

}  // namespace

// Lists still in their pooled slice go with the pool; grown or unpooled ones are freed
// one by one.
void ReleaseLevelLists(Vertex* vertices, int32_t count) {
    const ListPoolRange* pool = FindListPool(vertices);
    for (int32_t i = 0; i < count; ++i) {
        Vertex& v = vertices[i];
        if (pool != nullptr && pool->Holds(v.neighborhood.items)) v.neighborhood.items = nullptr;
        if (pool != nullptr && pool->Holds(v.edges.items)) v.edges.items = nullptr;
        ReleaseVertexList(&v.neighborhood);
        ReleaseEdgeList(&v.edges);
    }
    ReleaseListPool(vertices);
}

void ReleasePyramid(Pyramid* pyramid, LevelOutputs* outputs) {
    for (int32_t l = 0; l < kMaxLevels; ++l) {
        if (pyramid->levels[l] != nullptr) {
            ReleaseLevelLists(pyramid->levels[l], pyramid->counts[l]);
            FreeAndClear(pyramid->levels[l]);
        }
        FreeAndClear(pyramid->recfields[l]);
        if (outputs != nullptr && l < outputs->levelCount) FreeAndClear(outputs->images[l]);
    }
    if (outputs != nullptr) outputs->levelCount = 0;
    FreeAndClear(pyramid->mean_gray);
    FreeAndClear(pyramid->mean_cb);
    FreeAndClear(pyramid->mean_cr);
    FreeAndClear(pyramid->luminance);
    FreeAndClear(pyramid->chroma_b);
    FreeAndClear(pyramid->chroma_r);
}
