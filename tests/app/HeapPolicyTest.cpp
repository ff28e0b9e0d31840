// The window program keeps at most kKeptHeapBytes of freed memory between runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HeapPolicy.h"
#include "support/ResidentMemory.h"

namespace {

TEST(HeapPolicy, FreedArraysOfARunAreReturnedBeyondTheKeptAmount) {
    SetHeapPolicy();
    const size_t before = ResidentBytes();
    // 400 MB in arrays of 8 MB, as a level's arrays are, with a small live block after each
    // so that the freed ones sit between live blocks rather than at the top of the heap.
    std::vector<void*> arrays, kept;
    for (int i = 0; i < 50; ++i) {
        void* array = std::malloc(8 << 20);
        ASSERT_NE(array, nullptr);
        std::memset(array, 1, 8 << 20);
        arrays.push_back(array);
        kept.push_back(std::malloc(64));
    }
    ASSERT_GT(ResidentBytes(), before + (300u << 20));
    for (void* array : arrays) std::free(array);
    ReturnFreedMemory();
    EXPECT_LT(ResidentBytes(), before + kKeptHeapBytes + (8u << 20));
    for (void* block : kept) std::free(block);
}

}  // namespace
