// The engine's growable array: a header over a heap array that grows by a fixed step
// given at each push. Used by the flooding's stacks.
#pragma once

#include <cstddef>
#include <cstdint>

template <typename T>
struct GrowList {
    T* items;
    int32_t count;     // elements in use, at the front of items
    int32_t capacity;  // elements usable before the array must grow
};

using IntList = GrowList<int32_t>;

// Creates a list with room for `allocated` elements (not filled) and capacity allocated - 1, so a
// fresh list keeps one spare element. Returns 0, or -1 if the array cannot be allocated
// (the header is then left empty).
int CreateIntList(IntList* list, int32_t allocated);

// Frees the storage (if any) and empties the header.
void ReleaseIntList(IntList* list);

// Returns 0, or -1 if the list cannot grow (the list is then unchanged).
int PushInt(IntList* list, int32_t step, int32_t value);
// Removes and returns the last element; the list must not be empty.
int32_t PopInt(IntList* list);
// Position of the first element equal to value, or -1.
int FindInList(const IntList* list, int32_t value);
