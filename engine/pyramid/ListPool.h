// Pooled list storage: the first neighbour and edge arrays of every vertex of a level are
// slices of one block, so a level costs one allocation instead of two per vertex. A list
// that outgrows its slice moves to an array of its own, as an unpooled list would.
#pragma once

#include <cstdint>

#include "pyramid/PyramidRecords.h"

// Points the `items` of each of the count vertices' two lists at zero-filled slices of
// `slots` neighbour pointers and `slots` edge records, from one block registered under the
// vertex array; list counts and capacities are the caller's. Returns 0, or -1 (nothing
// attached) if the block cannot be allocated.
int AttachPooledLists(Vertex* vertices, int32_t count, int32_t slots);

// The block attached to a vertex array, or null when its lists are not pooled.
struct ListPoolRange {
    const char* begin;
    const char* end;
    bool Holds(const void* items) const {
        const char* p = static_cast<const char*>(items);
        return p >= begin && p < end;
    }
};
const ListPoolRange* FindListPool(const Vertex* vertices);

// Whether an array lies in any attached block (and so must not be freed on its own).
bool IsPooled(const void* items);

// Frees the block attached to a vertex array, if any.
void ReleaseListPool(const Vertex* vertices);
