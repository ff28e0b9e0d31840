// One block of list storage per pyramid level, found again through the level's vertex
// array. The engine runs on one thread, so a plain list of blocks is enough.
#include "pyramid/ListPool.h"

#include <cstdlib>

#include "pyramid/LargeAlloc.h"

namespace {

// Carves each level's block into a header, then all neighbour slices, then all edge slices, and
// pushes it onto one global list. Lookup and release walk that list comparing the vertex array's
// address, so the array must not move while its pool is attached.
struct PoolHeader {
    PoolHeader* next;
    const Vertex* vertices;
    ListPoolRange range;
};

PoolHeader* g_pools = nullptr;

}  // namespace

int AttachPooledLists(Vertex* vertices, int32_t count, int32_t slots) {
    const size_t perVertex = static_cast<size_t>(slots) * (sizeof(Vertex*) + sizeof(Edge));
    const size_t bytes = sizeof(PoolHeader) + static_cast<size_t>(count) * perVertex;
    char* block = static_cast<char*>(AllocateLarge(1, bytes));
    if (block == nullptr) return -1;
    auto* header = reinterpret_cast<PoolHeader*>(block);
    char* begin = block + sizeof(PoolHeader);
    auto* neighbours = reinterpret_cast<Vertex**>(begin);
    // Edges start after count * slots pointers: for 100 vertices, 8 slots and 8-byte pointers,
    // 6400 bytes past begin; vertex 3's slices then start at entry 24.
    auto* edges = reinterpret_cast<Edge*>(begin + static_cast<size_t>(count) * slots * sizeof(Vertex*));
    for (int32_t i = 0; i < count; ++i) {
        Vertex& v = vertices[i];
        v.neighborhood.items = neighbours + static_cast<size_t>(i) * slots;
        v.edges.items = edges + static_cast<size_t>(i) * slots;
    }
    header->vertices = vertices;
    header->range = ListPoolRange{begin, block + bytes};
    header->next = g_pools;
    // Newest first, so an array attached twice finds and releases its later block first.
    g_pools = header;
    return 0;
}

const ListPoolRange* FindListPool(const Vertex* vertices) {
    for (const PoolHeader* h = g_pools; h != nullptr; h = h->next) {
        if (h->vertices == vertices) return &h->range;
    }
    return nullptr;
}

bool IsPooled(const void* items) {
    for (const PoolHeader* h = g_pools; h != nullptr; h = h->next) {
        if (h->range.Holds(items)) return true;
    }
    return false;
}

void ReleaseListPool(const Vertex* vertices) {
    // Holding the address of the incoming pointer lets the head be unlinked like any other entry.
    for (PoolHeader** link = &g_pools; *link != nullptr; link = &(*link)->next) {
        PoolHeader* h = *link;
        if (h->vertices != vertices) continue;
        *link = h->next;
        std::free(h);
        return;
    }
}
