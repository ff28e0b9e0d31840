#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "LevelFixture.h"

namespace {

void Survive(LevelFixture& f, std::initializer_list<int> vertices) {
    for (int i : vertices) f.at(0, i).survivor = 1;
}

void Activate(LevelFixture& f, int vertex, int slot) { f.edge(0, vertex, slot).active = 1; }

// A 2 x 2 block of one-pixel vertices with the neighbour orders below.
LevelSpec Block() {
    LevelSpec spec;
    spec.vertices = {{10, 1, 10.0f, 100, 150}, {20, 1, 20.0f, 110, 140},
                     {30, 1, 30.0f, 120, 130}, {40, 1, 40.0f, 130, 120}};
    spec.neighbours = {{2, 1, 3}, {0, 3, 2}, {0, 3, 1}, {2, 1, 0}};
    spec.width = 2;
    spec.height = 2;
    spec.labels = {0, 1,
                   2, 3};
    return spec;
}

TEST(NextLevel, EveryVertexSurvivingGivesACopy) {
    LevelFixture f(Block());
    Survive(f, {0, 1, 2, 3});
    ASSERT_EQ(f.Contract(), 0);
    ASSERT_EQ(f.pyramid.counts[1], 4);
    for (int i = 0; i < 4; ++i) {
        const Vertex& low = f.at(0, i);
        const Vertex& up = f.at(1, i);
        EXPECT_EQ(low.parent, &up);
        EXPECT_EQ(up.index, i);
        EXPECT_EQ(up.survivor, 0);
        EXPECT_EQ(up.y, low.y);
        EXPECT_EQ(up.cb, low.cb);
        EXPECT_EQ(up.cr, low.cr);
        EXPECT_EQ(up.area, 1);
        EXPECT_EQ(up.sumY, low.sumY);
        EXPECT_EQ(up.sumY2, low.sumY2);
        // Level 0 held each pixel's luminance; from the sums a single pixel has none.
        EXPECT_EQ(up.deviation, 0.0f);
        EXPECT_NE(up.neighborhood.items, low.neighborhood.items);
        EXPECT_EQ(up.neighborhood.capacity, 9);
        EXPECT_EQ(f.NeighbourIndices(1, i), f.NeighbourIndices(0, i)) << i;
        EXPECT_EQ(f.pyramid.recfields[1][i], &up);
    }
    EXPECT_EQ(f.pyramid.maxDeviation, 0.0f);
}

TEST(NextLevel, CopyAboveLevelZeroKeepsDeviations) {
    LevelSpec spec = Block();
    LevelFixture f(spec);
    // Vertex 2 stands for pixels 10, 10, 10, 13.
    f.at(0, 2).area = 4;
    f.at(0, 2).sumY = 43;
    f.at(0, 2).sumY2 = 469.0;
    Survive(f, {0, 1, 2, 3});
    ASSERT_EQ(f.Contract(), 0);
    const float deviation = f.at(1, 2).deviation;
    EXPECT_EQ(deviation, static_cast<float>(std::sqrt(469.0 / 4 - 10.75 * 10.75)));
    f.pyramid.level = 1;
    for (int i = 0; i < 4; ++i) f.at(1, i).survivor = 1;
    ASSERT_EQ(f.Contract(), 0);
    EXPECT_EQ(f.at(2, 2).deviation, deviation);
    EXPECT_EQ(f.pyramid.maxDeviation, deviation);
}

struct MeanCase {
    const char* name;
    int y0, area0, y1, area1;
    int expected;
};

class AreaWeightedColour : public ::testing::TestWithParam<MeanCase> {};

TEST_P(AreaWeightedColour, RoundsHalfUp) {
    const MeanCase& c = GetParam();
    LevelSpec spec;
    spec.vertices = {{c.y0, c.area0, 0.0f, c.y0, 255 - c.y0},
                     {c.y1, c.area1, 0.0f, c.y1, 255 - c.y1}};
    spec.neighbours = {{1}, {0}};
    LevelFixture f(spec);
    Survive(f, {1});
    Activate(f, 0, 0);
    ASSERT_EQ(f.Contract(), 0);
    ASSERT_EQ(f.pyramid.counts[1], 1);
    const Vertex& v = f.at(1, 0);
    EXPECT_EQ(v.y, c.expected);
    EXPECT_EQ(v.cb, c.expected);
    EXPECT_EQ(v.area, c.area0 + c.area1);
    EXPECT_EQ(v.sumY, int64_t{c.y0} * c.area0 + int64_t{c.y1} * c.area1);
    EXPECT_EQ(f.at(0, 0).parent, &v);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AreaWeightedColour,
    ::testing::Values(MeanCase{"TenPointSevenFiveToEleven", 10, 3, 13, 1, 11},
                      MeanCase{"HalfRoundsUp", 10, 1, 11, 1, 11},
                      MeanCase{"BelowHalfRoundsDown", 10, 3, 11, 1, 10},
                      MeanCase{"LargeAreasExact", 200, 1000000, 201, 1000000, 201}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NextLevel, RegionStatisticsAddUpOverChildren) {
    LevelSpec spec;
    spec.vertices = {{10, 3}, {13, 1}};
    spec.neighbours = {{1}, {0}};
    LevelFixture f(spec);
    Survive(f, {1});
    Activate(f, 0, 0);
    ASSERT_EQ(f.Contract(), 0);
    const Vertex& v = f.at(1, 0);
    EXPECT_EQ(v.sumY2, 469.0);
    // mean 10.75, mean of squares 117.25.
    const float expected = static_cast<float>(std::sqrt(1.6875));
    EXPECT_EQ(v.deviation, expected);
    EXPECT_EQ(f.pyramid.maxDeviation, expected);
}

TEST(NextLevel, NegativeVarianceFromRoundingGivesZeroDeviation) {
    LevelSpec spec;
    spec.vertices = {{1, 1}};
    spec.neighbours = {{}};
    LevelFixture f(spec);
    f.at(0, 0).sumY2 = 0.5;  // below sumY^2 / area
    Survive(f, {0});
    ASSERT_EQ(f.Contract(), 0);
    EXPECT_EQ(f.at(1, 0).deviation, 0.0f);
}

TEST(NextLevel, WhiteRegionOfManyChildrenStaysWhite) {
    // Single-precision accumulation of 255 x area over 70,000 children overshoots the true
    // mean by more than half a level; the stored colour must not wrap to 0.
    LevelSpec spec;
    spec.vertices.push_back({255, 33686018});
    spec.neighbours.push_back({});
    for (int i = 0; i < 70000; ++i) {
        spec.vertices.push_back({255, 255});
        spec.neighbours.push_back({0});
    }
    LevelFixture f(spec);
    Survive(f, {0});
    for (int i = 1; i <= 70000; ++i) Activate(f, i, 0);
    ASSERT_EQ(f.Contract(), 0);
    EXPECT_EQ(f.at(1, 0).y, 255);
    EXPECT_EQ(f.at(1, 0).deviation, 0.0f);
}

TEST(LinkNonSurvivors, ClosestSurvivorAcrossAnActiveEdgeFirstSlotWinningTies) {
    LevelSpec spec;
    // Non-survivor 0 (y 10); survivors 1 (20, active), 2 (12, inactive), 3 (16, active),
    // 4 (4, active). 3 and 4 are both 6 away; 3 comes first.
    spec.vertices = {{10}, {20}, {12}, {16}, {4}};
    spec.neighbours = {{1, 2, 3, 4}, {0}, {0}, {0}, {0}};
    LevelFixture f(spec);
    Survive(f, {1, 2, 3, 4});
    for (int k : {0, 2, 3}) Activate(f, 0, k);
    testing::internal::CaptureStdout();
    ASSERT_EQ(f.Contract(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(f.at(0, 0).parent, &f.at(1, 2));
    EXPECT_EQ(f.pyramid.recfields[1][0], &f.at(1, 2));
    EXPECT_EQ(f.at(1, 2).area, 2);
    EXPECT_EQ(f.at(1, 2).y, 13);  // (16 + 10) / 2
}

TEST(LinkNonSurvivors, NonSurvivorWithoutSimilarSurvivorIsReported) {
    LevelSpec spec;
    spec.vertices = {{10}, {20}, {30}};
    spec.neighbours = {{1}, {0, 2}, {1}};
    LevelFixture f(spec);
    Survive(f, {0});
    Activate(f, 1, 0);  // 1 joins 0; 2 has no active edge
    testing::internal::CaptureStdout();
    ASSERT_EQ(f.Contract(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "problem in the allocation of non survivors #2\n");
    EXPECT_EQ(f.at(0, 1).parent, &f.at(1, 0));
    EXPECT_EQ(f.at(1, 0).area, 2);
}

TEST(ComputeLevelAttributes, EmptyRegionIsReportedAndGivenAreaOne) {
    LevelSpec spec;
    spec.vertices = {{10}, {20}, {30}};
    spec.neighbours = {{}, {}, {}};
    LevelFixture f(spec);
    f.at(0, 2).area = 0;
    f.at(0, 2).sumY = 0;
    f.at(0, 2).sumY2 = 0.0;
    Survive(f, {0, 1, 2});
    testing::internal::CaptureStdout();
    ASSERT_EQ(f.Contract(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "probleme : aire du sommet 2 nulle\n");
    EXPECT_EQ(f.at(1, 2).area, 1);
    EXPECT_EQ(f.at(1, 2).y, 0);
}

// Lower vertices 0, 1 -> P; 2 -> Q; 3, 4 -> R, with adjacency
//   0:[3,1]  1:[0,2,4]  2:[1,4]  3:[0,4]  4:[3,1,2]
// The walk meets P-R (0-3), P-Q (1-2), Q-P, Q-R, R-P, R-Q; P-R again through 1-4.
TEST(ConnectNextLevel, NeighboursInOrderOfFirstMeetingEachOnce) {
    LevelSpec spec;
    spec.vertices = {{10}, {11}, {50}, {90}, {91}};
    spec.neighbours = {{3, 1}, {0, 2, 4}, {1, 4}, {0, 4}, {3, 1, 2}};
    LevelFixture f(spec);
    Survive(f, {0, 2, 3});
    Activate(f, 1, 0);
    Activate(f, 4, 0);
    ASSERT_EQ(f.Contract(), 0);
    ASSERT_EQ(f.pyramid.counts[1], 3);
    EXPECT_EQ(f.NeighbourIndices(1, 0), (std::vector<int>{2, 1}));
    EXPECT_EQ(f.NeighbourIndices(1, 1), (std::vector<int>{0, 2}));
    EXPECT_EQ(f.NeighbourIndices(1, 2), (std::vector<int>{0, 1}));
    for (int i = 0; i < 3; ++i) {
        const Vertex& v = f.at(1, i);
        for (int k = v.neighborhood.count; k < v.neighborhood.capacity; ++k)
            EXPECT_EQ(v.neighborhood.items[k], nullptr);
    }
}

// Twenty-one isolated survivors copied up; the copies are filled by hand.
class AddNeighborGrowth : public ::testing::Test {
protected:
    AddNeighborGrowth() : f(Isolated()) {
        for (int i = 0; i < 21; ++i) f.at(0, i).survivor = 1;
        EXPECT_EQ(f.Contract(), 0);
    }
    static LevelSpec Isolated() {
        LevelSpec spec;
        for (int i = 0; i < 21; ++i) {
            spec.vertices.push_back({i});
            spec.neighbours.push_back({});
        }
        return spec;
    }
    LevelFixture f;
};

TEST_F(AddNeighborGrowth, TenthNeighbourGrowsListsTo19AndTwentiethTo29) {
    Vertex* v = &f.at(1, 0);
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(AddNeighbor(&f.pyramid, v, &f.at(1, i)), i - 1);
    EXPECT_EQ(v->neighborhood.capacity, 9);
    testing::internal::CaptureStdout();
    EXPECT_EQ(AddNeighbor(&f.pyramid, v, &f.at(1, 10)), 9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(v->neighborhood.capacity, 19);
    EXPECT_EQ(v->neighborhood.count, 10);
    for (int k = 10; k < 19; ++k) EXPECT_EQ(v->neighborhood.items[k], nullptr);
    // Known neighbour: its slot, nothing added; the vertex itself: -1.
    EXPECT_EQ(AddNeighbor(&f.pyramid, v, &f.at(1, 4)), 3);
    EXPECT_EQ(AddNeighbor(&f.pyramid, v, v), -1);
    EXPECT_EQ(v->neighborhood.count, 10);
    for (int i = 11; i <= 19; ++i) EXPECT_EQ(AddNeighbor(&f.pyramid, v, &f.at(1, i)), i - 1);
    EXPECT_EQ(v->neighborhood.capacity, 19);
    // Edge records keep their slots across a growth.
    v->edges.items[5].diffY = 77;
    EXPECT_EQ(AddNeighbor(&f.pyramid, v, &f.at(1, 20)), 19);
    EXPECT_EQ(v->neighborhood.capacity, 29);
    EXPECT_EQ(v->edges.items[5].diffY, 77);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(v->neighborhood.items[k], &f.at(1, k + 1));
}

TEST_F(AddNeighborGrowth, ListOfCapacityZeroIsReportedAndGrown) {
    Vertex* v = &f.at(1, 3);
    v->neighborhood.capacity = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(AddNeighbor(&f.pyramid, v, &f.at(1, 4)), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Le sommet 3 a zero voisin ==> PROBLEME\n");
    EXPECT_EQ(v->neighborhood.capacity, 10);
    EXPECT_EQ(v->neighborhood.count, 1);
    EXPECT_EQ(v->neighborhood.items[0], &f.at(1, 4));
}

TEST(MyRealloc, CopiesTheOldElementsAndZeroFillsTheRest) {
    auto* old = static_cast<int64_t*>(std::malloc(3 * sizeof(int64_t)));
    ASSERT_NE(old, nullptr);
    old[0] = 7;
    old[1] = -8;
    old[2] = 9;
    auto* grown = static_cast<int64_t*>(MyRealloc(old, 2, 5, sizeof(int64_t)));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[0], 7);
    EXPECT_EQ(grown[1], -8);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(grown[i], 0) << i;
    std::free(grown);
}

}  // namespace
