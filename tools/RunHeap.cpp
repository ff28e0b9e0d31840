#include "RunHeap.h"

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "pyramid/LargeAlloc.h"

namespace {

// Working arrays up to this size come from the heap.
constexpr int kOwnMappingBytes = 16 << 20;
// Freed heap memory kept rather than given back.
constexpr size_t kKeptHeapBytes = size_t{128} << 20;
// What a pyramid over pixels draws from the heap at most, per pixel (its peak is lower).
constexpr uint64_t kHeapBytesPerPixel = 112;
// The reserve must stay below kKeptHeapBytes once freed, or it would be given back at once.
constexpr uint64_t kLargestReserve = kKeptHeapBytes - (size_t{8} << 20);
// The C library's own limit on mapped arrays, put back once the reserve is had.
constexpr int kDefaultMappedArrays = 65536;

}  // namespace

void SetToolHeapPolicy() {
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptHeapBytes));
}

void PrepareHeapForRun(uint64_t pixels) {
    const uint64_t wanted = std::min(pixels * kHeapBytesPerPixel, kLargestReserve);
    const size_t bytes = static_cast<size_t>(wanted);
    // From the heap itself: as a mapping of its own it would go back to the system on free.
    mallopt(M_MMAP_MAX, 0);
    void* block = std::malloc(bytes);
    mallopt(M_MMAP_MAX, kDefaultMappedArrays);
    if (block == nullptr) return;
    AdviseHugePages(block, bytes);
    std::free(block);
}
