#include <gtest/gtest.h>

#include <vector>

#include "StoredPyramid.h"

namespace {

// A 3 x 2 image over pixels, top level 4:
//   pixels        level 1         level 2          deviations
//   0 1 2         A A B           W W Y            A 0, B 9, C 9, D 9
//   3 4 5         C A D           Y W Z            W 9, Y 9, Z 0
// with A..D vertices 0..3 of level 1, W, Y, Z vertices 0..2 of level 2, one vertex on
// levels 3 and 4. Vertex numbers are not in first-pixel order: level 1 as stored reads
// 0 0 1 / 2 0 3, level 2 0 0 1 / 1 0 2.
class LabelShownRegions : public ::testing::Test {
protected:
    LabelShownRegions() : s(3, 2, 3, {}, {6, 4, 3, 1, 1}) {
        const int toLevel1[] = {0, 0, 1, 2, 0, 3};
        for (int p = 0; p < 6; ++p) s.pyramid.levels[0].parent[p] = toLevel1[p];
        const int toLevel2[] = {0, 1, 1, 2};
        const float level1Deviation[] = {0, 9, 9, 9};
        for (int i = 0; i < 4; ++i) {
            s.pyramid.levels[1].parent[i] = toLevel2[i];
            s.pyramid.levels[1].deviation[i] = level1Deviation[i];
        }
        const float level2Deviation[] = {9, 9, 0};
        for (int i = 0; i < 3; ++i) s.pyramid.levels[2].deviation[i] = level2Deviation[i];
        s.pyramid.levels[3].deviation[0] = 9;
    }
    StoredPyramid s;
};

TEST_F(LabelShownRegions, ScaleCutMixingLevelsIsNumberedByFirstPixel) {
    // At scale 5: A (level 1) for pixels 0, 1, 4; Y and its children B, C are too varied,
    // so pixels 2 and 3 show themselves; Z (level 2) for pixel 5.
    ASSERT_EQ(CutAtScale(&s.pyramid, &s.outputs, 5.0f), 4);
    int count = 0;
    EXPECT_EQ(s.Labels(3, &count), (std::vector<uint32_t>{1, 1, 2, 3, 1, 4}));
    EXPECT_EQ(count, 4);
}

TEST_F(LabelShownRegions, OneLabelPerVertexOfALevelInFirstPixelOrder) {
    struct Case {
        int level;
        std::vector<uint32_t> labels;
        int count;
    };
    const Case cases[] = {
        {0, {1, 2, 3, 4, 5, 6}, 6},
        {1, {1, 1, 2, 3, 1, 4}, 4},
        {2, {1, 1, 2, 2, 1, 3}, 3},
        {3, {1, 1, 1, 1, 1, 1}, 1},
    };
    for (const Case& c : cases) {
        int count = 0;
        EXPECT_EQ(s.Labels(c.level, &count), c.labels) << c.level;
        EXPECT_EQ(count, c.count) << c.level;
    }
}

TEST_F(LabelShownRegions, OnlyTheLastRenderedLevelFollowsACut) {
    CutAtScale(&s.pyramid, &s.outputs, 5.0f);
    int count = 0;
    EXPECT_EQ(s.Labels(2, &count), (std::vector<uint32_t>{1, 1, 2, 2, 1, 3}));
    EXPECT_EQ(s.Labels(3, &count), (std::vector<uint32_t>{1, 1, 2, 3, 1, 4}));
    // A cut at a negative scale shows every pixel by itself.
    CutAtScale(&s.pyramid, &s.outputs, -1.0f);
    EXPECT_EQ(s.Labels(3, &count), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(count, 6);
}

// Over basins the level-0 vertex of a pixel is its basin, whatever its number.
TEST(LabelShownRegionsOverBasins, BasinsNumberedInReverseAreLabelledByFirstPixel) {
    StoredPyramid s(3, 2, 3, {5, 4, 3, 2, 1, 0}, {6, 2, 1, 1});
    const int toLevel1[] = {1, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) s.pyramid.levels[0].parent[i] = toLevel1[i];
    int count = 0;
    EXPECT_EQ(s.Labels(0, &count), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(count, 6);
    // Basins 5, 4, 3 (pixels 0..2) went into vertex 0 of level 1.
    EXPECT_EQ(s.Labels(1, &count), (std::vector<uint32_t>{1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(count, 2);
}

}  // namespace
