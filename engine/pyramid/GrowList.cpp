// Growable arrays: grown by a caller-given step, never by doubling, so a list's memory
// stays within one step of what it holds.
#include "pyramid/GrowList.h"

#include "LargeAlloc.h"

#include <climits>
#include <cstdlib>

namespace {

template <typename T>
int Create(GrowList<T>* list, int32_t allocated) {
    list->count = 0;
    list->capacity = 0;
    list->items = nullptr;
    if (allocated <= 0) return -1;
    list->items = static_cast<T*>(AllocateLargeUnfilled(static_cast<size_t>(allocated), sizeof(T)));
    if (list->items == nullptr) return -1;
    list->capacity = allocated - 1;
    return 0;
}

template <typename T>
void Release(GrowList<T>* list) {
    ReleaseLarge(list->items);
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
}

// Makes room for one more element; leaves the list unchanged when it cannot.
template <typename T>
bool Reserve(GrowList<T>* list, int32_t step) {
    if (list->count < list->capacity) return true;
    if (step <= 0 || list->capacity > INT32_MAX - step) return false;
    const int32_t grown = list->capacity + step;
    void* items = ReallocateLargeUnfilled(list->items, static_cast<size_t>(grown), sizeof(T));
    if (items == nullptr) return false;
    list->items = static_cast<T*>(items);
    // A kept array can be larger than asked by steps: that room is used before growing again.
    const size_t room = LargeArrayRoom(items, sizeof(T));
    list->capacity = room >= static_cast<size_t>(grown) + static_cast<size_t>(step)
                         ? static_cast<int32_t>(room < INT32_MAX ? room : INT32_MAX)
                         : grown;
    return true;
}

template <typename T, typename V>
int Find(const GrowList<T>* list, V value) {
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->items[i] == value) return i;
    }
    return -1;
}

}  // namespace

int CreateIntList(IntList* list, int32_t allocated) { return Create(list, allocated); }

void ReleaseIntList(IntList* list) { Release(list); }

int PushInt(IntList* list, int32_t step, int32_t value) {
    if (!Reserve(list, step)) return -1;
    list->items[list->count++] = value;
    return 0;
}

int32_t PopInt(IntList* list) {
    --list->count;
    return list->items[list->count];
}

int FindInList(const IntList* list, int32_t value) { return Find(list, value); }
