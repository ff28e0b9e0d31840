// Adjacency of the next level: two new regions are neighbours when any of their children
// were, listed in the order in which a walk over the lower level in index order first meets
// them. Only a new vertex's own children add to its list, so walking each new vertex's
// children in index order gives every list in that order, one list after the other.
#include <cstdio>

#include "pyramid/Pyramid.h"

namespace {

// Children of each new vertex in index order, as one array with offsets.
bool GroupChildren(const int32_t* parent, int32_t lowerCount, int32_t upperCount,
                   PyramidWork* work) {
    if (!work->childFirst.Fit(static_cast<size_t>(upperCount) + 1) ||
        !work->children.Fit(static_cast<size_t>(lowerCount)))
        return false;
    uint32_t* first = work->childFirst.data;
    for (int32_t j = 0; j <= upperCount; ++j) first[j] = 0;
    for (int32_t v = 0; v < lowerCount; ++v) ++first[parent[v] + 1];
    for (int32_t j = 0; j < upperCount; ++j) first[j + 1] += first[j];
    // Filling moves each offset to the end of its group; shifting back restores them.
    int32_t* children = work->children.data;
    for (int32_t v = 0; v < lowerCount; ++v) children[first[parent[v]]++] = v;
    for (int32_t j = upperCount; j > 0; --j) first[j] = first[j - 1];
    first[0] = 0;
    return true;
}

}  // namespace

template <typename Level>
int ConnectNextLevel(const Level* lower, RegionLevel* upper, RegionArrays* arrays,
                     PyramidWork* work) {
    const int32_t upperCount = upper->count;
    if (!GroupChildren(lower->parent, lower->count, upperCount, work) ||
        !work->mark.Fit(static_cast<size_t>(upperCount)) ||
        !arrays->neighbours.Grow(static_cast<size_t>(upperCount) * 4, 0)) {
        std::printf("nouveau_nivau : Cannot allocate neighborhood\n");
        return -1;
    }
    int32_t* mark = work->mark.data;
    for (int32_t j = 0; j < upperCount; ++j) mark[j] = kNoParent;
    const uint32_t* childFirst = work->childFirst.data;
    const int32_t* children = work->children.data;
    uint32_t* first = upper->first;
    size_t listed = 0;
    for (int32_t j = 0; j < upperCount; ++j) {
        first[j] = static_cast<uint32_t>(listed);
        mark[j] = j;  // a vertex is never its own neighbour
        for (uint32_t c = childFirst[j]; c < childFirst[j + 1]; ++c) {
            bool failed = false;
            lower->ForEachNeighbour(children[c], [&](auto, int32_t u) {
                const int32_t w = lower->parent[u];
                if (mark[w] == j || failed) return;
                mark[w] = j;
                if (!arrays->neighbours.Grow(listed + 1, listed)) {
                    failed = true;
                    return;
                }
                arrays->neighbours.data[listed++] = w;
            });
            if (failed) {
                std::printf("nouveau_nivau : Cannot allocate neighborhood\n");
                return -1;
            }
        }
    }
    first[upperCount] = static_cast<uint32_t>(listed);
    if (!arrays->active.Fit(listed)) {
        std::printf("nouveau_nivau : Cannot allocate edges\n");
        return -1;
    }
    upper->neighbours = arrays->neighbours.data;
    upper->active = arrays->active.data;
    return 0;
}

template int ConnectNextLevel(const PixelLevel*, RegionLevel*, RegionArrays*, PyramidWork*);
template int ConnectNextLevel(const RegionLevel*, RegionLevel*, RegionArrays*, PyramidWork*);
