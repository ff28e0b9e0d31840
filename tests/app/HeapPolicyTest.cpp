// The window program gives freed memory back after a run once it holds more than twice
// kKeptHeapBytes, and then keeps kKeptHeapBytes at most.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HeapPolicy.h"
#include "support/ResidentMemory.h"

namespace {

// Arrays of 8 MB, as a level's arrays are, written in and freed, with a small live block
// after each so that the freed ones sit between live blocks rather than at the top of the
// heap; the resident growth after ReturnFreedMemory.
size_t ResidentAfterFreeing(int arrayCount, std::vector<void*>* live) {
    const size_t before = ResidentBytes();
    std::vector<void*> arrays;
    for (int i = 0; i < arrayCount; ++i) {
        void* array = std::malloc(8 << 20);
        if (array == nullptr) return 0;
        std::memset(array, 1, 8 << 20);
        arrays.push_back(array);
        live->push_back(std::malloc(64));
    }
    for (void* array : arrays) std::free(array);
    ReturnFreedMemory();
    const size_t after = ResidentBytes();
    return after > before ? after - before : 0;
}

TEST(HeapPolicy, MemoryFreedByARunIsKeptUnlessItIsMuchMoreThanTheKeptAmount) {
    SetHeapPolicy();
    std::vector<void*> live;
    // 160 MB, as a 1 MP pyramid leaves: kept for the next run, which finds it written in.
    EXPECT_GT(ResidentAfterFreeing(20, &live), size_t{140} << 20);
    for (void* block : live) std::free(block);
    live.clear();
    std::free(std::malloc(1));
    // 400 MB: given back down to the kept amount (with what the first case kept).
    EXPECT_LT(ResidentAfterFreeing(50, &live), kKeptHeapBytes + (8u << 20));
    for (void* block : live) std::free(block);
}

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
