// Freed memory kept between segmentations: enough for the next run to reuse mapped pages of
// a typical photograph's arrays, never the gigabytes a large image used.
#include "HeapPolicy.h"

#include <malloc.h>

namespace {

// Arrays above this are mapped on their own and go back to the system when freed.
constexpr int kOwnMappingBytes = 32 << 20;

}  // namespace

void SetHeapPolicy() {
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptHeapBytes));
}

void ReturnFreedMemory() { malloc_trim(kKeptHeapBytes); }
