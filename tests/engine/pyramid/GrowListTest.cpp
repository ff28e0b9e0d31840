#include <gtest/gtest.h>

#include "pyramid/PyramidRecords.h"

namespace {

TEST(GrowList, FreshVertexListGrowsAtTenthPushTo19ThenTo29) {
    VertexList list;
    ASSERT_EQ(CreateVertexList(&list, kGrowStep), 0);
    EXPECT_EQ(list.capacity, 9);
    Vertex vertices[20] = {};
    for (int i = 0; i < 9; ++i) ASSERT_EQ(PushPointer(&list, kGrowStep, &vertices[i]), i + 1);
    EXPECT_EQ(list.capacity, 9);
    ASSERT_EQ(PushPointer(&list, kGrowStep, &vertices[9]), 10);
    EXPECT_EQ(list.capacity, 19);
    for (int i = 10; i < 19; ++i) ASSERT_EQ(PushPointer(&list, kGrowStep, &vertices[i]), i + 1);
    EXPECT_EQ(list.capacity, 19);
    ASSERT_EQ(PushPointer(&list, kGrowStep, &vertices[19]), 20);
    EXPECT_EQ(list.capacity, 29);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(list.items[i], &vertices[i]) << i;
    ReleaseVertexList(&list);
    EXPECT_EQ(list.items, nullptr);
}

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
    ASSERT_EQ(CreateIntList(&list, kGrowStep), 0);
    EXPECT_EQ(FindInList(&list, 5), -1);
    for (int v : {3, 5, 8, 5}) ASSERT_EQ(PushInt(&list, kGrowStep, v), 0);
    EXPECT_EQ(FindInList(&list, 5), 1);
    EXPECT_EQ(FindInList(&list, 8), 2);
    EXPECT_EQ(FindInList(&list, 4), -1);
    ReleaseIntList(&list);

    VertexList neighbours;
    ASSERT_EQ(CreateVertexList(&neighbours, kGrowStep), 0);
    Vertex a{}, b{};
    EXPECT_EQ(FindInList(&neighbours, &a), -1);
    ASSERT_EQ(PushPointer(&neighbours, kGrowStep, &b), 1);
    ASSERT_EQ(PushPointer(&neighbours, kGrowStep, &a), 2);
    EXPECT_EQ(FindInList(&neighbours, &a), 1);
    ReleaseVertexList(&neighbours);
}

TEST(GrowList, PushEdgeCopiesTheWholeRecord) {
    EdgeList edges;
    ASSERT_EQ(CreateEdgeList(&edges, kGrowStep), 0);
    int32_t pixel = 42;
    Edge e{};
    e.active = 1;
    e.diffY = -3;
    e.diffCb = 4;
    e.diffCr = 5;
    e.pairs = 6;
    e.pixels = IntList{&pixel, 1, 9};
    ASSERT_EQ(PushEdge(&edges, kGrowStep, e), 1);
    e.diffY = 99;
    const Edge& stored = edges.items[0];
    EXPECT_EQ(stored.active, 1);
    EXPECT_EQ(stored.diffY, -3);
    EXPECT_EQ(stored.pairs, 6);
    EXPECT_EQ(stored.pixels.items, &pixel);
    EXPECT_EQ(stored.pixels.capacity, 9);
    ReleaseEdgeList(&edges);
}

TEST(GrowList, PushThatCannotGrowLeavesTheListUnchanged) {
    IntList list;
    ASSERT_EQ(CreateIntList(&list, 1), 0);  // capacity 0: the first push must grow
    int32_t* before = list.items;
    EXPECT_EQ(PushInt(&list, 0, 7), -1);  // a step of 0 cannot make room
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.items, before);
    ReleaseIntList(&list);
}

}  // namespace
