#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "LevelFixture.h"

namespace {

// A centre vertex 0 (y 100) whose neighbours 1..n sit at the given luminance differences.
LevelSpec Star(const std::vector<int>& differences, int colorThreshold) {
    LevelSpec spec;
    spec.colorThreshold = colorThreshold;
    spec.vertices.push_back({100});
    spec.neighbours.push_back({});
    for (size_t k = 0; k < differences.size(); ++k) {
        spec.vertices.push_back({100 + differences[k]});
        spec.neighbours[0].push_back(static_cast<int>(k) + 1);
        spec.neighbours.push_back({0});
    }
    return spec;
}

// (value, times) pairs expanded in order.
std::vector<int> Repeat(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int> values;
    for (const auto& run : runs) values.insert(values.end(), run.second, run.first);
    return values;
}

struct ThresholdCase {
    const char* name;
    std::vector<int> differences;
    int colorThreshold;
    int expected;
};

class AdaptiveThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(AdaptiveThreshold, IsTheLargestDifferenceBelowTheWidestGap) {
    const ThresholdCase& c = GetParam();
    LevelFixture f(Star(c.differences, c.colorThreshold));
    // Stage 0 uses each threshold as soon as it is found; stages 1 and 2 keep it. The centre
    // is visited first, so no adoption has changed its neighbours yet.
    ActivateEdges(&f.pyramid, f.level(0), 1, &f.work);
    EXPECT_EQ(f.level(0)->threshold[0], c.expected);
}

// Gaps worked by hand: for 2, 3, 20, 21 the splits give 12.67, 18, 12.67; for 1, 2, 3 the
// two splits tie at 1.5 and the first wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdaptiveThreshold,
    ::testing::Values(ThresholdCase{"SplitAfterThree", {2, 3, 20, 21}, 30, 3},
                      ThresholdCase{"UnsortedInput", {21, 2, 20, 3}, 30, 3},
                      ThresholdCase{"AllEqualNoPositiveGap", {5, 5, 5}, 30, 5},
                      ThresholdCase{"FirstSplitWinsTie", {1, 2, 3}, 30, 1},
                      ThresholdCase{"DarkerNeighboursCountByMagnitude", {-2, -3, 20, -21}, 30, 3},
                      ThresholdCase{"FarNeighboursLeftOut", {2, 3, 40}, 30, 2},
                      ThresholdCase{"DifferenceEqualToThresholdLeftOut", {4, 10}, 10, 4},
                      ThresholdCase{"SingleClose", {7}, 30, 7},
                      ThresholdCase{"NoneClose", {30, 31}, 30, 999},
                      ThresholdCase{"NoNeighbours", {}, 30, 999},
                      // Past 32 neighbours the differences are counted per value instead of
                      // sorted in place; the split is the same. 20 x 2 then 20 x 20: the
                      // split between the groups (gap 18) beats 12 on either side.
                      ThresholdCase{"ManyNeighboursTwoGroups", Repeat({{2, 20}, {20, 20}}), 30, 2},
                      // 11 x 1, 11 x 5, 11 x 30: gaps 16.5 after the ones, 27 after the fives.
                      ThresholdCase{"ManyNeighboursThreeGroups",
                                    Repeat({{30, 11}, {1, 11}, {5, 11}}), 40, 5},
                      ThresholdCase{"ManyNeighboursSomeFar", Repeat({{3, 30}, {50, 10}}), 40, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActivateEdges, LuminanceStepBeyondTheVertexThresholdStaysInactive) {
    LevelFixture f(Star({2, 3, 20, 21}, 30));
    ActivateEdges(&f.pyramid, f.level(0), 0, &f.work);
    // Threshold 3: the two close neighbours pass, 20 and 21 fail although D < 30.
    EXPECT_EQ(f.active(0, 0, 0), 1);
    EXPECT_EQ(f.active(0, 0, 1), 1);
    EXPECT_EQ(f.active(0, 0, 2), 0);
    EXPECT_EQ(f.active(0, 0, 3), 0);
    // The far neighbours' own threshold is their one difference, so their edge is active.
    EXPECT_EQ(f.active(0, 3, 0), 1);
}

struct DistanceCase {
    const char* name;
    int dy, dcb, dcr;
    float chromaRatio;
    int colorThreshold;
    bool active;
};

class ColourDistance : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(ColourDistance, EdgeActiveOnlyWhenStrictlyBelowThreshold) {
    const DistanceCase& c = GetParam();
    LevelSpec spec;
    spec.colorThreshold = c.colorThreshold;
    spec.chromaRatio = c.chromaRatio;
    spec.vertices = {{100, 1, 0.0f, 128, 128}, {100 + c.dy, 1, 0.0f, 128 + c.dcb, 128 + c.dcr}};
    spec.neighbours = {{1}, {0}};
    LevelFixture f(spec);
    ActivateEdges(&f.pyramid, f.level(0), 0, &f.work);
    EXPECT_EQ(f.active(0, 0, 0), c.active ? 1 : 0);
    EXPECT_EQ(f.active(0, 1, 0), c.active ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColourDistance,
                         ::testing::Values(
                             // D = sqrt(9 + 16) = 5.
                             DistanceCase{"EqualToThreshold", 3, 4, 0, 1.0f, 5, false},
                             DistanceCase{"JustBelowThreshold", 3, 4, 0, 1.0f, 6, true},
                             DistanceCase{"CrCountsLikeCb", 3, 0, -4, 1.0f, 5, false},
                             // D = sqrt(9 + 0.25 * 32) = sqrt(17) = 4.12.
                             DistanceCase{"ChromaWeightedByRatio", 3, 4, -4, 0.25f, 5, true},
                             DistanceCase{"ChromaWeightedByRatioTooFar", 3, 4, -4, 0.5f, 5, false},
                             // A zero ratio leaves luminance alone.
                             DistanceCase{"ZeroRatioIgnoresChroma", 3, 100, 100, 0.0f, 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Level 0 over pixels settles the pixels inside the image eight at a time; the same image
// given as one-pixel regions with 8-neighbour lists is settled one vertex at a time. Every
// edge must come out the same, for widths with and without a whole block of eight inside,
// images large enough to be split between two threads mid-row, and thresholds that keep
// none, some or all of the differences (steps of a few levels make many equal ones).
TEST(ActivateEdges, PixelsEightAtATimeAgreeWithOnePixelRegions) {
    struct Size {
        int width, height;
    };
    std::mt19937 rng(2024);
    for (const Size size : {Size{3, 3}, Size{9, 4}, Size{10, 3}, Size{21, 6}, Size{97, 61}}) {
        for (int amplitude : {3, 12, 90}) {
            for (const auto& [colorThreshold, chromaRatio] :
                 {std::pair{0, 1.0f}, std::pair{1, 1.0f}, std::pair{8, 0.37f}, std::pair{20, 3.3f},
                  std::pair{255, 1.0f}, std::pair{300, 0.0f}}) {
                const int width = size.width, height = size.height, pixels = width * height;
                auto noise = [&] { return static_cast<int>(rng() % (amplitude + 1)); };
                LevelSpec spec = PixelRegions(width, height, [&](int x, int y) {
                    const int luminance = std::min(255, 2 * x + y + noise());
                    const int cb = 100 + noise();
                    return VertexSpec{luminance, 1, 0.0f, cb, 150 - noise()};
                });
                spec.colorThreshold = colorThreshold;
                spec.chromaRatio = chromaRatio;
                LevelFixture regions(spec);
                ASSERT_TRUE(regions.ok());
                ASSERT_EQ(ActivateEdges(&regions.pyramid, regions.level(0), 0, &regions.work), 0);

                Pyramid pyramid{};
                pyramid.width = width;
                pyramid.height = height;
                pyramid.pixelCount = pixels;
                pyramid.chromaRatio = chromaRatio;
                pyramid.params = regions.pyramid.params;
                pyramid.luminance = regions.pyramid.luminance;
                pyramid.chroma_b = regions.pyramid.chroma_b;
                pyramid.chroma_r = regions.pyramid.chroma_r;
                PyramidWork work;
                PixelLevel base{};
                ASSERT_EQ(InitBaseFromPixels(&pyramid, &work, &base), 0);
                ASSERT_EQ(ActivateEdges(&pyramid, &base, 0, &work), 0);

                int mismatches = 0;
                for (int p = 0; p < pixels; ++p) {
                    int slot = 0;
                    for (int d = 0; d < kNeighbourCount; ++d) {
                        if (!(base.present[p] >> d & 1u)) continue;
                        const bool pixelActive = base.active[p] >> d & 1u;
                        mismatches += pixelActive != (regions.active(0, p, slot) != 0) ? 1 : 0;
                        ++slot;
                    }
                }
                EXPECT_EQ(mismatches, 0) << width << "x" << height << " amplitude " << amplitude
                                         << " threshold " << colorThreshold;
                std::free(pyramid.levels[0].parent);
            }
        }
    }
}

// Stage 0 settles regions of up to sixteen neighbours eight at a time; stage 1 with no small
// regions (minArea 0: no colour is adopted) settles every vertex one at a time, with the
// same thresholds and colour test. Random lists of 0 to 20 neighbours mix every kind of
// vertex and leave batches part-filled; 5,000 vertices are split between two threads.
TEST(ActivateEdges, ShortListsEightAtATimeAgreeWithTheWalkOneByOne) {
    std::mt19937 rng(4242);
    for (int n : {13, 5000}) {
        for (int amplitude : {4, 40}) {
            for (const auto& [colorThreshold, chromaRatio] :
                 {std::pair{0, 1.0f}, std::pair{6, 0.5f}, std::pair{20, 2.7f},
                  std::pair{300, 1.0f}}) {
                LevelSpec spec;
                spec.colorThreshold = colorThreshold;
                spec.chromaRatio = chromaRatio;
                spec.minArea = 0;
                for (int i = 0; i < n; ++i) {
                    auto noise = [&] { return static_cast<int>(rng() % (amplitude + 1)); };
                    spec.vertices.push_back(
                        {100 + noise(), 1 + i % 5, 0.0f, 120 + noise(), 130 - noise()});
                    std::vector<int> around;
                    const int degree = static_cast<int>(rng() % 21);
                    while (static_cast<int>(around.size()) < degree) {
                        const int u = static_cast<int>(rng() % n);
                        if (u != i && std::find(around.begin(), around.end(), u) == around.end())
                            around.push_back(u);
                        if (static_cast<int>(around.size()) == n - 1) break;
                    }
                    spec.neighbours.push_back(around);
                }
                LevelFixture inLanes(spec);
                LevelFixture oneByOne(spec);
                ASSERT_TRUE(inLanes.ok() && oneByOne.ok());
                ASSERT_EQ(ActivateEdges(&inLanes.pyramid, inLanes.level(0), 0, &inLanes.work), 0);
                ASSERT_EQ(ActivateEdges(&oneByOne.pyramid, oneByOne.level(0), 1, &oneByOne.work),
                          0);
                const RegionLevel& level = *inLanes.level(0);
                const std::vector<uint8_t> lanes(level.active, level.active + level.first[n]);
                const std::vector<uint8_t> walk(oneByOne.level(0)->active,
                                                oneByOne.level(0)->active + level.first[n]);
                EXPECT_EQ(lanes, walk) << n << " vertices, amplitude " << amplitude
                                       << ", threshold " << colorThreshold;
            }
        }
    }
}

// Vertex 0 is small (area 1) between 1 (y 60) and 2 (y 40), both 10 away: the larger,
// vertex 2, wins the tie.
LevelSpec AdoptionTriangle() {
    LevelSpec spec;
    spec.colorThreshold = 30;
    spec.vertices = {{50, 1, 0.0f, 128, 128}, {60, 20, 0.0f, 100, 120}, {40, 30, 0.0f, 110, 90}};
    spec.neighbours = {{1, 2}, {0}, {0}};
    return spec;
}

TEST(ActivateEdges, StageZeroKeepsTheColourOfASmallRegion) {
    LevelFixture f(AdoptionTriangle());
    ActivateEdges(&f.pyramid, f.level(0), 0, &f.work);
    EXPECT_EQ(f.level(0)->y[0], 50);
    EXPECT_EQ(f.level(0)->cb[0], 128);
}

TEST(ActivateEdges, SmallRegionAdoptsClosestNeighbourLargerWinningTieSeenByLaterVertices) {
    for (int stage : {1, 2}) {
        LevelFixture f(AdoptionTriangle());
        ActivateEdges(&f.pyramid, f.level(0), stage, &f.work);
        const RegionLevel& v = *f.level(0);
        EXPECT_EQ(v.y[0], 40) << stage;
        EXPECT_EQ(v.cb[0], 110) << stage;
        EXPECT_EQ(v.cr[0], 90) << stage;
        // Vertex 0's own threshold comes from its colour before the copy.
        EXPECT_EQ(v.threshold[0], 10) << stage;
        // Later vertices measure against the adopted colour: 60 - 40 and 40 - 40.
        EXPECT_EQ(f.level(0)->threshold[1], 20) << stage;
        EXPECT_EQ(f.level(0)->threshold[2], 0) << stage;
        // Edge activation sees the adopted colours: 0 and 2 are now identical.
        EXPECT_EQ(f.active(0, 0, 1), 1) << stage;
        EXPECT_EQ(f.active(0, 0, 0), 0) << stage;
    }
}

TEST(ActivateEdges, AdoptionTieBetweenEqualAreasKeepsTheEarlierSlot) {
    LevelSpec spec = AdoptionTriangle();
    spec.vertices[2].area = 20;
    LevelFixture f(spec);
    ActivateEdges(&f.pyramid, f.level(0), 1, &f.work);
    EXPECT_EQ(f.level(0)->y[0], 60);
    EXPECT_EQ(f.level(0)->cb[0], 100);
}

TEST(ActivateEdges, RegionAtMinAreaKeepsItsColour) {
    LevelSpec spec = AdoptionTriangle();
    spec.vertices[0].area = 10;
    LevelFixture f(spec);
    ActivateEdges(&f.pyramid, f.level(0), 2, &f.work);
    EXPECT_EQ(f.level(0)->y[0], 50);
}

// Two regions side by side whose mean colours differ (y 15 and 31) but whose boundary step
// is only 2 per pixel pair:
//   labels      luminance
//   0 0 1 1     10 20 22 40
//   0 0 1 1     10 20 22 40
LevelSpec SmoothBoundary(float meanThreshold) {
    LevelSpec spec;
    spec.colorThreshold = 10;
    spec.meanThreshold = meanThreshold;
    spec.minArea = 1;  // no colour adoption
    spec.vertices = {{15, 4}, {31, 4}};
    spec.neighbours = {{1}, {0}};
    spec.width = 4;
    spec.height = 2;
    spec.labels = {0, 0, 1, 1, 0, 0, 1, 1};
    spec.luminance = {10, 20, 22, 40, 10, 20, 22, 40};
    return spec;
}

// Luminance, Cb, Cr sums and pair count the boundary test gathered for slot k of vertex v.
std::vector<int32_t> BoundarySums(LevelFixture& f, int v, int k) {
    const size_t slot = f.level(0)->first[v] + static_cast<size_t>(k);
    if (f.work.boundary.capacity < 4 * (slot + 1)) return {0, 0, 0, -1};
    const int32_t* s = f.work.boundary.data + 4 * slot;
    return {s[0], s[1], s[2], s[3]};
}

TEST(ActivateEdgesByBoundary, SmoothBoundaryActivatesBothEdgesInStageTwo) {
    LevelFixture f(SmoothBoundary(3.0f));
    ActivateEdges(&f.pyramid, f.level(0), 2, &f.work);
    for (int v : {0, 1}) {
        const std::vector<int32_t> sums = BoundarySums(f, v, 0);
        // Two horizontal pairs, each 20 - 22 from the lower-indexed region's side.
        EXPECT_EQ(sums[0], -4) << v;
        EXPECT_EQ(sums[1], 0) << v;
        EXPECT_EQ(sums[2], 0) << v;
        EXPECT_EQ(sums[3], 2) << v;
        EXPECT_EQ(f.active(0, v, 0), 1) << v;
    }
}

TEST(ActivateEdgesByBoundary, NotUsedBeforeStageTwoNorAtMeanThresholdOne) {
    struct Case {
        int stage;
        float meanThreshold;
    };
    for (Case c : {Case{1, 3.0f}, Case{0, 3.0f}, Case{2, 1.0f}}) {
        LevelFixture f(SmoothBoundary(c.meanThreshold));
        ActivateEdges(&f.pyramid, f.level(0), c.stage, &f.work);
        EXPECT_EQ(f.active(0, 0, 0), 0) << c.stage;
        // The boundary was never measured.
        EXPECT_EQ(f.work.boundary.capacity, 0u) << c.stage;
    }
}

TEST(ActivateEdgesByBoundary, MeanStepEqualToBoundStaysInactive) {
    LevelFixture f(SmoothBoundary(2.0f));
    ActivateEdges(&f.pyramid, f.level(0), 2, &f.work);
    EXPECT_EQ(f.active(0, 0, 0), 0);
}

TEST(ActivateEdgesByBoundary, OppositeStepsAlongOneBoundaryCancel) {
    LevelSpec spec = SmoothBoundary(1.5f);
    // Row 0 steps up by 9, row 1 down by 9: the signed sum is 0.
    spec.luminance = {10, 20, 29, 40, 10, 29, 20, 40};
    LevelFixture f(spec);
    ActivateEdges(&f.pyramid, f.level(0), 2, &f.work);
    EXPECT_EQ(BoundarySums(f, 0, 0)[0], 0);
    EXPECT_EQ(BoundarySums(f, 1, 0)[3], 2);
    EXPECT_EQ(f.active(0, 0, 0), 1);
}

// Keys are deviations; edges are set by hand.
LevelSpec Chain(const std::vector<float>& keys) {
    LevelSpec spec;
    const int n = static_cast<int>(keys.size());
    for (int i = 0; i < n; ++i) {
        spec.vertices.push_back({100, 1, keys[i]});
        std::vector<int> around;
        if (i > 0) around.push_back(i - 1);
        if (i < n - 1) around.push_back(i + 1);
        spec.neighbours.push_back(around);
    }
    return spec;
}

void ActivateAll(LevelFixture& f) {
    for (int i = 0; i < f.pyramid.counts[0]; ++i)
        for (int k = 0; k < f.level(0)->Degree(i); ++k) f.active(0, i, k) = 1;
}

std::vector<int> Survivors(LevelFixture& f) {
    std::vector<int> s;
    for (int i = 0; i < f.pyramid.counts[0]; ++i) s.push_back(f.survivor(0, i) ? 1 : 0);
    return s;
}

TEST(SelectSurvivorsPass, LocalMaximaOfTheKeySurvive) {
    LevelFixture f(Chain({1, 5, 2, 7, 3}));
    ActivateAll(f);
    EXPECT_EQ(SelectSurvivorsPass(f.level(0)), 2);
    EXPECT_EQ(Survivors(f), (std::vector<int>{0, 1, 0, 1, 0}));
    // Every other vertex now has a survivor across an active edge: nothing changes.
    EXPECT_EQ(SelectSurvivorsPass(f.level(0)), 2);
}

TEST(SelectSurvivorsPass, EqualKeysTheLaterVertexWins) {
    LevelFixture f(Chain({4, 4}));
    ActivateAll(f);
    EXPECT_EQ(SelectSurvivorsPass(f.level(0)), 1);
    EXPECT_EQ(Survivors(f), (std::vector<int>{0, 1}));
    // The earlier vertex raised the later one's key; its own stayed its deviation.
    EXPECT_NE(f.level(0)->flags[1] & kRaisedKey, 0);
    EXPECT_EQ(f.level(0)->flags[0] & kRaisedKey, 0);
}

TEST(SelectSurvivorsPass, RaiseHappensAcrossInactiveEdgesToo) {
    // 0 - 1 inactive, 1 - 2 active, all keys equal. 0 raises 1's key although their edge
    // is inactive and survives (no active edge); 1, raised, survives; 2 loses to it.
    LevelFixture f(Chain({4, 4, 4}));
    f.active(0, 1, 1) = 1;
    f.active(0, 2, 0) = 1;
    EXPECT_EQ(SelectSurvivorsPass(f.level(0)), 2);
    EXPECT_EQ(Survivors(f), (std::vector<int>{1, 1, 0}));
}

TEST(SelectSurvivorsPass, OnlyTheVertexsOwnEdgesCount) {
    // 1 has the larger key; 0's edge to 1 is inactive, 1's edge to 0 active.
    LevelFixture f(Chain({2, 9}));
    f.active(0, 1, 0) = 1;
    EXPECT_EQ(SelectSurvivorsPass(f.level(0)), 2);
}

TEST(SelectSurvivorsPass, VertexWithoutActiveEdgeSurvivesDespiteLargerNeighbour) {
    // 0 (key 1) - 1 (key 3) - 2 (key 2) - 3 (key 5), all active but 0 - 1: 0 survives
    // although 1 is larger; 2 loses to 1.
    LevelFixture f(Chain({1, 3, 2, 5}));
    ActivateAll(f);
    f.active(0, 0, 0) = 0;
    f.active(0, 1, 0) = 0;
    EXPECT_EQ(SelectSurvivorsPass(f.level(0)), 3);
    EXPECT_EQ(Survivors(f), (std::vector<int>{1, 1, 0, 1}));
    EXPECT_EQ(SelectSurvivorsPass(f.level(0)), 3);
}

TEST(SelectSurvivorsPass, ChainOfDecreasingKeysNeedsSeveralPasses) {
    // 5 > 4 > 3 > 2: pass 1 keeps 0 only (1, 2, 3 each lose to their left neighbour);
    // pass 2: 1 touches 0, so 2 is now the largest candidate; pass 3 finds no candidate.
    LevelFixture f(Chain({5, 4, 3, 2}));
    ActivateAll(f);
    EXPECT_EQ(SelectSurvivorsPass(f.level(0)), 1);
    EXPECT_EQ(SelectSurvivorsPass(f.level(0)), 2);
    EXPECT_EQ(Survivors(f), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(SelectSurvivorsPass(f.level(0)), 2);
}

}  // namespace

namespace {

// Seeded numbers in [0, bound).
struct Lcg {
    uint32_t state;
    int operator()(int bound) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(bound));
    }
};

// Random symmetric graphs with random one-sided activity and keys drawn from a few values
// (so ties are common).
LevelSpec RandomLevel(uint32_t seed, int n) {
    Lcg next{seed};
    LevelSpec spec;
    spec.neighbours.assign(n, {});
    for (int i = 0; i < n; ++i) spec.vertices.push_back({100, 1, static_cast<float>(next(4))});
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (next(n) < 3) {
                spec.neighbours[i].push_back(j);
                spec.neighbours[j].push_back(i);
            }
    return spec;
}

TEST(SelectSurvivors, SameFlagsKeysAndCountAsRepeatedPasses) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const int n = 5 + static_cast<int>(seed % 7) * 9;
        LevelFixture byPasses(RandomLevel(seed, n));
        LevelFixture fast(RandomLevel(seed, n));
        uint32_t state = seed * 7919u;
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < byPasses.level(0)->Degree(i); ++k) {
                state = state * 1664525u + 1013904223u;
                const uint8_t active = (state >> 20) % 4 != 0 ? 1 : 0;
                byPasses.active(0, i, k) = active;
                fast.active(0, i, k) = active;
            }
        int previous = byPasses.pyramid.pixelCount;
        int expected = SelectSurvivorsPass(byPasses.level(0));
        while (expected != previous) {
            previous = expected;
            expected = SelectSurvivorsPass(byPasses.level(0));
        }
        EXPECT_EQ(SelectSurvivors(&fast.pyramid, fast.level(0), &fast.work), expected) << seed;
        // Only the survivor bit is read once selection is over.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(fast.survivor(0, i), byPasses.survivor(0, i)) << seed << " " << i;
    }
}

// A sparse random symmetric graph of n vertices, about `degree` neighbours each, with keys
// drawn from `keys` values: large enough for a level's first pass to be split between two
// threads, with ties between neighbours everywhere.
LevelSpec SparseRandomLevel(uint32_t seed, int n, int degree, int keys) {
    Lcg next{seed};
    LevelSpec spec;
    spec.neighbours.assign(n, {});
    for (int i = 0; i < n; ++i) spec.vertices.push_back({100, 1, static_cast<float>(next(keys))});
    auto linked = [&spec](int i, int j) {
        for (int k : spec.neighbours[i])
            if (k == j) return true;
        return false;
    };
    for (int i = 0; i < n; ++i)
        for (int e = 0; e < degree / 2; ++e) {
            // Mostly close neighbours, as in an image, and a few far ones.
            const int j = next(4) == 0 ? next(n) : (i + 1 + next(64)) % n;
            if (j == i || linked(i, j)) continue;
            spec.neighbours[i].push_back(j);
            spec.neighbours[j].push_back(i);
        }
    return spec;
}

TEST(SelectSurvivors, LargeLevelsWithManyTiesAgreeWithRepeatedPasses) {
    struct Case {
        uint32_t seed;
        int n;
        int degree;
        int keys;
    };
    const Case cases[] = {{3, 40000, 8, 2}, {5, 40000, 8, 5}, {7, 32768, 12, 3}, {9, 50000, 4, 1}};
    for (const Case& c : cases) {
        LevelFixture byPasses(SparseRandomLevel(c.seed, c.n, c.degree, c.keys));
        auto activate = [&c](LevelFixture* fixture) {
            uint32_t state = c.seed * 7919u;
            for (int i = 0; i < c.n; ++i)
                for (int k = 0; k < fixture->level(0)->Degree(i); ++k) {
                    state = state * 1664525u + 1013904223u;
                    fixture->active(0, i, k) = (state >> 20) % 3 != 0 ? 1 : 0;
                }
        };
        activate(&byPasses);
        int previous = byPasses.pyramid.pixelCount + 1;
        int expected = SelectSurvivorsPass(byPasses.level(0));
        while (expected != previous) {
            previous = expected;
            expected = SelectSurvivorsPass(byPasses.level(0));
        }
        // The first pass's ties left unsettled by each share are settled after the walk,
        // so every number of shares is tried.
        for (int threads : {1, 2, 3, 8}) {
            LevelFixture fast(SparseRandomLevel(c.seed, c.n, c.degree, c.keys));
            activate(&fast);
            RunControl control;
            control.threads = threads;
            fast.work.control = &control;
            EXPECT_EQ(SelectSurvivors(&fast.pyramid, fast.level(0), &fast.work), expected)
                << c.seed << ", " << threads << " threads";
            int differing = 0;
            for (int i = 0; i < c.n; ++i)
                differing += fast.survivor(0, i) != byPasses.survivor(0, i);
            EXPECT_EQ(differing, 0) << c.seed << ", " << threads << " threads";
        }
    }
}

}  // namespace
