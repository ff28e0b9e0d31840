#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "PyramidFixture.h"
#include "pyramid/Pyramid.h"

namespace {

// Level 0 over a label map; vertex b - 1 is basin b.
class BasinGraph {
public:
    BasinGraph(int32_t width, int32_t height, std::vector<int32_t> labels, int32_t basins,
               const Planes& planes = {})
        : labels_(std::move(labels)), pyramid_(width, height, planes, basins) {}

    int Build() {
        return InitBaseFromBasins(pyramid_.get(), pyramid_.work(), labels_.data(), &level_);
    }
    TestPyramid& pyramid() { return pyramid_; }
    const RegionLevel& level() const { return level_; }
    std::vector<int32_t> NeighbourBasins(int32_t b) {
        std::vector<int32_t> out;
        level_.ForEachNeighbour(b - 1, [&](auto, int32_t u) { out.push_back(u + 1); });
        return out;
    }

private:
    std::vector<int32_t> labels_;
    TestPyramid pyramid_;
    RegionLevel level_{};
};

// Each basin's list as a raster scan of the pixels meets the basins around them, each
// pixel looking at its surroundings row above first, left to right; labels 1..basins.
std::vector<std::vector<int32_t>> RasterFirstMeetings(const std::vector<int32_t>& labels,
                                                      int32_t width, int32_t height,
                                                      int32_t basins) {
    std::vector<std::vector<int32_t>> lists(static_cast<size_t>(basins) + 1);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int32_t l = labels[y * width + x];
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const int32_t m = labels[ny * width + nx];
                    std::vector<int32_t>& list = lists[l];
                    if (m != l && std::find(list.begin(), list.end(), m) == list.end())
                        list.push_back(m);
                }
        }
    return lists;
}

TEST(InitBaseFromBasins, DiagonalContactMakesNeighbours) {
    const std::vector<int32_t> labels{1, 3, 3, 2};
    const Planes planes{{10, 20, 35, 50}, {100, 104, 108, 116}, {130, 140, 120, 90}};
    BasinGraph graph(2, 2, labels, 3, planes);
    ASSERT_EQ(graph.Build(), 0);

    // Order of first meeting: basin 1 sees the 3 on its right before the 2 on its diagonal.
    EXPECT_EQ(graph.NeighbourBasins(1), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(graph.NeighbourBasins(2), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(graph.NeighbourBasins(3), (std::vector<int32_t>{1, 2}));
    for (int32_t p = 0; p < 4; ++p)
        EXPECT_EQ(graph.pyramid().get()->baseMap[p], labels[p] - 1) << p;
}

// Basins whose pixels interleave in the scan:
//   C C C C B        C 1, B 2, A 3, X 4, D 5
//   A X X X D
// X's own pixels meet C, A, B, D in that order. A scan adding each meeting to both basins
// would give X C, B, A, D (B's pixel above meets X before A's pixel does), as would lists
// sorted by basin number.
TEST(InitBaseFromBasins, ListsFollowEachBasinsOwnPixelsInScanOrder) {
    const std::vector<int32_t> labels{1, 1, 1, 1, 2, 3, 4, 4, 4, 5};
    BasinGraph graph(5, 2, labels, 5);
    ASSERT_EQ(graph.Build(), 0);
    const std::vector<std::vector<int32_t>> expected{
        {3, 4, 2, 5}, {1, 4, 5}, {1, 4}, {1, 3, 2, 5}, {1, 2, 4}};
    for (int32_t b = 1; b <= 5; ++b) EXPECT_EQ(graph.NeighbourBasins(b), expected[b - 1]) << b;
    const auto scan = RasterFirstMeetings(labels, 5, 2, 5);
    for (int32_t b = 1; b <= 5; ++b) EXPECT_EQ(graph.NeighbourBasins(b), scan[b]) << b;
}

TEST(InitBaseFromBasins, EnclosedBasinHasOneNeighbour) {
    BasinGraph graph(3, 3, {1, 1, 1, 1, 2, 1, 1, 1, 1}, 2);
    ASSERT_EQ(graph.Build(), 0);
    EXPECT_EQ(graph.NeighbourBasins(2), (std::vector<int32_t>{1}));
    EXPECT_EQ(graph.NeighbourBasins(1), (std::vector<int32_t>{2}));
    EXPECT_EQ(graph.level().area[0], 8);
    EXPECT_EQ(graph.level().area[1], 1);
}

TEST(InitBaseFromBasins, StatisticsAreTruncatedMeansAndPopulationDeviation) {
    // Basin 1: luminances 10 and 11. Basin 2: 20, 20, 20. Basin 3: 10, 11, 12, 14.
    const std::vector<int32_t> labels{1, 1, 2, 2, 2, 3, 3, 3, 3, 2};
    const Planes planes{{10, 11, 20, 20, 20, 10, 11, 12, 14, 20},
                        {100, 101, 50, 50, 51, 7, 8, 8, 8, 50},
                        {200, 201, 60, 61, 61, 30, 30, 31, 33, 61}};
    BasinGraph graph(5, 2, labels, 3, planes);
    ASSERT_EQ(graph.Build(), 0);

    const RegionLevel& v = graph.level();
    EXPECT_EQ(v.area[0], 2);
    EXPECT_EQ(v.sumY[0], 21);
    EXPECT_EQ(v.sumY2[0], 221.0);
    EXPECT_EQ(v.y[0], 10);            // 21 / 2
    EXPECT_EQ(v.cb[0], 100);          // 201 / 2
    EXPECT_EQ(v.cr[0], 200);          // 401 / 2
    EXPECT_EQ(v.deviation[0], 0.5f);  // sqrt(221/2 - 10.5^2) = sqrt(0.25)

    EXPECT_EQ(v.area[1], 4);
    EXPECT_EQ(v.y[1], 20);
    EXPECT_EQ(v.cb[1], 50);  // 201 / 4
    EXPECT_EQ(v.cr[1], 60);  // 243 / 4
    EXPECT_EQ(v.deviation[1], 0.0f);

    EXPECT_EQ(v.y[2], 11);   // 47 / 4
    EXPECT_EQ(v.cb[2], 7);   // 31 / 4
    EXPECT_EQ(v.cr[2], 31);  // 124 / 4
    // Mean 11.75, mean of squares 561 / 4 = 140.25: variance 2.1875.
    EXPECT_EQ(v.deviation[2], static_cast<float>(std::sqrt(2.1875)));

    // The kept level 0 is the level's own colour, deviation and parent arrays.
    const PyramidLevel& kept = graph.pyramid().get()->levels[0];
    EXPECT_EQ(kept.y, v.y);
    EXPECT_EQ(kept.deviation, v.deviation);
    EXPECT_EQ(kept.parent, v.parent);
    for (int32_t b = 0; b < 3; ++b) {
        EXPECT_EQ(v.parent[b], b);
        EXPECT_EQ(v.flags[b], 0);
        EXPECT_EQ(v.threshold[b], 0);
    }
}

TEST(InitBaseFromBasins, OneBasinImageGivesOneIsolatedVertex) {
    BasinGraph graph(3, 2, std::vector<int32_t>(6, 1), 1, {{16, 17, 18, 19, 20, 22}, {}, {}});
    ASSERT_EQ(graph.Build(), 0);
    EXPECT_EQ(graph.level().Degree(0), 0);
    EXPECT_EQ(graph.level().y[0], 18);  // 112 / 6
    EXPECT_EQ(graph.level().cb[0], 128);
}

TEST(InitBaseFromBasins, LabelMapOutsideTheContractFailsWithoutHarm) {
    struct BadMap {
        const char* name;
        std::vector<int32_t> labels;
        int32_t basins;
    };
    const BadMap maps[] = {
        {"label 0", {1, 2, 0, 2}, 2},         {"label above count", {1, 2, 3, 2}, 2},
        {"negative label", {1, -4, 2, 2}, 2}, {"basin without pixels", {1, 3, 3, 1}, 3},
        {"no basins", {1, 1, 1, 1}, 0},
    };
    for (const BadMap& m : maps) {
        // The sanitizer build checks that nothing is written out of bounds or leaked; the
        // fixture releases the partial level with ReleasePyramid.
        BasinGraph graph(2, 2, m.labels, m.basins);
        EXPECT_EQ(graph.Build(), -1) << m.name;
    }
}

// A basin bigger than a 32-bit Cr sum can hold (239 * 9'000'000 > 2^31 - 1) still gets its
// mean right.
TEST(InitBaseFromBasins, CrMeanOfAHugeBasinDoesNotOverflow) {
    const int32_t side = 3000;
    Planes planes;
    planes.y.assign(side * side, 100);
    planes.cb.assign(side * side, 128);
    planes.cr.assign(side * side, 239);
    BasinGraph graph(side, side, std::vector<int32_t>(side * side, 1), 1, planes);
    ASSERT_EQ(graph.Build(), 0);
    EXPECT_EQ(graph.level().cr[0], 239);
    EXPECT_EQ(graph.level().y[0], 100);
    EXPECT_EQ(graph.level().deviation[0], 0.0f);
}

// One basin of 2^24 + 1 pixels in a row: as a float the area rounds down to 2^24, which
// makes mean of squares minus squared mean negative (about -0.0024) for a uniform basin,
// and for one with a single pixel of 201 whose true variance is about 6e-8.
TEST(InitBaseFromBasins, VarianceRoundedBelowZeroGivesZeroDeviation) {
    const int32_t area = (1 << 24) + 1;
    const float a = static_cast<float>(area);
    ASSERT_LT(40000.0 * area / a - std::pow(200.0 * area / a, 2), 0.0);
    const double sumY = 200.0 * area + 1, sumY2 = 40000.0 * area + 401.0;
    ASSERT_LT(sumY2 / a - std::pow(sumY / a, 2), 0.0);
    for (bool oneBrighter : {false, true}) {
        Planes planes;
        planes.y.assign(static_cast<size_t>(area), 200);
        if (oneBrighter) planes.y.back() = 201;
        BasinGraph graph(area, 1, std::vector<int32_t>(static_cast<size_t>(area), 1), 1, planes);
        ASSERT_EQ(graph.Build(), 0);
        EXPECT_EQ(graph.level().deviation[0], 0.0f) << oneBrighter;
        EXPECT_EQ(graph.level().y[0], 200);
    }
}

// Random label maps, blob-like (nearest of scattered seeds, so basins have long boundaries
// and many neighbours) and noisy (every pixel its own draw): the graph is checked against
// the touching of basins found independently, and the lists against the scan's first
// meetings.
TEST(InitBaseFromBasins, RandomLabelMapsGiveSymmetricAdjacencyInScanOrder) {
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 12; ++trial) {
        const int32_t width = 5 + static_cast<int32_t>(rng() % 40);
        const int32_t height = 1 + static_cast<int32_t>(rng() % 30);
        const int32_t seeds = 1 + static_cast<int32_t>(rng() % 40);
        const bool noisy = trial % 3 == 2;
        std::vector<int32_t> sx(seeds), sy(seeds), raw(width * height);
        for (int32_t s = 0; s < seeds; ++s) {
            sx[s] = static_cast<int32_t>(rng() % width);
            sy[s] = static_cast<int32_t>(rng() % height);
        }
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                int32_t best = 0;
                if (noisy) {
                    best = static_cast<int32_t>(rng() % seeds);
                } else {
                    for (int32_t s = 1; s < seeds; ++s) {
                        auto d = [&](int32_t t) {
                            return (sx[t] - x) * (sx[t] - x) + (sy[t] - y) * (sy[t] - y);
                        };
                        if (d(s) < d(best)) best = s;
                    }
                }
                raw[y * width + x] = best;
            }
        }
        // Number the basins that got pixels 1..N.
        std::map<int32_t, int32_t> number;
        for (int32_t r : raw) number.emplace(r, 0);
        int32_t basins = 0;
        for (auto& entry : number) entry.second = ++basins;
        std::vector<int32_t> labels(raw.size());
        for (size_t p = 0; p < raw.size(); ++p) labels[p] = number[raw[p]];
        Planes planes{std::vector<uint8_t>(raw.size()), std::vector<uint8_t>(raw.size()),
                      std::vector<uint8_t>(raw.size())};
        for (size_t p = 0; p < raw.size(); ++p) {
            planes.y[p] = static_cast<uint8_t>(16 + rng() % 220);
            planes.cb[p] = static_cast<uint8_t>(16 + rng() % 224);
            planes.cr[p] = static_cast<uint8_t>(16 + rng() % 224);
        }

        // Independent count: for each pixel q of basin M, the distinct basins L among its
        // surroundings each count q once on the edge L -> M.
        std::map<std::pair<int32_t, int32_t>, int32_t> pairs;
        std::vector<int64_t> area(basins + 1), sumY(basins + 1);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const int32_t m = labels[y * width + x];
                ++area[m];
                sumY[m] += planes.y[y * width + x];
                std::set<int32_t> touching;
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = x + dx, ny = y + dy;
                        if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
                        const int32_t l = labels[ny * width + nx];
                        if (l != m) touching.insert(l);
                    }
                }
                for (int32_t l : touching) ++pairs[{l, m}];
            }
        }

        BasinGraph graph(width, height, labels, basins, planes);
        ASSERT_EQ(graph.Build(), 0) << trial;
        const auto scan = RasterFirstMeetings(labels, width, height, basins);
        int32_t edgeRecords = 0;
        for (int32_t l = 1; l <= basins; ++l) {
            EXPECT_EQ(graph.level().area[l - 1], area[l]);
            EXPECT_EQ(graph.level().y[l - 1], sumY[l] / area[l]);
            EXPECT_EQ(graph.NeighbourBasins(l), scan[l]) << trial << " basin " << l;
            const std::vector<int32_t> neighbours = graph.NeighbourBasins(l);
            EXPECT_EQ(std::set<int32_t>(neighbours.begin(), neighbours.end()).size(),
                      neighbours.size())
                << trial << " basin " << l;
            for (int32_t m : neighbours) {
                const std::vector<int32_t> back = graph.NeighbourBasins(m);
                EXPECT_NE(std::find(back.begin(), back.end(), l), back.end())
                    << trial << ": " << l << " lists " << m << " but not back";
                EXPECT_GT((pairs[{l, m}]), 0) << trial << ": " << l << " lists " << m;
                ++edgeRecords;
            }
        }
        EXPECT_EQ(edgeRecords, static_cast<int32_t>(pairs.size())) << trial;
    }
}

}  // namespace
