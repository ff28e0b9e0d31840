#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "PyramidFixture.h"
#include "pyramid/Pyramid.h"

namespace {

using Lists = std::vector<std::vector<int32_t>>;

// Builds level 0 over a width x height image and returns each vertex's neighbour positions.
Lists BuildAndListNeighbours(TestPyramid& pyramid) {
    EXPECT_EQ(InitBaseFromPixels(pyramid.get()), 0);
    Lists lists;
    for (int32_t k = 0; k < pyramid.get()->pixelCount; ++k) lists.push_back(pyramid.Neighbours(k));
    return lists;
}

struct GraphCase {
    const char* name;
    int32_t width, height;
    Lists neighbours;  // worked out from the visiting order: row above, left, right, row below
};

const GraphCase kGraphs[] = {
    {"1x1", 1, 1, {{}}},
    {"1 row", 4, 1, {{1}, {0, 2}, {1, 3}, {2}}},
    {"1 column", 1, 3, {{1}, {0, 2}, {1}}},
    {"2x2", 2, 2, {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}}},
    {"3x3", 3, 3,
     {{1, 3, 4}, {0, 2, 3, 4, 5}, {1, 4, 5},
      {0, 1, 4, 6, 7}, {0, 1, 2, 3, 5, 6, 7, 8}, {1, 2, 4, 7, 8},
      {3, 4, 7}, {3, 4, 5, 6, 8}, {4, 5, 7}}},
};

TEST(InitBaseFromPixels, BuildsTheEightConnectedGraphInVisitingOrder) {
    for (const GraphCase& c : kGraphs) {
        TestPyramid pyramid(c.width, c.height, {}, c.width * c.height);
        EXPECT_EQ(BuildAndListNeighbours(pyramid), c.neighbours) << c.name;
        for (int32_t k = 0; k < c.width * c.height; ++k) {
            const Vertex& v = pyramid.vertex(k);
            EXPECT_EQ(v.edges.count, v.neighborhood.count) << c.name << " " << k;
            // Fresh lists of ten slots that a pixel's at most eight neighbours never grow.
            EXPECT_EQ(v.neighborhood.capacity, 9) << c.name << " " << k;
            EXPECT_EQ(v.edges.capacity, 9) << c.name << " " << k;
        }
    }
}

TEST(InitBaseFromPixels, ResetsCountsAndSetsEveryPixelVertex) {
    // Luminance, Cb and Cr of a 3 x 3 image, laid out as the image.
    const Planes planes{{10, 20, 30,
                         40, 100, 60,
                         70, 80, 90},
                        {128, 120, 128,
                         128, 140, 128,
                         128, 128, 110},
                        {200, 128, 128,
                         128, 50, 128,
                         128, 128, 128}};
    TestPyramid pyramid(3, 3, planes, 9);
    for (int32_t l = 0; l < kMaxLevels; ++l) pyramid.get()->counts[l] = 77;
    ASSERT_EQ(InitBaseFromPixels(pyramid.get()), 0);
    EXPECT_EQ(pyramid.get()->counts[0], 9);
    for (int32_t l = 1; l < kMaxLevels; ++l) EXPECT_EQ(pyramid.get()->counts[l], 0) << l;

    const Vertex& centre = pyramid.vertex(4);
    EXPECT_EQ(centre.y, 100);
    EXPECT_EQ(centre.cb, 140);
    EXPECT_EQ(centre.cr, 50);
    EXPECT_EQ(centre.sumY, 100);
    EXPECT_EQ(centre.sumCb, 140.0);
    EXPECT_EQ(centre.sumCr, 50);
    EXPECT_EQ(centre.sumY2, 10000.0);
    EXPECT_EQ(centre.deviation, 100.0f);  // a pixel vertex carries its luminance here
    EXPECT_EQ(centre.area, 1);
    for (int32_t k = 0; k < 9; ++k) {
        const Vertex& v = pyramid.vertex(k);
        EXPECT_EQ(v.index, k);
        EXPECT_EQ(v.parent, &v);
        EXPECT_EQ(v.survivor, 0);
        EXPECT_EQ(v.threshold, 0);
        EXPECT_EQ(pyramid.get()->recfields[0][k], &v);
        for (int32_t e = 0; e < v.edges.count; ++e) {
            const Edge& edge = v.edges.items[e];
            EXPECT_EQ(edge.active, 0);
            EXPECT_EQ(edge.pairs, 1);
            EXPECT_EQ(edge.pixels.items, nullptr);
            EXPECT_EQ(edge.pixels.count, 0);
            EXPECT_EQ(edge.pixels.capacity, 0);
        }
    }

    // Differences by hand, the same from both sides.
    struct Diff { int32_t a, b, y, cb, cr; };
    const Diff diffs[] = {
        {4, 0, 90, 12, 150}, {4, 8, 10, 30, 78}, {4, 5, 40, 12, 78},
        {0, 1, 10, 8, 72},   {1, 3, 20, 8, 0},   {7, 8, 10, 18, 0},
    };
    for (const Diff& d : diffs) {
        for (const auto& [from, to] : {std::pair{d.a, d.b}, std::pair{d.b, d.a}}) {
            const Edge* edge = pyramid.EdgeTo(from, to);
            ASSERT_NE(edge, nullptr) << from << "->" << to;
            EXPECT_EQ(edge->diffY, d.y) << from << "->" << to;
            EXPECT_EQ(edge->diffCb, d.cb) << from << "->" << to;
            EXPECT_EQ(edge->diffCr, d.cr) << from << "->" << to;
        }
    }
}

TEST(InitBaseFromPixels, ImageWithoutRowsOrColumnsGivesNoVertices) {
    for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, 0}}) {
        TestPyramid pyramid(w, h, {}, 0);
        pyramid.get()->counts[0] = 5;
        EXPECT_EQ(InitBaseFromPixels(pyramid.get()), 0);
        EXPECT_EQ(pyramid.get()->counts[0], 0);
    }
}

}  // namespace

namespace {

// A step of 0 makes every list creation fail, which walks the allocation-failure path:
// the message, -1, and a partial level that ReleasePyramid can free.
TEST(InitBaseFromPixels, ListThatCannotBeCreatedFailsWithItsMessage) {
    TestPyramid pyramid(2, 2, {}, 4);
    pyramid.get()->growStep = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(InitBaseFromPixels(pyramid.get()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Initialize_pyramid : Cannot allocate neighborhood\n");
}

}  // namespace
