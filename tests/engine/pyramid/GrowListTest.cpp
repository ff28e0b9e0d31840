/*
 * Checks the growable integer list, which also serves as a stack, through its create, push, pop,
 * find and release calls. The growth step is handed to each push, so these tests pass the same
 * step as at creation unless they want growth to fail.
 */
#include <gtest/gtest.h>

#include "pyramid/GrowList.h"

namespace {

// With a step of 10 the capacity starts at 9, the tenth push raises it to 19 and the twentieth to
// 29.
TEST(GrowList, FreshListKeepsOneSpareElementAndGrowsByTheStepOnly) {
    IntList list;
    ASSERT_EQ(CreateIntList(&list, 10), 0);
    EXPECT_EQ(list.capacity, 9);
    for (int i = 0; i < 9; ++i) ASSERT_EQ(PushInt(&list, 10, i), 0);
    EXPECT_EQ(list.capacity, 9);
    ASSERT_EQ(PushInt(&list, 10, 9), 0);
    EXPECT_EQ(list.capacity, 19);
    for (int i = 10; i < 19; ++i) ASSERT_EQ(PushInt(&list, 10, i), 0);
    EXPECT_EQ(list.capacity, 19);
    ASSERT_EQ(PushInt(&list, 10, 19), 0);
    EXPECT_EQ(list.capacity, 29);
    EXPECT_EQ(list.count, 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(list.items[i], i) << i;
    ReleaseIntList(&list);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0);
}

// A step of 2 makes the seven pushes grow the list several times, so the pops also show that
// values survive growth.
TEST(GrowList, IntStackPushesPopsInLastInFirstOutOrder) {
    IntList stack;
    ASSERT_EQ(CreateIntList(&stack, 2), 0);
    for (int v = 1; v <= 7; ++v) ASSERT_EQ(PushInt(&stack, 2, v * 10), 0);
    EXPECT_EQ(stack.count, 7);
    for (int v = 7; v >= 1; --v) EXPECT_EQ(PopInt(&stack), v * 10);
    EXPECT_EQ(stack.count, 0);
    ReleaseIntList(&stack);
}

TEST(GrowList, FindReturnsFirstPositionOrMinusOne) {
    IntList list;
    ASSERT_EQ(CreateIntList(&list, 10), 0);
    EXPECT_EQ(FindInList(&list, 5), -1);
    for (int v : {3, 5, 8, 5}) ASSERT_EQ(PushInt(&list, 10, v), 0);
    EXPECT_EQ(FindInList(&list, 5), 1);
    EXPECT_EQ(FindInList(&list, 8), 2);
    EXPECT_EQ(FindInList(&list, 4), -1);
    ReleaseIntList(&list);
}

TEST(GrowList, PushThatCannotGrowLeavesTheListUnchanged) {
    IntList list;
    ASSERT_EQ(CreateIntList(&list, 1), 0);  // capacity 0: the first push must grow
    // Remembered to show that a failed push keeps the same buffer, which the list still owns and
    // releases below.
    int32_t* before = list.items;
    EXPECT_EQ(PushInt(&list, 0, 7), -1);  // a step of 0 cannot make room
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.items, before);
    ReleaseIntList(&list);
}

}  // namespace
