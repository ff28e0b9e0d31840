/*
 * Hands a caller's 64-bit byte count to the large-array cache, ignoring sizes that size_t cannot
 * hold.
 */
#include "RunMemory.h"

#include <cstddef>
#include <cstdint>

#include "pyramid/LargeAlloc.h"

void PrepareRunMemory(uint64_t bytes) {
    if (bytes > SIZE_MAX) return;
    PrefillLargeCache(static_cast<size_t>(bytes));
}
