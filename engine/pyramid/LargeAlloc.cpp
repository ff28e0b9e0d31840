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

void* Allocate(size_t count, size_t size, bool zeroed) {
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
            if (zeroed) std::memset(block, 0, bytes);
            return block;
        }
        void* block = zeroed ? std::calloc(count, size) : std::malloc(bytes);
        if (block == nullptr) return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(block);
        const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
        const uintptr_t last = (start + bytes) & ~(kHugePage - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        return block;
    }
#endif
    if (zeroed) return std::calloc(count, size);
    return size != 0 && count > SIZE_MAX / size ? nullptr : std::malloc(count * size);
}

}  // namespace

void* AllocateLarge(size_t count, size_t size) { return Allocate(count, size, true); }

void* AllocateLargeUnfilled(size_t count, size_t size) { return Allocate(count, size, false); }
