// Huge-page backed zero-filled arrays for the pyramid (Linux only; elsewhere, and for
// arrays under two huge pages, a plain calloc).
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
    // Aligned to a huge page and a whole number of them, so that no ordinary pages remain
    // at either end.
    if (size != 0 && count <= SIZE_MAX / size && count * size >= 2 * kHugePage) {
        const size_t bytes = count * size;
        const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        void* block = std::aligned_alloc(kHugePage, rounded);
        if (block == nullptr) return nullptr;
        // Advice only: a refusal leaves ordinary pages.
        madvise(block, rounded, MADV_HUGEPAGE);
        std::memset(block, 0, bytes);
        return block;
    }
#endif
    return std::calloc(count, size);
}
