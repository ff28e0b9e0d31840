#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "PyramidFixture.h"
#include "pyramid/Pyramid.h"

namespace {

using Lists = std::vector<std::vector<int32_t>>;

// Builds level 0 over a width x height image and returns each vertex's neighbour positions.
Lists BuildAndListNeighbours(TestPyramid& pyramid, PixelLevel* base) {
    EXPECT_EQ(InitBaseFromPixels(pyramid.get(), pyramid.work(), base), 0);
    return TestPyramid::Lists(*base);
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
    {"3x3",
     3,
     3,
     {{1, 3, 4},
      {0, 2, 3, 4, 5},
      {1, 4, 5},
      {0, 1, 4, 6, 7},
      {0, 1, 2, 3, 5, 6, 7, 8},
      {1, 2, 4, 7, 8},
      {3, 4, 7},
      {3, 4, 5, 6, 8},
      {4, 5, 7}}},
};

TEST(InitBaseFromPixels, BuildsTheEightConnectedGraphInVisitingOrder) {
    for (const GraphCase& c : kGraphs) {
        TestPyramid pyramid(c.width, c.height, {}, c.width * c.height);
        PixelLevel base{};
        EXPECT_EQ(BuildAndListNeighbours(pyramid, &base), c.neighbours) << c.name;
        for (int32_t k = 0; k < c.width * c.height; ++k) {
            EXPECT_EQ(base.Degree(k), static_cast<int32_t>(c.neighbours[k].size())) << c.name;
            EXPECT_EQ(base.active[k], 0) << c.name << " " << k;  // no edge active yet
        }
    }
}

TEST(InitBaseFromPixels, ResetsCountsAndSetsEveryPixelVertex) {
    // Luminance, Cb and Cr of a 3 x 3 image, laid out as the image.
    const Planes planes{{10, 20, 30, 40, 100, 60, 70, 80, 90},
                        {128, 120, 128, 128, 140, 128, 128, 128, 110},
                        {200, 128, 128, 128, 50, 128, 128, 128, 128}};
    TestPyramid pyramid(3, 3, planes, 9);
    for (int32_t l = 0; l < kMaxLevels; ++l) pyramid.get()->counts[l] = 77;
    PixelLevel base{};
    ASSERT_EQ(InitBaseFromPixels(pyramid.get(), pyramid.work(), &base), 0);
    EXPECT_EQ(pyramid.get()->counts[0], 9);
    EXPECT_EQ(base.count, 9);
    for (int32_t l = 1; l < kMaxLevels; ++l) EXPECT_EQ(pyramid.get()->counts[l], 0) << l;

    // The pixel's statistics are its own colour; its deviation field holds its luminance.
    EXPECT_EQ(base.y[4], 100);
    EXPECT_EQ(base.cb[4], 140);
    EXPECT_EQ(base.cr[4], 50);
    EXPECT_EQ(base.SumY(4), 100);
    EXPECT_EQ(base.SumY2(4), 10000.0);
    EXPECT_EQ(base.Deviation(4), 100.0f);
    EXPECT_EQ(base.Area(4), 1);
    // The kept level 0 is the planes themselves, with a parent per pixel to be filled.
    const PyramidLevel& kept = pyramid.get()->levels[0];
    EXPECT_EQ(kept.y, pyramid.get()->luminance);
    EXPECT_EQ(kept.cb, pyramid.get()->chroma_b);
    EXPECT_EQ(kept.cr, pyramid.get()->chroma_r);
    EXPECT_EQ(kept.parent, base.parent);
    EXPECT_NE(kept.parent, nullptr);
    for (int32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(base.flags[k], 0) << k;
        EXPECT_EQ(base.active[k], 0) << k;
    }
}

TEST(InitBaseFromPixels, ImageWithoutRowsOrColumnsGivesNoVertices) {
    for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, 0}}) {
        TestPyramid pyramid(w, h, {}, 0);
        pyramid.get()->counts[0] = 5;
        PixelLevel base{};
        EXPECT_EQ(InitBaseFromPixels(pyramid.get(), pyramid.work(), &base), 0);
        EXPECT_EQ(pyramid.get()->counts[0], 0);
    }
}

}  // namespace
