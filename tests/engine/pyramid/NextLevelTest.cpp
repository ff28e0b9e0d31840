#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "LevelFixture.h"

namespace {

void Survive(LevelFixture& f, std::initializer_list<int> vertices) { f.Survive(0, vertices); }

void Activate(LevelFixture& f, int vertex, int slot) { f.active(0, vertex, slot) = 1; }

// A 2 x 2 block of one-pixel vertices with the neighbour orders below.
LevelSpec Block() {
    LevelSpec spec;
    spec.vertices = {{10, 1, 10.0f, 100, 150},
                     {20, 1, 20.0f, 110, 140},
                     {30, 1, 30.0f, 120, 130},
                     {40, 1, 40.0f, 130, 120}};
    spec.neighbours = {{2, 1, 3}, {0, 3, 2}, {0, 3, 1}, {2, 1, 0}};
    spec.width = 2;
    spec.height = 2;
    spec.labels = {0, 1, 2, 3};
    return spec;
}

TEST(NextLevel, EveryVertexSurvivingGivesACopy) {
    LevelFixture f(Block());
    Survive(f, {0, 1, 2, 3});
    ASSERT_EQ(f.Contract(), 0);
    ASSERT_EQ(f.pyramid.counts[1], 4);
    const RegionLevel& low = *f.level(0);
    const RegionLevel& up = *f.level(1);
    const std::vector<int32_t> map = f.Map(1);
    ASSERT_EQ(map.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(low.parent[i], i);
        EXPECT_EQ(up.parent[i], i);  // itself until a level above exists
        EXPECT_EQ(up.flags[i], 0);
        EXPECT_EQ(up.y[i], low.y[i]);
        EXPECT_EQ(up.cb[i], low.cb[i]);
        EXPECT_EQ(up.cr[i], low.cr[i]);
        EXPECT_EQ(up.area[i], 1);
        EXPECT_EQ(up.sumY[i], low.sumY[i]);
        EXPECT_EQ(up.sumY2[i], low.sumY2[i]);
        // Level 0 held each pixel's luminance; from the sums a single pixel has none.
        EXPECT_EQ(up.deviation[i], 0.0f);
        EXPECT_EQ(f.NeighbourIndices(1, i), f.NeighbourIndices(0, i)) << i;
        EXPECT_EQ(map[i], i);
    }
    EXPECT_NE(up.neighbours, low.neighbours);
    EXPECT_EQ(f.pyramid.maxDeviation, 0.0f);
}

TEST(NextLevel, CopyAboveLevelZeroKeepsDeviations) {
    LevelSpec spec = Block();
    LevelFixture f(spec);
    // Vertex 2 stands for pixels 10, 10, 10, 13.
    f.level(0)->area[2] = 4;
    f.level(0)->sumY[2] = 43;
    f.level(0)->sumY2[2] = 469.0;
    Survive(f, {0, 1, 2, 3});
    ASSERT_EQ(f.Contract(), 0);
    const float deviation = f.level(1)->deviation[2];
    EXPECT_EQ(deviation, static_cast<float>(std::sqrt(469.0 / 4 - 10.75 * 10.75)));
    f.pyramid.level = 1;
    f.Survive(1, {0, 1, 2, 3});
    ASSERT_EQ(f.Contract(), 0);
    EXPECT_EQ(f.level(2)->deviation[2], deviation);
    EXPECT_EQ(f.NeighbourIndices(2, 0), (std::vector<int>{2, 1, 3}));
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
    const RegionLevel& v = *f.level(1);
    EXPECT_EQ(v.y[0], c.expected);
    EXPECT_EQ(v.cb[0], c.expected);
    EXPECT_EQ(v.area[0], c.area0 + c.area1);
    EXPECT_EQ(v.sumY[0], int64_t{c.y0} * c.area0 + int64_t{c.y1} * c.area1);
    EXPECT_EQ(f.level(0)->parent[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, AreaWeightedColour,
                         ::testing::Values(MeanCase{"TenPointSevenFiveToEleven", 10, 3, 13, 1, 11},
                                           MeanCase{"HalfRoundsUp", 10, 1, 11, 1, 11},
                                           MeanCase{"BelowHalfRoundsDown", 10, 3, 11, 1, 10},
                                           MeanCase{"LargeAreasExact", 200, 1000000, 201, 1000000,
                                                    201}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NextLevel, RegionStatisticsAddUpOverChildren) {
    LevelSpec spec;
    spec.vertices = {{10, 3}, {13, 1}};
    spec.neighbours = {{1}, {0}};
    LevelFixture f(spec);
    Survive(f, {1});
    Activate(f, 0, 0);
    ASSERT_EQ(f.Contract(), 0);
    const RegionLevel& v = *f.level(1);
    EXPECT_EQ(v.sumY2[0], 469.0);
    // mean 10.75, mean of squares 117.25.
    const float expected = static_cast<float>(std::sqrt(1.6875));
    EXPECT_EQ(v.deviation[0], expected);
    EXPECT_EQ(f.pyramid.maxDeviation, expected);
}

TEST(NextLevel, NegativeVarianceFromRoundingGivesZeroDeviation) {
    LevelSpec spec;
    spec.vertices = {{1, 1}};
    spec.neighbours = {{}};
    LevelFixture f(spec);
    f.level(0)->sumY2[0] = 0.5;  // below sumY^2 / area
    Survive(f, {0});
    ASSERT_EQ(f.Contract(), 0);
    EXPECT_EQ(f.level(1)->deviation[0], 0.0f);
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
    EXPECT_EQ(f.level(1)->y[0], 255);
    EXPECT_EQ(f.level(1)->deviation[0], 0.0f);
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
    EXPECT_EQ(f.level(0)->parent[0], 2);
    EXPECT_EQ(f.Map(1)[0], 2);
    EXPECT_EQ(f.level(1)->area[2], 2);
    EXPECT_EQ(f.level(1)->y[2], 13);  // (16 + 10) / 2
}

TEST(LinkNonSurvivors, NonSurvivorWithoutSimilarSurvivorIsReported) {
    LevelSpec spec;
    spec.vertices = {{10}, {20}, {30}};
    spec.neighbours = {{1}, {0, 2}, {1}};
    LevelFixture f(spec);
    Survive(f, {0});
    Activate(f, 1, 0);  // 1 joins 0; 2 has no active edge
    // Such a vertex has no place in the next level: the construction stops there.
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.Contract(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "problem in the allocation of non survivors #2\n");
    EXPECT_EQ(f.level(0)->parent[1], 0);
    EXPECT_EQ(f.level(0)->parent[2], kNoParent);
}

TEST(ComputeLevelAttributes, EmptyRegionIsReportedAndGivenAreaOne) {
    LevelSpec spec;
    spec.vertices = {{10}, {20}, {30}};
    spec.neighbours = {{}, {}, {}};
    LevelFixture f(spec);
    f.level(0)->area[2] = 0;
    f.level(0)->sumY[2] = 0;
    f.level(0)->sumY2[2] = 0.0;
    Survive(f, {0, 1, 2});
    testing::internal::CaptureStdout();
    ASSERT_EQ(f.Contract(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "probleme : aire du sommet 2 nulle\n");
    EXPECT_EQ(f.level(1)->area[2], 1);
    EXPECT_EQ(f.level(1)->y[2], 0);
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
    EXPECT_EQ(f.level(1)->first[3], 6u);  // the lists end to end, nothing between them
}

using Lists = std::vector<std::vector<int>>;

// How the lists of a new level are held.
struct ListWidth {
    bool narrow = false;
    uint32_t farCount = 0;
    bool wideAbove = false;   // the levels above are to be listed in 32 bits
    size_t finishedLate = 0;  // shares whose lists outgrew their expected room
};

// Runs ConnectNextLevel over `lower`, whose parents are already set, into a level of
// upperCount vertices, in `threads` shares at most (0: the machine's), and returns the new
// lists.
template <typename Level>
Lists Connect(const Level& lower, int upperCount, ListWidth* width = nullptr, int threads = 0) {
    std::vector<uint32_t> first(static_cast<size_t>(upperCount) + 1);
    RegionLevel upper{};
    upper.count = upperCount;
    upper.first = first.data();
    RegionArrays arrays;
    PyramidWork work;
    RunControl control;
    control.threads = threads;
    work.control = &control;
    EXPECT_EQ(GroupChildren(lower.parent, lower.count, upperCount, &work), 0);
    EXPECT_EQ(ConnectNextLevel(&lower, &upper, &arrays, &work), 0);
    Lists lists;
    for (int j = 0; j < upperCount; ++j) {
        std::vector<int>& list = lists.emplace_back();
        upper.ForEachNeighbour(j, [&](uint32_t, int32_t u) { list.push_back(u); });
    }
    if (width != nullptr)
        *width = {upper.narrowNeighbours != nullptr, upper.farCount, work.wideLists,
                  work.sharesFinishedLate};
    return lists;
}

// The rule as stated: walk the lower vertices in index order and each one's list in slot
// order, appending the neighbour's parent to the vertex's parent's list unless it is that
// parent or already listed.
template <typename Level>
Lists WalkInIndexOrder(const Level& lower, int upperCount) {
    Lists lists(static_cast<size_t>(upperCount));
    for (int v = 0; v < lower.count; ++v) {
        lower.ForEachNeighbour(v, [&](auto, int32_t u) {
            std::vector<int>& list = lists[lower.parent[v]];
            const int w = lower.parent[u];
            if (w != lower.parent[v] && std::find(list.begin(), list.end(), w) == list.end())
                list.push_back(w);
        });
    }
    return lists;
}

// Lower vertices 0 -> Y, 1 -> Z, 2 -> Z, 3 -> X (new vertices X 0, Y 1, Z 2), edges 0-3,
// 1-3, 2-3, 0-1:
//   0:[3,1]  1:[0,3]  2:[3]  3:[1,0,2]
// X's only child comes last and meets Z before Y, so X lists [Z, Y]. Adding each meeting to
// both ends as the walk goes would give X [Y, Z] (vertex 0 meets X first); so would lists
// sorted by vertex number.
TEST(ConnectNextLevel, ListsFollowEachNewVertexsOwnChildrenNotTheInterleavedWalk) {
    LevelSpec spec;
    spec.vertices = {{10}, {20}, {30}, {40}};
    spec.neighbours = {{3, 1}, {0, 3}, {3}, {1, 0, 2}};
    LevelFixture f(spec);
    RegionLevel* lower = f.level(0);
    const int parents[] = {1, 2, 2, 0};
    for (int v = 0; v < 4; ++v) lower->parent[v] = parents[v];
    const Lists lists = Connect(*lower, 3);
    EXPECT_EQ(lists, (Lists{{2, 1}, {0, 2}, {1, 0}}));
    EXPECT_EQ(lists, WalkInIndexOrder(*lower, 3));
}

// Random graphs with random parents (every new vertex used, children scattered).
std::vector<int32_t> RandomParents(std::mt19937* rng, int count, int upperCount) {
    std::vector<int32_t> parents(static_cast<size_t>(count));
    for (int32_t& p : parents)
        p = static_cast<int32_t>((*rng)() % static_cast<uint32_t>(upperCount));
    std::vector<int> order(static_cast<size_t>(count));
    for (int v = 0; v < count; ++v) order[v] = v;
    std::shuffle(order.begin(), order.end(), *rng);
    for (int j = 0; j < upperCount; ++j) parents[order[j]] = j;
    return parents;
}

TEST(ConnectNextLevel, RandomRegionLevelsMatchTheWalkInIndexOrder) {
    std::mt19937 rng(515);
    for (int trial = 0; trial < 30; ++trial) {
        const int n = 2 + static_cast<int>(rng() % 60);
        LevelSpec spec;
        spec.neighbours.assign(n, {});
        for (int i = 0; i < n; ++i) spec.vertices.push_back({100});
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (rng() % static_cast<uint32_t>(n) < 4) {
                    spec.neighbours[i].push_back(j);
                    spec.neighbours[j].push_back(i);
                }
        // Slot orders other than ascending.
        for (auto& list : spec.neighbours) std::shuffle(list.begin(), list.end(), rng);
        LevelFixture f(spec);
        const int upperCount = 1 + static_cast<int>(rng() % static_cast<uint32_t>(n));
        const std::vector<int32_t> parents = RandomParents(&rng, n, upperCount);
        std::copy(parents.begin(), parents.end(), f.level(0)->parent);
        EXPECT_EQ(Connect(*f.level(0), upperCount), WalkInIndexOrder(*f.level(0), upperCount))
            << trial;
    }
}

// Level 0 over a grey image of width x height pixels.
struct GreyPixelGrid {
    Pyramid pyramid{};
    std::vector<uint8_t> plane;
    PyramidWork work;
    PixelLevel base{};
    bool built = false;

    GreyPixelGrid(int width, int height) : plane(static_cast<size_t>(width) * height, 128) {
        pyramid.width = width;
        pyramid.height = height;
        pyramid.pixelCount = width * height;
        pyramid.luminance = pyramid.chroma_b = pyramid.chroma_r = plane.data();
        built = InitBaseFromPixels(&pyramid, &work, &base) == 0;
    }
    ~GreyPixelGrid() { std::free(pyramid.levels[0].parent); }
};

TEST(ConnectNextLevel, RandomParentsOverThePixelGridMatchTheWalkInIndexOrder) {
    std::mt19937 rng(616);
    for (const auto& [width, height] :
         {std::pair{1, 1}, std::pair{5, 1}, std::pair{1, 6}, std::pair{7, 5}, std::pair{16, 11}}) {
        const int pixels = width * height;
        GreyPixelGrid grid(width, height);
        ASSERT_TRUE(grid.built);
        for (int upperCount : {1, 1 + pixels / 7, 1 + pixels / 2}) {
            const std::vector<int32_t> parents = RandomParents(&rng, pixels, upperCount);
            std::copy(parents.begin(), parents.end(), grid.base.parent);
            EXPECT_EQ(Connect(grid.base, upperCount), WalkInIndexOrder(grid.base, upperCount))
                << width << "x" << height << " into " << upperCount;
        }
    }
}

// Levels large enough to be built by two threads, the first range's lists being written
// from their end: short lists, and lists longer than fit on the stack (new vertex 0 takes
// every third pixel of the upper half, the last one every third of the lower half).
TEST(ConnectNextLevel, TwoRangesWithLongListsMatchTheWalkInIndexOrder) {
    std::mt19937 rng(717);
    const int width = 160;
    const int height = 90;
    const int pixels = width * height;
    GreyPixelGrid grid(width, height);
    ASSERT_TRUE(grid.built);
    for (int upperCount : {kParallelVertices, pixels / 2}) {
        std::vector<int32_t> parents = RandomParents(&rng, pixels, upperCount);
        for (int v = 0; v < pixels; v += 3) parents[v] = v < pixels / 2 ? 0 : upperCount - 1;
        std::copy(parents.begin(), parents.end(), grid.base.parent);
        const Lists lists = Connect(grid.base, upperCount);
        EXPECT_GT(lists.front().size(), 1024u);
        EXPECT_GT(lists.back().size(), 1024u);
        EXPECT_EQ(lists, WalkInIndexOrder(grid.base, upperCount)) << upperCount;
    }
}

// New vertices numbered far from their neighbours' numbers: the lists are held in 16 bits
// with the few far entries apart, or in 32 bits once there are too many; either way they
// must be the walk's, in any number of shares. Each new vertex takes one pixel or two side by
// side, so that shares' lists outgrow their expected room and are finished after the others:
// far entries are met before a share stops, after it, and in other shares (a swap moves a
// vertex of the first 44000 to a pixel past 78000 and back). Numbers moved 10000 to 20000
// away fall outside a share's marks but within 16 bits; with two pixels a vertex, such a
// neighbour is met twice and must be listed once.
TEST(ConnectNextLevel, NeighboursNumberedFarApartMatchTheWalkInIndexOrder) {
    const int width = 300, height = 300, pixels = width * height;
    GreyPixelGrid grid(width, height);
    ASSERT_TRUE(grid.built);
    enum Moves { kNone, kFarSwaps, kNearSwaps, kShuffled };
    struct Case {
        const char* name;
        int pixelsEach;
        Moves moves;
        bool narrow;
    };
    const Case cases[] = {
        {"none far", 1, kNone, true},
        {"a few far", 1, kFarSwaps, true},
        {"a few beyond the marks", 1, kNearSwaps, true},
        {"most far", 1, kShuffled, false},
        {"pairs, a few far", 2, kFarSwaps, true},
        {"pairs beyond the marks", 2, kNearSwaps, true},
        {"pairs, most far", 2, kShuffled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int upperCount = pixels / c.pixelsEach;
        std::mt19937 rng(929);
        std::vector<int32_t> numbers(static_cast<size_t>(upperCount));
        for (int j = 0; j < upperCount; ++j) numbers[j] = j;
        const int far = upperCount * 44 / 90;
        const int past = upperCount * 78 / 90;
        if (c.moves == kShuffled) std::shuffle(numbers.begin(), numbers.end(), rng);
        for (int s = 0; c.moves == kFarSwaps && s < 60; ++s)
            std::swap(numbers[rng() % far], numbers[past + rng() % (upperCount - past)]);
        for (int s = 0; c.moves == kNearSwaps && s < 400; ++s) {
            const int j = static_cast<int>(rng() % (upperCount - 20000));
            std::swap(numbers[j], numbers[j + 10000 + rng() % 10000]);
        }
        for (int v = 0; v < pixels; ++v) grid.base.parent[v] = numbers[v / c.pixelsEach];
        const Lists walk = WalkInIndexOrder(grid.base, upperCount);
        size_t finishedLate = 0;
        for (int threads : {1, 2, 3, 8}) {
            ListWidth held;
            EXPECT_EQ(Connect(grid.base, upperCount, &held, threads), walk) << threads;
            EXPECT_EQ(held.narrow, c.narrow) << threads;
            EXPECT_EQ(held.wideAbove, !c.narrow) << threads;
            if (c.moves == kNone) {
                EXPECT_EQ(held.farCount, 0u) << threads;
            }
            if (c.moves == kFarSwaps) {
                EXPECT_GT(held.farCount, 0u) << threads;
            }
            finishedLate += held.finishedLate;
        }
        if (c.pixelsEach == 1) {
            EXPECT_GT(finishedLate, 0u);
        }
    }
}

// Levels built one after the other from a textured 12 x 9 image of one-pixel vertices with
// 8-neighbour lists: each level's lists name exactly the regions its pixel map shows
// touching (8-connected), each once.
TEST(NextLevel, RepeatedContractionKeepsListsEqualToTheTouchingOfRegions) {
    const int width = 12, height = 9, pixels = width * height;
    std::mt19937 rng(77);
    LevelSpec spec = PixelRegions(width, height, [&](int x, int y) {
        return VertexSpec{(x < 5 ? 60 : 140) + (y > 4 ? 30 : 0) + static_cast<int>(rng() % 9)};
    });
    spec.colorThreshold = 40;
    LevelFixture f(spec);
    for (int l = 0; l < 6; ++l) {
        SCOPED_TRACE("level " + std::to_string(l));
        f.pyramid.level = l;
        ASSERT_EQ(ActivateEdges(&f.pyramid, f.level(l), l < 2 ? l : 2, &f.work), 0);
        SelectSurvivors(&f.pyramid, f.level(l), &f.work);
        ASSERT_EQ(f.Contract(), 0);
        const std::vector<int32_t> map = f.Map(l + 1);
        ASSERT_EQ(map.size(), static_cast<size_t>(pixels));
        std::set<std::pair<int, int>> touching, listed;
        for (int p = 0; p < pixels; ++p) {
            const int x = p % width, y = p / width;
            for (int d = 0; d < kNeighbourCount; ++d) {
                const int nx = x + kNeighbourDx[d], ny = y + kNeighbourDy[d];
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                const int q = ny * width + nx;
                if (map[q] != map[p]) touching.insert({map[p], map[q]});
            }
        }
        for (int v = 0; v < f.pyramid.counts[l + 1]; ++v)
            for (int u : f.NeighbourIndices(l + 1, v))
                EXPECT_TRUE(listed.insert({v, u}).second) << v << " lists " << u << " twice";
        EXPECT_EQ(listed, touching);
    }
    EXPECT_LT(f.pyramid.counts[6], pixels / 4);
}
// Two ranges whose lists are as long as their children's lists together (each new vertex
// takes one pixel), longer than the first range is expected to need: its lists must still
// come first and whole, the second range's after them.
TEST(ConnectNextLevel, TwoRangesLongerThanExpectedMatchTheWalkInIndexOrder) {
    std::mt19937 rng(818);
    const int width = 120;
    const int height = 70;
    const int pixels = width * height;
    GreyPixelGrid grid(width, height);
    ASSERT_TRUE(grid.built);
    std::vector<int32_t> parents(static_cast<size_t>(pixels));
    for (int v = 0; v < pixels; ++v) parents[v] = v;
    std::shuffle(parents.begin(), parents.end(), rng);
    std::copy(parents.begin(), parents.end(), grid.base.parent);
    EXPECT_EQ(Connect(grid.base, pixels), WalkInIndexOrder(grid.base, pixels));
}

// The first levels above a large image over pixels hold their luminance sums in 32 bits;
// each region's area and sums must still be those of its pixels, and a region level built
// from such a level must read them back whole.
TEST(NextLevel, LargeFirstLevelsOverPixelsKeepEachRegionsExactSums) {
    const int width = 200, height = 150, pixels = width * height;
    GreyPixelGrid grid(width, height);
    ASSERT_TRUE(grid.built);
    std::mt19937 rng(919);
    for (int p = 0; p < pixels; ++p)
        grid.plane[p] = static_cast<uint8_t>((p % width < width / 2 ? 40 : 200) + rng() % 50);
    Pyramid& pyramid = grid.pyramid;
    pyramid.params.colorThreshold = 30;
    pyramid.chromaRatio = 1.0f;
    RegionLevel levels[2];
    std::vector<int32_t> map(static_cast<size_t>(pixels));
    for (int p = 0; p < pixels; ++p) map[p] = p;
    for (int l = 0; l < 2; ++l) {
        SCOPED_TRACE("level " + std::to_string(l + 1));
        pyramid.level = l;
        RegionLevel* upper = &levels[(l + 1) % 2];
        RegionArrays* arrays = &grid.work.regions[(l + 1) % 2];
        auto contract = [&](auto* lower) {
            ASSERT_EQ(ActivateEdges(&pyramid, lower, 0, &grid.work), 0);
            pyramid.counts[l + 1] = SelectSurvivors(&pyramid, lower, &grid.work);
            ASSERT_EQ(BuildLevel(&pyramid, lower, upper, arrays), 0);
            ASSERT_EQ(LinkNonSurvivors(&pyramid, lower), 0);
            ASSERT_EQ(GroupChildren(lower->parent, lower->count, upper->count, &grid.work), 0);
            ASSERT_EQ(ComputeLevelAttributes(&pyramid, lower, upper, &grid.work), 0);
            ASSERT_EQ(ConnectNextLevel(lower, upper, arrays, &grid.work), 0);
            for (int32_t& v : map) v = lower->parent[v];
        };
        if (l == 0)
            contract(&grid.base);
        else
            contract(&levels[l % 2]);
        if (HasFatalFailure()) break;
        ASSERT_GE(upper->count, kParallelVertices);
        EXPECT_EQ(upper->sumY, nullptr);
        ASSERT_NE(upper->narrowSumY, nullptr);
        std::vector<int64_t> area(static_cast<size_t>(upper->count)), sumY(area.size());
        std::vector<double> sumY2(area.size());
        for (int p = 0; p < pixels; ++p) {
            ++area[map[p]];
            sumY[map[p]] += grid.plane[p];
            sumY2[map[p]] += static_cast<double>(grid.plane[p]) * grid.plane[p];
        }
        int mismatches = 0;
        for (int32_t j = 0; j < upper->count; ++j)
            mismatches += upper->Area(j) != area[j] || upper->SumY(j) != sumY[j] ||
                          upper->SumY2(j) != sumY2[j];
        EXPECT_EQ(mismatches, 0);
    }
    for (int l = 1; l <= 2; ++l) std::free(pyramid.levels[l].deviation);
}
}  // namespace
