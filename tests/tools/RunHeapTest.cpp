// A run's arrays are cut from heap memory marked for 2 MB pages, and marking it costs no
// resident memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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

TEST(RunHeap, ArraysOfARunComeFromMemoryMarkedForLargePages) {
    SetToolHeapPolicy();
    const size_t before = ResidentBytes();
    PrepareHeapForRun(1024 * 1024);
    // Marking is advice on untouched memory: nothing becomes resident.
    EXPECT_LT(ResidentBytes(), before + (4u << 20));
    // Arrays as a megapixel level has them: 8 MB and 1 MB, then a small list.
    void* level = std::malloc(8 << 20);
    void* list = std::malloc(1 << 20);
    void* small = std::malloc(64 << 10);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(MarkedForLargePages(static_cast<char*>(level) + (4 << 20)))
        << MappingFlags(level);
    EXPECT_TRUE(MarkedForLargePages(list)) << MappingFlags(list);
    std::free(small);
    std::free(list);
    std::free(level);
}

// Even a 24-megapixel run's reserve stays below what the heap keeps when freed; otherwise
// it would be handed back at once and the arrays would land in unmarked memory.
TEST(RunHeap, LargestReserveIsKeptOnceFreed) {
    SetToolHeapPolicy();
    const size_t before = ResidentBytes();
    PrepareHeapForRun(uint64_t{6000} * 4000);
    EXPECT_LT(ResidentBytes(), before + (4u << 20));
    void* level = std::malloc(12 << 20);
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(MarkedForLargePages(static_cast<char*>(level) + (6 << 20)))
        << MappingFlags(level);
    std::free(level);
}

}  // namespace
