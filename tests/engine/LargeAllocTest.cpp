#include "LargeAlloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMB = size_t{1} << 20;

// Each test starts and ends with nothing kept and no budget, as a program that never asks.
class KeptArraysTest : public ::testing::Test {
protected:
    void SetUp() override { KeepReleasedLargeArrays(0); }
    void TearDown() override { KeepReleasedLargeArrays(0); }
};

TEST_F(KeptArraysTest, WithoutABudgetNothingIsKept) {
    ReleaseLarge(AllocateLargeUnfilled(4 * kMB, 1));
    EXPECT_EQ(KeptLargeArrayBytes(), 0u);
}

TEST_F(KeptArraysTest, AReleasedArrayServesTheNextOneItFits) {
    KeepReleasedLargeArrays(64 * kMB);
    void* first = AllocateLargeUnfilled(3 * kMB, 1);
    ASSERT_NE(first, nullptr);
    ReleaseLarge(first);
    EXPECT_GE(KeptLargeArrayBytes(), 3 * kMB);
    // Smaller, but not half as small: the same array.
    void* second = AllocateLargeUnfilled(2 * kMB, 1);
    EXPECT_EQ(second, first);
    EXPECT_EQ(KeptLargeArrayBytes(), 0u);
    EXPECT_GE(LargeArrayRoom(second, 1), 3 * kMB);
    ReleaseLarge(second);
}

TEST_F(KeptArraysTest, ARequestNoKeptArrayServesFreesAsManyBytesOldestFirst) {
    KeepReleasedLargeArrays(64 * kMB);
    void* a = AllocateLargeUnfilled(2 * kMB, 1);
    void* b = AllocateLargeUnfilled(2 * kMB, 1);
    void* large = AllocateLargeUnfilled(16 * kMB, 1);
    for (void* array : {a, b, large}) ReleaseLarge(array);
    const size_t largeBytes = LargeArrayRoom(large, 1);
    // Too small for 3 MB, the large one more than twice too large: the two oldest make way
    // for the fresh array, and the large one stays for a request it fits.
    void* fresh = AllocateLargeUnfilled(3 * kMB, 1);
    EXPECT_NE(fresh, large);
    EXPECT_EQ(KeptLargeArrayBytes(), largeBytes);
    void* next = AllocateLargeUnfilled(12 * kMB, 1);
    EXPECT_EQ(next, large);
    ReleaseLarge(fresh);
    ReleaseLarge(next);
}

TEST_F(KeptArraysTest, AGrowingArrayMovesIntoAKeptOneWithItsContents) {
    KeepReleasedLargeArrays(64 * kMB);
    void* room = AllocateLargeUnfilled(8 * kMB, 1);
    void* huge = AllocateLargeUnfilled(32 * kMB, 1);
    auto* list = static_cast<uint32_t*>(AllocateLargeUnfilled(kMB / 4, sizeof(uint32_t)));
    ASSERT_NE(list, nullptr);
    for (uint32_t i = 0; i < kMB / 4; ++i) list[i] = i * 2654435761u;
    const size_t listBytes = LargeArrayRoom(list, 1);
    ReleaseLarge(huge);
    ReleaseLarge(room);
    // A kept array up to eight times the size serves a growth, the rest room for the growth
    // to come; one larger still stays for a request of its own size.
    auto* grown = static_cast<uint32_t*>(ReallocateLargeUnfilled(list, kMB / 2, sizeof(uint32_t)));
    ASSERT_EQ(static_cast<void*>(grown), room);
    for (uint32_t i = 0; i < kMB / 4; ++i) ASSERT_EQ(grown[i], i * 2654435761u) << i;
    EXPECT_GE(LargeArrayRoom(grown, sizeof(uint32_t)), 2 * kMB);
    // Kept besides: the huge array, and the one the list left.
    EXPECT_EQ(KeptLargeArrayBytes(), LargeArrayRoom(huge, 1) + listBytes);
    ReleaseLarge(grown);
}

TEST_F(KeptArraysTest, TheBudgetHoldsOldestGoFirstAndALowerBudgetFreesThem) {
    KeepReleasedLargeArrays(7 * kMB);
    std::vector<void*> arrays;
    for (int i = 0; i < 4; ++i) arrays.push_back(AllocateLargeUnfilled(2 * kMB, 1));
    for (void* a : arrays) ReleaseLarge(a);
    EXPECT_LE(KeptLargeArrayBytes(), 7 * kMB);
    EXPECT_GE(KeptLargeArrayBytes(), 4 * kMB);
    // The newest is kept: the next request of its size gets one of the last released.
    void* again = AllocateLargeUnfilled(2 * kMB, 1);
    EXPECT_TRUE(again == arrays[3] || again == arrays[2]);
    ReleaseLarge(again);
    // Larger than the budget: freed at once.
    ReleaseLarge(AllocateLargeUnfilled(8 * kMB, 1));
    EXPECT_LE(KeptLargeArrayBytes(), 7 * kMB);
    KeepReleasedLargeArrays(0);
    EXPECT_EQ(KeptLargeArrayBytes(), 0u);
}

TEST_F(KeptArraysTest, SmallArraysAndNullAreNotKept) {
    KeepReleasedLargeArrays(64 * kMB);
    ReleaseLarge(nullptr);
    ReleaseLarge(AllocateLargeUnfilled(4096, 1));
    EXPECT_EQ(KeptLargeArrayBytes(), 0u);
}

TEST_F(KeptArraysTest, ThreadsShareTheKeptArraysSafely) {
    KeepReleasedLargeArrays(32 * kMB);
    auto churn = [](uint8_t mark) {
        for (int i = 0; i < 200; ++i) {
            const size_t bytes = (1 + i % 5) * kMB / 2;
            auto* a = static_cast<uint8_t*>(AllocateLargeUnfilled(bytes, 1));
            ASSERT_NE(a, nullptr);
            std::memset(a, mark, bytes);
            // Another thread writing into an array it was also handed would show here.
            for (size_t k = 0; k < bytes; k += 4096) ASSERT_EQ(a[k], mark);
            ReleaseLarge(a);
        }
    };
    std::thread other(churn, uint8_t{0x5a});
    churn(0xa5);
    other.join();
    EXPECT_LE(KeptLargeArrayBytes(), 32 * kMB);
}

}  // namespace
