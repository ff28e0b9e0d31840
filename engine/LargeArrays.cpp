#include "LargeArrays.h"

#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kLargePage = size_t{2} << 20;
// Below this an array may share pages with others, and a large page would be mostly waste.
constexpr size_t kLargeArray = size_t{4} << 20;

// Advice only: where large pages are off or refused, the array keeps small pages.
void AdviseLargePages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (data == nullptr || bytes < kLargeArray) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLargePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace

void* AllocateLarge(size_t bytes) {
    void* data = std::malloc(bytes > 0 ? bytes : 1);
    AdviseLargePages(data, bytes);
    return data;
}

void* ReallocateLarge(void* data, size_t bytes) {
    void* grown = std::realloc(data, bytes > 0 ? bytes : 1);
    AdviseLargePages(grown, bytes);
    return grown;
}
