// A run's arrays are cut from a heap grown for them ahead, on ordinary pages, and growing it
// costs no resident memory; memory written in ahead of a run is where its first arrays land.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BatchHeapPolicy.h"
#include "RunHeap.h"
#include "support/ResidentMemory.h"

namespace {

// The VmFlags of the mapping that holds `address`; empty when none does.
std::string MappingFlags(const void* address) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2) {
            inside = a >= begin && a < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8) + " ";
    }
    return "";
}

bool MarkedForLargePages(const void* address) {
    return MappingFlags(address).find(" hg ") != std::string::npos;
}

// Large pages made the first run after an idle pause on a virtual machine a third slower:
// the heap a run is given must not ask for them.
TEST(RunHeap, ArraysOfARunStayOnOrdinaryPages) {
    SetBatchHeapPolicy();
    const size_t before = ResidentBytes();
    PrepareHeapForRun(1024 * 1024);
    // Growing the heap writes nothing: nothing becomes resident.
    EXPECT_LT(ResidentBytes(), before + (4u << 20));
    // Arrays as a megapixel level has them: 8 MB and 1 MB, then a small list.
    void* level = std::malloc(8 << 20);
    void* list = std::malloc(1 << 20);
    void* small = std::malloc(64 << 10);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(small, nullptr);
    const std::string flags = MappingFlags(static_cast<char*>(level) + (4 << 20));
    ASSERT_FALSE(flags.empty());
    EXPECT_FALSE(MarkedForLargePages(static_cast<char*>(level) + (4 << 20))) << flags;
    EXPECT_FALSE(MarkedForLargePages(list)) << MappingFlags(list);
    std::free(small);
    std::free(list);
    std::free(level);
}

// Even a 24-megapixel run's reserve stays below what the heap keeps when freed; otherwise
// it would be handed back at once and the run's arrays would grow the heap piece by piece.
TEST(RunHeap, LargestReserveIsKeptOnceFreed) {
    SetBatchHeapPolicy();
    const size_t before = ResidentBytes();
    PrepareHeapForRun(uint64_t{6000} * 4000);
    EXPECT_LT(ResidentBytes(), before + (4u << 20));
    // The reserve is free heap memory now, larger than the arrays of a level.
    EXPECT_GT(mallinfo2().fordblks, size_t{100} << 20);
    void* level = std::malloc(12 << 20);
    ASSERT_NE(level, nullptr);
    EXPECT_GT(mallinfo2().fordblks, size_t{88} << 20);
    std::free(level);
}

// How many of the pages of [data, data + bytes) are resident.
size_t ResidentPages(const void* data, size_t bytes, size_t* pages) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
    *pages = (end - first + page - 1) / page;
    std::vector<unsigned char> resident(*pages);
    if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return 0;
    size_t count = 0;
    for (unsigned char r : resident) count += r & 1u;
    return count;
}

bool SystemWritesPagesIn() {
    void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    const bool done = madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
    munmap(probe, 4096);
    return done;
}

// The arrays a megapixel run cuts first (a 1 MB plane, an 8 MB level array) find their
// pages already written in, untouched by the test, and what was written in is what was
// asked for, not the whole reserve.
TEST(RunHeap, FirstArraysOfARunFindTheirPagesWrittenIn) {
    if (!SystemWritesPagesIn()) GTEST_SKIP() << "the system cannot write pages in ahead";
    SetBatchHeapPolicy();
    const size_t before = ResidentBytes();
    {
        HeapFill fill(1024 * 1024, 16 << 20);
        fill.Wait();
    }
    EXPECT_LT(ResidentBytes(), before + (size_t{24} << 20));
    void* plane = std::malloc(1 << 20);
    void* level = std::malloc(8 << 20);
    ASSERT_NE(plane, nullptr);
    ASSERT_NE(level, nullptr);
    size_t pages = 0;
    EXPECT_EQ(ResidentPages(plane, 1 << 20, &pages), pages);
    EXPECT_EQ(ResidentPages(level, 8 << 20, &pages), pages);
    std::free(level);
    std::free(plane);
}

}  // namespace
