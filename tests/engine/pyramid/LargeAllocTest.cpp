// The engine's large arrays: contents kept through every kind of resize, released pages
// reused by later arrays without faulting again, released memory kept only up to its bound,
// memory written ahead of a run serving its first arrays, and arrays taken and given back from
// several threads at once.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "pyramid/LargeAlloc.h"

namespace {

constexpr size_t kMB = size_t{1} << 20;

size_t ResidentBytes() {
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Share of the pages of [data, data + bytes) that are resident.
double ResidentFraction(const void* data, size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
    std::vector<unsigned char> resident((end - first + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return -1;
    size_t count = 0;
    for (unsigned char r : resident) count += r & 1u;
    return static_cast<double>(count) / static_cast<double>(resident.size());
}

void Fill(void* data, size_t bytes, uint8_t seed) {
    auto* p = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
}

size_t FirstWrong(const void* data, size_t bytes, uint8_t seed) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i)
        if (p[i] != static_cast<uint8_t>(seed + i * 7)) return i;
    return bytes;
}

// Arrays in this build come from mappings kept when released (not so under the sanitizers,
// whose leak checker sees only the heap).
bool CacheInUse() {
    TrimLargeCache();
    void* probe = AllocateLargeUnfilled(4 * kMB, 1);
    ReleaseLarge(probe);
    const bool kept = CachedLargeBytes() > 0;
    TrimLargeCache();
    return kept;
}

TEST(LargeAlloc, ResizeKeepsTheContentsItHeld) {
    struct Case {
        size_t from, to;
    };
    // Heap to heap, heap to mapping, mapping grown, mapping shrunk, mapping to a heap size.
    const Case cases[] = {{1000, 4000},        {100 * 1024, 3 * kMB}, {3 * kMB, 40 * kMB},
                          {40 * kMB, 2 * kMB}, {2 * kMB, 100},        {0, 5 * kMB}};
    for (const Case& c : cases) {
        void* data = AllocateLargeUnfilled(c.from, 1);
        ASSERT_NE(data, nullptr) << c.from;
        Fill(data, c.from, 3);
        void* resized = ReallocateLargeUnfilled(data, c.to, 1);
        ASSERT_NE(resized, nullptr) << c.from << " -> " << c.to;
        const size_t kept = c.from < c.to ? c.from : c.to;
        EXPECT_EQ(FirstWrong(resized, kept, 3), kept) << c.from << " -> " << c.to;
        // The whole new size is usable.
        Fill(resized, c.to, 5);
        EXPECT_EQ(FirstWrong(resized, c.to, 5), c.to);
        ReleaseLarge(resized);
    }
    ReleaseLarge(nullptr);
}

TEST(LargeAlloc, ZeroedArraysAreZeroEvenFromWrittenMemory) {
    for (size_t bytes : {size_t{100}, 8 * kMB}) {
        void* used = AllocateLargeUnfilled(bytes, 1);
        ASSERT_NE(used, nullptr);
        std::memset(used, 0xAB, bytes);
        ReleaseLarge(used);
        auto* zeroed = static_cast<uint8_t*>(AllocateLargeZeroed(bytes / 4, 4));
        ASSERT_NE(zeroed, nullptr);
        size_t nonZero = 0;
        for (size_t i = 0; i < bytes; ++i) nonZero += zeroed[i] != 0;
        EXPECT_EQ(nonZero, 0u) << bytes;
        ReleaseLarge(zeroed);
    }
}

TEST(LargeAlloc, SizesThatOverflowAreRefused) {
    EXPECT_EQ(AllocateLargeUnfilled(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(AllocateLargeUnfilled(SIZE_MAX - 8, 1), nullptr);
    void* data = AllocateLargeUnfilled(2 * kMB, 1);
    ASSERT_NE(data, nullptr);
    Fill(data, 2 * kMB, 9);
    EXPECT_EQ(ReallocateLargeUnfilled(data, SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(FirstWrong(data, 2 * kMB, 9), 2 * kMB);  // left as it was
    ReleaseLarge(data);
}

// What a pyramid does level after level and run after run: the next arrays land in pages
// the last ones wrote, resident before they are written (fresh ones would fault in on first
// write, large pages or not); a larger one grows a released one, its pages kept.
TEST(LargeAlloc, ReleasedPagesServeTheNextArraysAlreadyResident) {
    if (!CacheInUse()) GTEST_SKIP() << "arrays come from the heap in this build";
    void* first = AllocateLargeUnfilled(24 * kMB, 1);
    ASSERT_NE(first, nullptr);
    std::memset(first, 1, 24 * kMB);
    ReleaseLarge(first);

    void* level = AllocateLargeUnfilled(16 * kMB, 1);
    void* list = AllocateLargeUnfilled(6 * kMB, 1);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ResidentFraction(level, 16 * kMB), 1.0);
    EXPECT_EQ(ResidentFraction(list, 6 * kMB), 1.0);
    ReleaseLarge(list);
    ReleaseLarge(level);

    // Larger than anything released: the largest released block grows, so its 16 MB are
    // resident from the start and only the rest is new.
    void* larger = AllocateLargeUnfilled(40 * kMB, 1);
    ASSERT_NE(larger, nullptr);
    const double resident = ResidentFraction(larger, 40 * kMB);
    EXPECT_GE(resident, 0.39);
    EXPECT_LT(resident, 0.9);
    ReleaseLarge(larger);

    // Without the cache every array is fresh: only the page of its header (one large page at
    // most) is resident.
    TrimLargeCache();
    void* fresh = AllocateLargeUnfilled(16 * kMB, 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_LE(ResidentFraction(fresh, 16 * kMB), 0.125);
    ReleaseLarge(fresh);
    TrimLargeCache();
}

TEST(LargeAlloc, TheEndOfAShrunkArrayServesOtherArrays) {
    if (!CacheInUse()) GTEST_SKIP() << "arrays come from the heap in this build";
    void* lists = AllocateLargeUnfilled(16 * kMB, 1);
    ASSERT_NE(lists, nullptr);
    Fill(lists, 16 * kMB, 3);
    void* shrunk = ReallocateLargeUnfilled(lists, 2 * kMB, 1);
    ASSERT_EQ(shrunk, lists);
    EXPECT_EQ(FirstWrong(shrunk, 2 * kMB, 3), 2 * kMB);
    EXPECT_GE(CachedLargeBytes(), 13 * kMB);
    void* next = AllocateLargeUnfilled(12 * kMB, 1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(ResidentFraction(next, 12 * kMB), 1.0);
    // Grown again, the array keeps what it held.
    void* regrown = ReallocateLargeUnfilled(shrunk, 8 * kMB, 1);
    ASSERT_NE(regrown, nullptr);
    EXPECT_EQ(FirstWrong(regrown, 2 * kMB, 3), 2 * kMB);
    ReleaseLarge(next);
    ReleaseLarge(regrown);
    TrimLargeCache();
}

TEST(LargeAlloc, MemoryWrittenAheadServesARunsFirstArraysAlreadyResident) {
    if (!CacheInUse()) GTEST_SKIP() << "arrays come from the heap in this build";
    PrefillLargeCache(32 * kMB);
    EXPECT_GE(CachedLargeBytes(), 32 * kMB);
    void* planes = AllocateLargeUnfilled(12 * kMB, 1);
    void* lists = AllocateLargeUnfilled(10 * kMB, 1);
    ASSERT_NE(planes, nullptr);
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(ResidentFraction(planes, 12 * kMB), 1.0);
    EXPECT_EQ(ResidentFraction(lists, 10 * kMB), 1.0);
    ReleaseLarge(lists);
    ReleaseLarge(planes);
    // Never more than the cache keeps, which would be given back at once.
    TrimLargeCache();
    PrefillLargeCache(kKeptLargeBytes + 64 * kMB);
    EXPECT_LE(CachedLargeBytes(), kKeptLargeBytes);
    TrimLargeCache();
}

TEST(LargeAlloc, ReleasedMemoryIsKeptOnlyUpToTheBound) {
    if (!CacheInUse()) GTEST_SKIP() << "arrays come from the heap in this build";
    const size_t before = ResidentBytes();
    std::vector<void*> arrays;
    for (int i = 0; i < 40; ++i) {
        void* array = AllocateLargeUnfilled(16 * kMB, 1);
        ASSERT_NE(array, nullptr);
        std::memset(array, 1, 16 * kMB);
        arrays.push_back(array);
    }
    ASSERT_GT(ResidentBytes(), before + 600 * kMB);
    for (void* array : arrays) ReleaseLarge(array);
    EXPECT_LE(CachedLargeBytes(), kKeptLargeBytes);
    EXPECT_LT(ResidentBytes(), before + kKeptLargeBytes + 8 * kMB);
    // One array larger than the bound is given back at once.
    void* huge = AllocateLargeUnfilled(kKeptLargeBytes + 4 * kMB, 1);
    ASSERT_NE(huge, nullptr);
    ReleaseLarge(huge);
    EXPECT_LE(CachedLargeBytes(), kKeptLargeBytes);
    TrimLargeCache();
    EXPECT_EQ(CachedLargeBytes(), 0u);
    EXPECT_LT(ResidentBytes(), before + 8 * kMB);
}

// Runs on several threads share the cache: no array is ever handed to two of them.
TEST(LargeAlloc, ThreadsTakeAndGiveBackArraysAtOnce) {
    constexpr int kThreads = 4;
    std::vector<size_t> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 60; ++i) {
                const size_t bytes = (size_t{1} + static_cast<size_t>((i * 7 + t) % 9)) * kMB / 2;
                void* a = AllocateLargeUnfilled(bytes, 1);
                void* b = AllocateLargeUnfilled(bytes / 3 + 1, 1);
                if (a == nullptr || b == nullptr) {
                    ++wrong[t];
                } else {
                    Fill(a, bytes, static_cast<uint8_t>(t));
                    Fill(b, bytes / 3 + 1, static_cast<uint8_t>(t + 100));
                    std::this_thread::yield();
                    wrong[t] += FirstWrong(a, bytes, static_cast<uint8_t>(t)) != bytes;
                    wrong[t] += FirstWrong(b, bytes / 3 + 1, static_cast<uint8_t>(t + 100)) !=
                                bytes / 3 + 1;
                }
                ReleaseLarge(b);
                ReleaseLarge(a);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0u) << "thread " << t;
    TrimLargeCache();
}

}  // namespace
