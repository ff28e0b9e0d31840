#include "pyramid/LargeAlloc.h"

#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Under AddressSanitizer every array comes from the heap, where the leak checker sees it.
#if defined(__SANITIZE_ADDRESS__)
#define ORLIMO_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define ORLIMO_HEAP_ONLY 1
#endif
#endif
#if !defined(__linux__) || !defined(MREMAP_MAYMOVE)
#define ORLIMO_HEAP_ONLY 1
#endif

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kHugePage = size_t{2} << 20;
// Below this an array has at most one whole large page inside it, and shares the rest.
constexpr size_t kLargeArray = 2 * kHugePage;
// Ahead of each array: the length of its mapping, 0 for a heap block, then for a heap block
// its size. 64 bytes keep the array as aligned as the mapping's cache lines.
constexpr size_t kHeader = 64;

// count * size, or false when it overflows.
bool Bytes(size_t count, size_t size, size_t* bytes) {
    if (size != 0 && count > SIZE_MAX / size) return false;
    *bytes = count * size;
    return true;
}

size_t& HeaderOf(void* data) {
    return *reinterpret_cast<size_t*>(static_cast<char*>(data) - kHeader);
}

void* FromHeap(size_t bytes) {
    if (bytes > SIZE_MAX - kHeader) return nullptr;
    char* block = static_cast<char*>(std::malloc(bytes + kHeader));
    if (block == nullptr) return nullptr;
    reinterpret_cast<size_t*>(block)[0] = 0;
    reinterpret_cast<size_t*>(block)[1] = bytes;
    return block + kHeader;
}

#if !defined(ORLIMO_HEAP_ONLY)

// Arrays from here on are mappings of their own.
constexpr size_t kMappedArray = size_t{128} << 10;
// A cached block is cut when what would be left over is worth a block of its own.
constexpr size_t kSmallestRest = kMappedArray;

// Released mappings, oldest first. Mappings are cut and regrown, never merged: two that
// happen to lie side by side may be distinct to the system.
struct Block {
    char* base;
    size_t length;
};

struct Cache {
    std::mutex mutex;
    std::vector<Block> blocks;
    size_t bytes = 0;
};

Cache& TheCache() {
    static Cache* cache = [] {
        auto* made = new Cache;
        // A child forked while another thread held the lock would never get it.
        pthread_atfork([] { TheCache().mutex.lock(); }, [] { TheCache().mutex.unlock(); },
                       [] { TheCache().mutex.unlock(); });
        return made;
    }();
    return *cache;
}

size_t MappingLength(size_t bytes) { return (bytes + kHeader + kPage - 1) & ~(kPage - 1); }

void* Ready(char* base, size_t length) {
    *reinterpret_cast<size_t*>(base) = length;
    return base + kHeader;
}

void KeepMapping(char* base, size_t length);

// Marks a whole mapping, not only the large pages inside it: a range marked in part would
// split the mapping, and a split one could no longer be moved in one piece.
void MarkForHugePages(char* base, size_t length) {
#if defined(MADV_HUGEPAGE)
    if (length >= kLargeArray) madvise(base, length, MADV_HUGEPAGE);
#endif
}

// A fresh mapping of `length` bytes, starting on a large page when it is large enough to
// hold some, so that all of it can be had in large pages. Nothing of it is resident yet.
char* MapFresh(size_t length) {
    if (length < kLargeArray) {
        void* base =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return base == MAP_FAILED ? nullptr : static_cast<char*>(base);
    }
    if (length > SIZE_MAX - kHugePage) return nullptr;
    const size_t wider = length + kHugePage;
    void* got = mmap(nullptr, wider, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(got);
    const uintptr_t aligned =
        (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    char* base = reinterpret_cast<char*>(aligned);
    if (base > start) munmap(start, static_cast<size_t>(base - start));
    char* end = base + length;
    if (start + wider > end) munmap(end, static_cast<size_t>(start + wider - end));
    MarkForHugePages(base, length);
    return base;
}

// Moves released blocks, largest first, over [at, at + length) of a mapping of ours: their
// written pages take the place of untouched ones, with no copy and no fault. A block larger
// than what is left is cut; one the system will not move (made of parts it keeps apart)
// stays cached. Called with the cache locked.
void MoveCachedInto(Cache& cache, char* at, size_t length) {
    std::vector<bool> stuck(cache.blocks.size(), false);
    while (length > 0) {
        size_t largest = cache.blocks.size();
        for (size_t i = 0; i < cache.blocks.size(); ++i)
            if (!stuck[i] && (largest == cache.blocks.size() ||
                              cache.blocks[i].length > cache.blocks[largest].length))
                largest = i;
        if (largest == cache.blocks.size()) return;
        Block& block = cache.blocks[largest];
        const size_t moved = block.length < length ? block.length : length;
        if (mremap(block.base, moved, moved, MREMAP_MAYMOVE | MREMAP_FIXED, at) == MAP_FAILED) {
            stuck[largest] = true;
            continue;
        }
        cache.bytes -= moved;
        if (moved == block.length) {
            cache.blocks.erase(cache.blocks.begin() + static_cast<std::ptrdiff_t>(largest));
            stuck.erase(stuck.begin() + static_cast<std::ptrdiff_t>(largest));
        } else {
            block.base += moved;
            block.length -= moved;
        }
        at += moved;
        length -= moved;
    }
}

// A mapping of `length` bytes: the smallest released block that holds it (cut when much
// larger), else a fresh mapping filled with released blocks as far as they go.
char* TakeMapping(size_t length) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    size_t best = cache.blocks.size();
    for (size_t i = 0; i < cache.blocks.size(); ++i) {
        const size_t l = cache.blocks[i].length;
        if (l >= length && (best == cache.blocks.size() || l < cache.blocks[best].length)) best = i;
    }
    if (best != cache.blocks.size()) {
        Block taken = cache.blocks[best];
        cache.blocks.erase(cache.blocks.begin() + static_cast<std::ptrdiff_t>(best));
        cache.bytes -= taken.length;
        if (taken.length >= length + kSmallestRest) {
            cache.blocks.push_back({taken.base + length, taken.length - length});
            cache.bytes += taken.length - length;
        } else if (taken.length > length) {
            munmap(taken.base + length, taken.length - length);
        }
        return taken.base;
    }
    char* base = MapFresh(length);
    if (base != nullptr) MoveCachedInto(cache, base, length);
    return base;
}

// Grows a mapping of ours to `length` bytes, contents kept; the new part is filled with
// released blocks as far as they go.
char* GrowMapping(char* base, size_t mapped, size_t length) {
    void* grown = mremap(base, mapped, length, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
        // Made of parts the system keeps apart: copied into a new mapping instead.
        char* moved = TakeMapping(length);
        if (moved == nullptr) return nullptr;
        std::memcpy(moved, base, mapped);
        KeepMapping(base, mapped);
        return moved;
    }
    char* at = static_cast<char*>(grown);
    MarkForHugePages(at, length);
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    MoveCachedInto(cache, at + mapped, length - mapped);
    return at;
}

void KeepMapping(char* base, size_t length) {
    Cache& cache = TheCache();
    std::vector<Block> spent;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (length > kKeptLargeBytes) {
            spent.push_back({base, length});
        } else {
            cache.blocks.push_back({base, length});
            cache.bytes += length;
            size_t oldest = 0;
            while (cache.bytes > kKeptLargeBytes) {
                spent.push_back(cache.blocks[oldest]);
                cache.bytes -= cache.blocks[oldest].length;
                ++oldest;
            }
            cache.blocks.erase(cache.blocks.begin(),
                               cache.blocks.begin() + static_cast<std::ptrdiff_t>(oldest));
        }
    }
    // Given back outside the lock: unmapping a large array takes a while.
    for (const Block& block : spent) munmap(block.base, block.length);
}

#endif

}  // namespace

void* AllocateLargeUnfilled(size_t count, size_t size) {
    size_t bytes = 0;
    if (!Bytes(count, size, &bytes)) return nullptr;
#if !defined(ORLIMO_HEAP_ONLY)
    if (bytes >= kMappedArray) {
        if (bytes > SIZE_MAX - kHeader - kPage) return nullptr;
        const size_t length = MappingLength(bytes);
        char* base = TakeMapping(length);
        return base == nullptr ? nullptr : Ready(base, length);
    }
#endif
    return FromHeap(bytes);
}

void* AllocateLargeZeroed(size_t count, size_t size) {
    void* data = AllocateLargeUnfilled(count, size);
    if (data != nullptr) std::memset(data, 0, count * size);
    return data;
}

void* ReallocateLargeUnfilled(void* data, size_t count, size_t size) {
    if (data == nullptr) return AllocateLargeUnfilled(count, size);
    size_t bytes = 0;
    if (!Bytes(count, size, &bytes) || bytes > SIZE_MAX - kHeader - kPage) return nullptr;
    const size_t mapped = HeaderOf(data);
#if !defined(ORLIMO_HEAP_ONLY)
    if (mapped != 0) {
        const size_t length = MappingLength(bytes);
        if (length <= mapped) {
            // The end of a shrunk array serves other arrays, as a released block does.
            if (mapped - length >= kSmallestRest) {
                char* base = static_cast<char*>(data) - kHeader;
                KeepMapping(base + length, mapped - length);
                Ready(base, length);
            }
            return data;
        }
        char* grown = GrowMapping(static_cast<char*>(data) - kHeader, mapped, length);
        return grown == nullptr ? nullptr : Ready(grown, length);
    }
    if (bytes >= kMappedArray) {
        // From the heap into a mapping of its own.
        void* moved = AllocateLargeUnfilled(bytes, 1);  // bytes > the heap block's size
        if (moved == nullptr) return nullptr;
        std::memcpy(moved, data, reinterpret_cast<size_t*>(static_cast<char*>(data) - kHeader)[1]);
        ReleaseLarge(data);
        return moved;
    }
#else
    (void)mapped;
#endif
    char* block =
        static_cast<char*>(std::realloc(static_cast<char*>(data) - kHeader, bytes + kHeader));
    if (block == nullptr) return nullptr;
    reinterpret_cast<size_t*>(block)[1] = bytes;
    return block + kHeader;
}

void ReleaseLarge(void* data) {
    if (data == nullptr) return;
    const size_t mapped = HeaderOf(data);
    char* base = static_cast<char*>(data) - kHeader;
#if !defined(ORLIMO_HEAP_ONLY)
    if (mapped != 0) {
        KeepMapping(base, mapped);
        return;
    }
#else
    (void)mapped;
#endif
    std::free(base);
}

void PrefillLargeCache(size_t bytes) {
#if !defined(ORLIMO_HEAP_ONLY)
    if (bytes < kMappedArray) return;
    // More would only be given back at once.
    const size_t length =
        ((bytes < kKeptLargeBytes ? bytes : kKeptLargeBytes) + kHugePage - 1) & ~(kHugePage - 1);
    char* base = MapFresh(length);
    if (base == nullptr) return;
#if defined(MADV_POPULATE_WRITE)
    if (madvise(base, length, MADV_POPULATE_WRITE) != 0)
#endif
        for (size_t at = 0; at < length; at += kPage) base[at] = 0;
    KeepMapping(base, length);
#else
    (void)bytes;
#endif
}

size_t CachedLargeBytes() {
#if !defined(ORLIMO_HEAP_ONLY)
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.bytes;
#else
    return 0;
#endif
}

void TrimLargeCache() {
#if !defined(ORLIMO_HEAP_ONLY)
    Cache& cache = TheCache();
    std::vector<Block> spent;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        spent.swap(cache.blocks);
        cache.bytes = 0;
    }
    for (const Block& block : spent) munmap(block.base, block.length);
#endif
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
