// Huge-page backed zero-filled arrays for the pyramid (Linux only; elsewhere, and for
// arrays under one huge page, a plain calloc).
#include "pyramid/LargeAlloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void* AllocateLarge(size_t count, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size != 0 && count <= SIZE_MAX / size && count * size >= kHugePage) {
        const size_t bytes = count * size;
        const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        // Aligned to whole huge pages, so that no ordinary pages remain at either end,
        // unless rounding up would waste more than a third of the array.
        if (rounded - bytes <= bytes / 2) {
            void* block = std::aligned_alloc(kHugePage, rounded);
            if (block == nullptr) return nullptr;
            // Advice only: a refusal leaves ordinary pages.
            madvise(block, rounded, MADV_HUGEPAGE);
            std::memset(block, 0, bytes);
            return block;
        }
        void* block = std::calloc(count, size);
        if (block == nullptr) return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(block);
        const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
        const uintptr_t last = (start + bytes) & ~(kHugePage - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        return block;
    }
#endif
    return std::calloc(count, size);
}
