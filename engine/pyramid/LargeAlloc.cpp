// Huge-page advice for the pyramid's large zero-filled arrays (Linux only; elsewhere a
// plain calloc).
#include "pyramid/LargeAlloc.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

void AdviseHugePages(void* block, size_t bytes) {
#if defined(MADV_HUGEPAGE)
    if (bytes < 2 * kHugePage) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (start + bytes) & ~(kHugePage - 1);
    // Advice only: a refusal leaves ordinary pages.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace

void* AllocateLarge(size_t count, size_t size) {
    void* block = std::calloc(count, size);
    if (block != nullptr) AdviseHugePages(block, count * size);
    return block;
}
