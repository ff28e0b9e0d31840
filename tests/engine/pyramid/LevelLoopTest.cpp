#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "LevelFixture.h"
#include "StandardParams.h"

namespace {

std::vector<int> RegionCounts(const LevelOutputs& outputs) {
    return std::vector<int>(outputs.regionCounts, outputs.regionCounts + outputs.levelCount);
}

// Level k as RenderStoredLevel paints it into the one image every level shares.
std::vector<int> Image(LevelFixture& f, int k) {
    const int bytes = f.pyramid.pixelCount * f.pyramid.channels;
    if (RenderStoredLevel(&f.pyramid, &f.outputs, k) != 0) return {};
    return std::vector<int>(f.outputs.images[k], f.outputs.images[k] + bytes);
}

TEST(BuildUpperLevels, ColourThresholdZeroStallsThreeTimes) {
    // Grey pixels y 16, 235, 128, 128 in a 2 x 2 block: nothing is ever similar.
    LevelSpec spec;
    spec.colorThreshold = 0;
    spec.vertices = {{16}, {235}, {128}, {128}};
    spec.neighbours = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    spec.width = 2;
    spec.height = 2;
    spec.labels = {0, 1, 2, 3};
    LevelFixture f(spec);
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.RunLoop(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(f.outputs.levelCount, 3);
    EXPECT_EQ(f.pyramid.level, 3);
    EXPECT_EQ(RegionCounts(f.outputs), (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(f.pyramid.counts[3], 4);
    ASSERT_NE(f.pyramid.levels[3].y, nullptr);
    ASSERT_NE(f.pyramid.levels[2].parent, nullptr);
    EXPECT_EQ(f.pyramid.levels[4].y, nullptr);
    // Nothing merged: every vertex is its own copy all the way up.
    EXPECT_EQ(f.AncestorsAt(3), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Image(f, 0),
              (std::vector<int>{0, 0, 0, 254, 254, 254, 130, 130, 130, 130, 130, 130}));
    // From stage 1 the one-pixel regions take their closest neighbour's colour: 16 takes
    // 128 (the first of two equal), 235 the 128 it sees, so everything ends at 128.
    EXPECT_EQ(Image(f, 1), std::vector<int>(12, 130));
}

TEST(BuildUpperLevels, OnePixelStallsThreeTimes) {
    LevelSpec spec;
    spec.vertices = {{90}};
    spec.neighbours = {{}};
    LevelFixture f(spec);
    EXPECT_EQ(f.RunLoop(), 2);
    EXPECT_EQ(f.outputs.levelCount, 3);
    EXPECT_EQ(RegionCounts(f.outputs), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(f.pyramid.counts[3], 1);
}

TEST(BuildUpperLevels, StallsSeparatedByAShrinkingLevel) {
    // y 100 and 120 differ by more than the threshold 10: level 0 stalls. In stage 1 both
    // one-pixel regions take the colour 120 and merge; then two more stalls end the loop.
    LevelSpec spec;
    spec.vertices = {{100}, {120}};
    spec.neighbours = {{1}, {0}};
    LevelFixture f(spec);
    EXPECT_EQ(f.RunLoop(), 3);
    EXPECT_EQ(f.outputs.levelCount, 4);
    EXPECT_EQ(f.pyramid.level, 4);
    EXPECT_EQ(RegionCounts(f.outputs), (std::vector<int>{2, 2, 1, 1}));
    EXPECT_EQ(f.pyramid.counts[4], 1);
    // 1.164 x 84 = 97.8 and 1.164 x 104 = 121.1.
    EXPECT_EQ(Image(f, 0), (std::vector<int>{97, 97, 97, 121, 121, 121}));
    EXPECT_EQ(Image(f, 1), (std::vector<int>{121, 121, 121, 121, 121, 121}));
    EXPECT_EQ(f.AreaUnder(2, 0), 2);
    EXPECT_EQ(f.AncestorsAt(2), (std::vector<int>{0, 0}));
}

// A large region (y 100, area 100) at the end of a path of one-pixel regions alternating
// 106 and 94: neighbours along the path differ by 12 (never similar under threshold 10),
// while the large region is within 6 of the next one and keeps its rounded colour 100.
// So each level merges exactly one region.
LevelSpec SlowlyShrinkingPath(int length) {
    LevelSpec spec;
    spec.colorThreshold = 10;
    spec.vertices.push_back({100, 100});
    for (int i = 1; i < length; ++i) spec.vertices.push_back({i % 2 == 1 ? 106 : 94});
    for (int i = 0; i < length; ++i) {
        std::vector<int> around;
        if (i > 0) around.push_back(i - 1);
        if (i < length - 1) around.push_back(i + 1);
        spec.neighbours.push_back(around);
    }
    return spec;
}

TEST(BuildUpperLevels, StopsAtTheLevelLimit) {
    LevelFixture f(SlowlyShrinkingPath(160));
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.RunLoop(), 149);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!!! Out of Level !!!!!!!!!!\n");
    EXPECT_EQ(f.outputs.levelCount, 149);
    EXPECT_TRUE(LevelLimitReached(f.outputs));
    EXPECT_EQ(f.pyramid.level, 149);
    for (int l = 0; l < 149; ++l) EXPECT_EQ(f.outputs.regionCounts[l], 160 - l) << l;
    EXPECT_EQ(f.pyramid.counts[149], 11);
    EXPECT_EQ(f.pyramid.levels[149].y[0], 100);
    EXPECT_EQ(f.AreaUnder(149, 0), 100 + 149);
}

TEST(BuildUpperLevels, LevelLimitWinsOverAStopInTheSameIteration) {
    // A path of n regions is used up at level n - 1, which stalls, as do the two levels
    // above it: the third stall comes at level n + 1. With n = 147 that is level 148, the
    // iteration that also reaches the limit.
    LevelFixture f(SlowlyShrinkingPath(147));
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.RunLoop(), 149);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!!! Out of Level !!!!!!!!!!\n");
    EXPECT_EQ(f.outputs.levelCount, 149);

    LevelFixture shorter(SlowlyShrinkingPath(146));
    testing::internal::CaptureStdout();
    EXPECT_EQ(shorter.RunLoop(), 147);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(LevelLimitReached(shorter.outputs));
    EXPECT_EQ(shorter.outputs.levelCount, 148);
    EXPECT_EQ(shorter.pyramid.level, 148);
    EXPECT_EQ(shorter.outputs.regionCounts[147], 1);
}

}  // namespace

namespace {

// The whole loop over a pixel base of a photo-like RGB image, as a pyramid over pixels runs
// it; `wideLists` set lists every level in 32 bits.
struct PixelLoop {
    Pyramid pyramid{};
    LevelOutputs outputs{};
    PyramidWork work;
    int result = -1;

    PixelLoop(const std::vector<uint8_t>& rgb, int width, int height, int32_t colorThreshold,
              bool wideLists) {
        pyramid.width = width;
        pyramid.height = height;
        pyramid.pixelCount = width * height;
        pyramid.channels = 3;
        pyramid.params = StandardPyramidParams(colorThreshold);
        const size_t n = static_cast<size_t>(pyramid.pixelCount);
        pyramid.luminance = static_cast<uint8_t*>(std::malloc(n));
        pyramid.chroma_b = static_cast<uint8_t*>(std::malloc(n));
        pyramid.chroma_r = static_cast<uint8_t*>(std::malloc(n));
        RgbToYCbCr(rgb.data(), pyramid.luminance, pyramid.chroma_b, pyramid.chroma_r,
                   pyramid.pixelCount, 3, nullptr);
        ComputeChromaRatio(&pyramid);
        work.wideLists = wideLists;
        PixelLevel base{};
        if (InitBaseFromPixels(&pyramid, &work, &base) == 0)
            result = BuildUpperLevels(&pyramid, &outputs, &work, &base, nullptr);
    }
    ~PixelLoop() { ReleasePyramid(&pyramid, &outputs); }
};

}  // namespace

// Lists held in 16 bits, with the steps too long for them kept apart, must build the very
// pyramid that lists in 32 bits build, through every stage that reads them (the boundary
// test of the last stage too, from threshold 45). Over noise that merges little, a flat
// stripe down the middle grows regions many rows tall, whose neighbours above and below
// are numbered more than 16 bits apart.
TEST(BuildUpperLevels, ListsIn16BitsBuildThePyramidOfListsIn32Bits) {
    struct Case {
        int width, height;
        int32_t threshold;
    };
    for (const Case& c : {Case{1600, 160, 20}, Case{1200, 120, 45}}) {
        const int width = c.width, height = c.height;
        SCOPED_TRACE("threshold " + std::to_string(c.threshold));
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
        std::mt19937 rng(23);
        for (int p = 0; p < width * height; ++p) {
            const bool stripe = std::abs(p % width - width / 2) < 2;
            for (int channel = 0; channel < 3; ++channel)
                rgb[3 * p + channel] = static_cast<uint8_t>(stripe ? 128 : rng() % 256);
        }
        PixelLoop narrow(rgb, width, height, c.threshold, false);
        PixelLoop wide(rgb, width, height, c.threshold, true);
        ASSERT_GE(narrow.result, 0);
        ASSERT_EQ(narrow.result, wide.result);
        EXPECT_GT(narrow.work.farListed, 0u);
        EXPECT_EQ(wide.work.farListed, 0u);
        ASSERT_EQ(narrow.pyramid.level, wide.pyramid.level);
        for (int k = 0; k <= narrow.pyramid.level; ++k) {
            SCOPED_TRACE("level " + std::to_string(k));
            const int32_t n = narrow.pyramid.counts[k];
            ASSERT_EQ(n, wide.pyramid.counts[k]);
            const PyramidLevel& a = narrow.pyramid.levels[k];
            const PyramidLevel& b = wide.pyramid.levels[k];
            EXPECT_TRUE(std::equal(a.parent, a.parent + n, b.parent));
            if (k == 0) continue;  // a pixel's colours are the planes'
            EXPECT_TRUE(std::equal(a.deviation, a.deviation + n, b.deviation));
            EXPECT_TRUE(std::equal(a.y, a.y + n, b.y));
            EXPECT_TRUE(std::equal(a.cb, a.cb + n, b.cb));
            EXPECT_TRUE(std::equal(a.cr, a.cr + n, b.cr));
        }
        const size_t bytes = static_cast<size_t>(width) * height * 3;
        EXPECT_TRUE(
            std::equal(narrow.pyramid.image, narrow.pyramid.image + bytes, wide.pyramid.image));
    }
}
