#include "LargeAlloc.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this an array has at most one whole large page inside it, and shares the rest.
constexpr size_t kLargeArray = 2 * kHugePage;

// count * size, or false when it overflows.
bool Bytes(size_t count, size_t size, size_t* bytes) {
    if (size != 0 && count > SIZE_MAX / size) return false;
    *bytes = count * size;
    return true;
}

}  // namespace

void* AllocateLargeUnfilled(size_t count, size_t size) {
    size_t bytes = 0;
    if (!Bytes(count, size, &bytes)) return nullptr;
    void* data = std::malloc(bytes > 0 ? bytes : 1);
    AdviseHugePages(data, bytes);
    return data;
}

void* ReallocateLargeUnfilled(void* data, size_t count, size_t size) {
    size_t bytes = 0;
    if (!Bytes(count, size, &bytes)) return nullptr;
    void* grown = std::realloc(data, bytes > 0 ? bytes : 1);
    AdviseHugePages(grown, bytes);
    return grown;
}

// Where large pages are off or refused, the array keeps ordinary pages.
void AdviseHugePages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (data == nullptr || bytes < kLargeArray) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (start + bytes) & ~(kHugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}
