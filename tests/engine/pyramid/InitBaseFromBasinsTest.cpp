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
#include "pyramid/BaseGraph.h"
#include "pyramid/Pyramid.h"

namespace {

// Level 0 over a label map; vertex b - 1 is basin b.
class BasinGraph {
public:
    BasinGraph(int32_t width, int32_t height, std::vector<int32_t> labels, int32_t basins,
               const Planes& planes = {})
        : labels_(std::move(labels)), pyramid_(width, height, planes, basins) {}

    int Build() { return InitBaseFromBasins(pyramid_.get(), labels_.data()); }
    TestPyramid& pyramid() { return pyramid_; }
    const Vertex& basin(int32_t b) { return pyramid_.vertex(b - 1); }
    std::vector<int32_t> NeighbourBasins(int32_t b) {
        std::vector<int32_t> out;
        for (int32_t k : pyramid_.Neighbours(b - 1)) out.push_back(k + 1);
        return out;
    }
    const Edge& EdgeBetween(int32_t from, int32_t to) {
        const Edge* edge = pyramid_.EdgeTo(from - 1, to - 1);
        EXPECT_NE(edge, nullptr) << from << "->" << to;
        static const Edge kNone{};
        return edge ? *edge : kNone;
    }

private:
    std::vector<int32_t> labels_;
    TestPyramid pyramid_;
};

TEST(InitBaseFromBasins, DiagonalContactMakesNeighboursWithOnePairEachWay) {
    const std::vector<int32_t> labels{1, 3,
                                      3, 2};
    const Planes planes{{10, 20,
                         35, 50},
                        {100, 104, 108, 116},
                        {130, 140, 120, 90}};
    BasinGraph graph(2, 2, labels, 3, planes);
    ASSERT_EQ(graph.Build(), 0);

    // Order of first meeting: basin 1 sees the 3 on its right before the 2 on its diagonal.
    EXPECT_EQ(graph.NeighbourBasins(1), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(graph.NeighbourBasins(2), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(graph.NeighbourBasins(3), (std::vector<int32_t>{1, 2}));

    EXPECT_EQ(graph.EdgeBetween(1, 2).pairs, 1);
    EXPECT_EQ(graph.EdgeBetween(2, 1).pairs, 1);
    EXPECT_EQ(graph.EdgeBetween(1, 3).pairs, 2);  // both pixels of 3 touch the 1
    EXPECT_EQ(graph.EdgeBetween(3, 1).pairs, 1);
    EXPECT_EQ(graph.EdgeBetween(2, 3).pairs, 2);
    EXPECT_EQ(graph.EdgeBetween(3, 2).pairs, 1);

    // Differences of the first pair, from the vertex's side: 3 meets 1 first through pixels
    // (1, 0): |20 - 10|, not through the later pair (2, 0): |35 - 10|.
    struct Diff { int32_t from, to, y, cb, cr; };
    const Diff diffs[] = {{1, 3, 10, 4, 10}, {1, 2, 40, 16, 40}, {3, 1, 10, 4, 10},
                          {3, 2, 30, 12, 50}, {2, 1, 40, 16, 40}, {2, 3, 30, 12, 50}};
    for (const Diff& d : diffs) {
        const Edge& edge = graph.EdgeBetween(d.from, d.to);
        EXPECT_EQ(edge.diffY, d.y) << d.from << "->" << d.to;
        EXPECT_EQ(edge.diffCb, d.cb) << d.from << "->" << d.to;
        EXPECT_EQ(edge.diffCr, d.cr) << d.from << "->" << d.to;
        EXPECT_EQ(edge.active, 0);
        // No pixel list is left behind on an edge.
        EXPECT_EQ(edge.pixels.items, nullptr);
        EXPECT_EQ(edge.pixels.count, 0);
    }
    Vertex** recfield = graph.pyramid().get()->recfields[0];
    for (int32_t p = 0; p < 4; ++p) EXPECT_EQ(recfield[p], &graph.basin(labels[p])) << p;
}

TEST(InitBaseFromBasins, EnclosedBasinHasOneNeighbour) {
    BasinGraph graph(3, 3, {1, 1, 1,
                            1, 2, 1,
                            1, 1, 1}, 2);
    ASSERT_EQ(graph.Build(), 0);
    EXPECT_EQ(graph.NeighbourBasins(2), (std::vector<int32_t>{1}));
    EXPECT_EQ(graph.NeighbourBasins(1), (std::vector<int32_t>{2}));
    EXPECT_EQ(graph.EdgeBetween(2, 1).pairs, 8);  // every pixel of 1 touches the centre
    EXPECT_EQ(graph.EdgeBetween(1, 2).pairs, 1);
    EXPECT_EQ(graph.basin(1).area, 8);
    EXPECT_EQ(graph.basin(2).area, 1);
}

TEST(InitBaseFromBasins, VerticalBoundaryOfNPixelsGivesNPairsBothWays) {
    // Columns 1 1 2 2: the boundary runs between columns 1 and 2. n above 9 grows the
    // boundary's pixel list.
    for (int32_t n : {1, 2, 5, 10, 23}) {
        std::vector<int32_t> labels;
        for (int32_t row = 0; row < n; ++row) labels.insert(labels.end(), {1, 1, 2, 2});
        BasinGraph graph(4, n, labels, 2);
        ASSERT_EQ(graph.Build(), 0) << n;
        EXPECT_EQ(graph.EdgeBetween(1, 2).pairs, n) << n;
        EXPECT_EQ(graph.EdgeBetween(2, 1).pairs, n) << n;
    }
}

TEST(InitBaseFromBasins, StatisticsAreTruncatedMeansAndPopulationDeviation) {
    // Basin 1: luminances 10 and 11. Basin 2: 20, 20, 20. Basin 3: 10, 11, 12, 14.
    const std::vector<int32_t> labels{1, 1, 2, 2, 2,
                                      3, 3, 3, 3, 2};
    const Planes planes{{10, 11, 20, 20, 20,
                         10, 11, 12, 14, 20},
                        {100, 101, 50, 50, 51,
                         7, 8, 8, 8, 50},
                        {200, 201, 60, 61, 61,
                         30, 30, 31, 33, 61}};
    BasinGraph graph(5, 2, labels, 3, planes);
    ASSERT_EQ(graph.Build(), 0);

    const Vertex& two = graph.basin(1);
    EXPECT_EQ(two.area, 2);
    EXPECT_EQ(two.sumY, 21);
    EXPECT_EQ(two.sumY2, 221.0);
    EXPECT_EQ(two.y, 10);               // 21 / 2
    EXPECT_EQ(two.cb, 100);             // 201 / 2
    EXPECT_EQ(two.cr, 200);             // 401 / 2
    EXPECT_EQ(two.sumCb, 201.0);
    EXPECT_EQ(two.sumCr, 401);
    EXPECT_EQ(two.deviation, 0.5f);     // sqrt(221/2 - 10.5^2) = sqrt(0.25)

    const Vertex& uniform = graph.basin(2);
    EXPECT_EQ(uniform.area, 4);
    EXPECT_EQ(uniform.y, 20);
    EXPECT_EQ(uniform.cb, 50);          // 201 / 4
    EXPECT_EQ(uniform.cr, 60);          // 243 / 4
    EXPECT_EQ(uniform.deviation, 0.0f);

    const Vertex& four = graph.basin(3);
    EXPECT_EQ(four.y, 11);              // 47 / 4
    EXPECT_EQ(four.cb, 7);              // 31 / 4
    EXPECT_EQ(four.cr, 31);             // 124 / 4
    // Mean 11.75, mean of squares 561 / 4 = 140.25: variance 2.1875.
    EXPECT_EQ(four.deviation, static_cast<float>(std::sqrt(2.1875)));

    for (int32_t b = 1; b <= 3; ++b) {
        const Vertex& v = graph.basin(b);
        EXPECT_EQ(v.index, b - 1);
        EXPECT_EQ(v.parent, &v);
        EXPECT_EQ(v.survivor, 0);
        EXPECT_EQ(v.threshold, 0);
    }
}

TEST(InitBaseFromBasins, OneBasinImageGivesOneIsolatedVertex) {
    BasinGraph graph(3, 2, std::vector<int32_t>(6, 1), 1,
                     {{16, 17, 18, 19, 20, 22}, {}, {}});
    ASSERT_EQ(graph.Build(), 0);
    EXPECT_EQ(graph.basin(1).neighborhood.count, 0);
    EXPECT_EQ(graph.basin(1).edges.count, 0);
    EXPECT_EQ(graph.basin(1).y, 18);  // 112 / 6
    EXPECT_EQ(graph.basin(1).cb, 128);
}

TEST(InitBaseFromBasins, LabelMapOutsideTheContractFailsWithoutHarm) {
    struct BadMap {
        const char* name;
        std::vector<int32_t> labels;
        int32_t basins;
    };
    const BadMap maps[] = {
        {"label 0", {1, 2, 0, 2}, 2},
        {"label above count", {1, 2, 3, 2}, 2},
        {"negative label", {1, -4, 2, 2}, 2},
        {"basin without pixels", {1, 3, 3, 1}, 3},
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
    EXPECT_EQ(graph.basin(1).cr, 239);
    EXPECT_EQ(graph.basin(1).sumCr, std::numeric_limits<int32_t>::max());  // saturated
    EXPECT_EQ(graph.basin(1).y, 100);
    EXPECT_EQ(graph.basin(1).deviation, 0.0f);
}

TEST(RegionDeviation, VarianceRoundedBelowZeroGivesZero) {
    // 2^24 + 1 pixels of luminance 200: as a float the area rounds down to 2^24, which
    // makes mean of squares minus squared mean negative (about -0.0024).
    const int32_t area = (1 << 24) + 1;
    const double variance = 40000.0 * area / static_cast<float>(area) -
                            std::pow(200.0 * area / static_cast<float>(area), 2);
    ASSERT_LT(variance, 0.0);
    EXPECT_EQ(RegionDeviation(int64_t{200} * area, 40000.0 * area, area), 0.0f);
    // One pixel of 201 among them: the true variance is about 6e-8, but with the area taken
    // as the float 2^24 it is (40401 - 80400) / 2^24 - 40401 / 2^48 < 0.
    EXPECT_EQ(RegionDeviation(int64_t{200} * area + 1, 40000.0 * area + 401.0, area), 0.0f);
    EXPECT_EQ(RegionDeviation(21, 221.0, 2), 0.5f);
}

// Random label maps, blob-like (nearest of scattered seeds, so basins have long boundaries
// and many neighbours) and noisy (every pixel its own draw): the graph is checked against
// counts made independently, from the side of the touched pixel.
TEST(InitBaseFromBasins, RandomLabelMapsGiveSymmetricAdjacencyAndExactPairs) {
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
        int32_t edgeRecords = 0;
        for (int32_t l = 1; l <= basins; ++l) {
            const Vertex& v = graph.basin(l);
            ASSERT_EQ(v.neighborhood.count, v.edges.count) << trial << " basin " << l;
            EXPECT_EQ(v.area, area[l]);
            EXPECT_EQ(v.y, sumY[l] / area[l]);
            const std::vector<int32_t> neighbours = graph.NeighbourBasins(l);
            EXPECT_EQ(std::set<int32_t>(neighbours.begin(), neighbours.end()).size(),
                      neighbours.size()) << trial << " basin " << l;
            for (int32_t m : neighbours) {
                const std::vector<int32_t> back = graph.NeighbourBasins(m);
                EXPECT_NE(std::find(back.begin(), back.end(), l), back.end())
                    << trial << ": " << l << " lists " << m << " but not back";
                EXPECT_EQ(graph.EdgeBetween(l, m).pairs, (pairs[{l, m}]))
                    << trial << ": " << l << "->" << m;
                EXPECT_EQ(graph.EdgeBetween(l, m).pixels.items, nullptr);
                ++edgeRecords;
            }
        }
        EXPECT_EQ(edgeRecords, static_cast<int32_t>(pairs.size())) << trial;
    }
}

}  // namespace

namespace {

TEST(InitBaseFromBasins, ListThatCannotBeCreatedFailsSilently) {
    BasinGraph graph(2, 1, {1, 2}, 2);
    graph.pyramid().get()->growStep = 0;  // every list creation fails
    testing::internal::CaptureStdout();
    EXPECT_EQ(graph.Build(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
