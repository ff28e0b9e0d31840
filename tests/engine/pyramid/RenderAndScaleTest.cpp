#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pyramid/Pyramid.h"

namespace {

Vertex Colour(int y, int cb, int cr) {
    Vertex v{};
    v.y = static_cast<uint8_t>(y);
    v.cb = static_cast<uint8_t>(cb);
    v.cr = static_cast<uint8_t>(cr);
    return v;
}

struct RenderCase {
    const char* name;
    int y, cb, cr;
    int r, g, b;
};

class RenderColour : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderColour, ConvertsVideoRangeYCbCrToRgb) {
    const RenderCase& c = GetParam();
    Vertex v = Colour(c.y, c.cb, c.cr);
    Vertex* map[2] = {&v, &v};
    uint8_t rgb[6] = {};
    RenderLevel(rgb, map, 2, 3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rgb[3 * i], c.r);
        EXPECT_EQ(rgb[3 * i + 1], c.g);
        EXPECT_EQ(rgb[3 * i + 2], c.b);
    }
    uint8_t grey[2] = {};
    RenderLevel(grey, map, 2, 1);
    EXPECT_EQ(grey[0], c.r);  // one channel takes the red formula
}

// Y' = trunc(1.164 (y - 16)); y 81, cb 90, cr 240: Y' 75, R 75 + 178.75, G 75 + 14.86 -
// 91.06 = -1.2, B 75 - 76.68 = -1.7, the negatives clamped.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderColour,
    ::testing::Values(RenderCase{"VideoBlack", 16, 128, 128, 0, 0, 0},
                      RenderCase{"VideoWhite", 235, 128, 128, 254, 254, 254},
                      RenderCase{"FullWhiteClamped", 255, 128, 128, 255, 255, 255},
                      RenderCase{"RedWithClampedGreenAndBlue", 81, 90, 240, 253, 0, 0},
                      RenderCase{"MidGrey", 128, 128, 128, 130, 130, 130},
                      RenderCase{"BelowVideoBlackClamped", 0, 128, 128, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderLevel, ExtraChannelsAreWrittenOpaque) {
    Vertex v = Colour(128, 128, 128);
    Vertex* map[1] = {&v};
    uint8_t rgba[4] = {1, 2, 3, 4};
    RenderLevel(rgba, map, 1, 4);
    EXPECT_EQ(rgba[0], 130);
    EXPECT_EQ(rgba[2], 130);
    EXPECT_EQ(rgba[3], 255);
}

// A finished pyramid of four pixels (one row), top level T = 4, levels 0..3 rendered:
//   level 2:  c0 c0 c0 c1        deviations c0 5, c1 0
//   level 1:  b0 b0 b1 b2        b0 0, b1 1, b2 9
//   level 0:  a0 a1 a2 a3        (pixel luminances)
// Level 3 holds the cut; level 4 is the unrendered top.
class ScaleCut : public ::testing::Test {
protected:
    static constexpr int kPixels = 4;
    static constexpr int kTop = 4;

    ScaleCut() {
        std::memset(&pyramid, 0, sizeof(pyramid));
        std::memset(&outputs, 0, sizeof(outputs));
        pyramid.pixelCount = kPixels;
        pyramid.width = kPixels;
        pyramid.height = 1;
        pyramid.channels = 3;
        pyramid.level = kTop;
        const std::vector<std::vector<int>> maps = {
            {0, 1, 2, 3}, {0, 0, 1, 2}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};
        const std::vector<std::vector<float>> deviations = {
            {50, 60, 70, 80}, {0, 1, 9}, {5, 0}, {7}, {7}};
        for (int l = 0; l <= kTop; ++l) {
            const int n = static_cast<int>(deviations[l].size());
            pyramid.counts[l] = n;
            pyramid.levels[l] = static_cast<Vertex*>(std::calloc(n, sizeof(Vertex)));
            for (int i = 0; i < n; ++i) {
                Vertex& v = pyramid.levels[l][i];
                v = Colour(20 + 40 * l + 10 * i, 128, 128);
                v.deviation = deviations[l][i];
                v.index = i;  // shown clear, as a built pyramid leaves it
            }
            pyramid.recfields[l] = static_cast<Vertex**>(std::calloc(kPixels, sizeof(Vertex*)));
            for (int p = 0; p < kPixels; ++p) pyramid.recfields[l][p] = &pyramid.levels[l][maps[l][p]];
        }
        // Each level's map is the one below seen through the parents.
        for (int l = 0; l < kTop; ++l)
            for (int p = 0; p < kPixels; ++p)
                pyramid.recfields[l][p]->parent = pyramid.recfields[l + 1][p];
        pyramid.maxDeviation = 9.0f;
        for (int l = 0; l < kTop; ++l) {
            outputs.images[l] = static_cast<uint8_t*>(std::calloc(kPixels * 3, 1));
            RenderLevel(outputs.images[l], pyramid.recfields[l], kPixels, 3);
            outputs.regionCounts[l] = pyramid.counts[l];
        }
        outputs.levelCount = kTop;
    }
    ~ScaleCut() override { ReleasePyramid(&pyramid, &outputs); }

    Vertex* V(int level, int i) { return &pyramid.levels[level][i]; }

    std::vector<uint8_t> Image(int k) {
        return std::vector<uint8_t>(outputs.images[k], outputs.images[k] + kPixels * 3);
    }

    std::vector<uint8_t> Rendered(std::vector<Vertex*> map) {
        std::vector<uint8_t> image(kPixels * 3);
        RenderLevel(image.data(), map.data(), kPixels, 3);
        return image;
    }

    void ExpectCut(float scale, std::vector<Vertex*> expected) {
        const int count = CutAtScale(&pyramid, &outputs, scale);
        int distinct = 0;
        for (int p = 0; p < kPixels; ++p) {
            EXPECT_EQ(pyramid.recfields[kTop - 1][p], expected[p]) << scale << " pixel " << p;
            bool seen = false;
            for (int q = 0; q < p; ++q) seen = seen || expected[q] == expected[p];
            distinct += seen ? 0 : 1;
        }
        EXPECT_EQ(count, distinct) << scale;
        int shown = 0;
        for (int l = 0; l <= kTop; ++l)
            for (int i = 0; i < pyramid.counts[l]; ++i) shown += V(l, i)->shown && l < kTop ? 1 : 0;
        EXPECT_EQ(shown, distinct) << scale;
        EXPECT_EQ(Image(kTop - 1), Rendered(expected)) << scale;
    }

    Pyramid pyramid;
    LevelOutputs outputs;
};

TEST_F(ScaleCut, ScaleAtOrAboveMaxDeviationGivesLevelTopMinusTwo) {
    for (float scale : {9.0f, 100.0f, 5.0f}) ExpectCut(scale, {V(2, 0), V(2, 0), V(2, 0), V(2, 1)});
    EXPECT_EQ(CutAtScale(&pyramid, &outputs, 9.0f), pyramid.counts[2]);
}

TEST_F(ScaleCut, NegativeScaleGivesLevelZero) {
    ExpectCut(-1.0f, {V(0, 0), V(0, 1), V(0, 2), V(0, 3)});
    EXPECT_EQ(CutAtScale(&pyramid, &outputs, -0.5f), pyramid.counts[0]);
}

TEST_F(ScaleCut, EachPixelStopsAtTheHighestUniformEnoughRegion) {
    // Pixel 3 stops at c1 although b2 below it is far less uniform.
    ExpectCut(0.0f, {V(1, 0), V(1, 0), V(0, 2), V(2, 1)});
    ExpectCut(1.0f, {V(1, 0), V(1, 0), V(1, 1), V(2, 1)});
}

TEST_F(ScaleCut, NotANumberStopsEveryDescent) {
    ExpectCut(std::numeric_limits<float>::quiet_NaN(), {V(2, 0), V(2, 0), V(2, 0), V(2, 1)});
}

TEST_F(ScaleCut, RepeatedCutsAgreeWhateverCameBetween) {
    const int first = CutAtScale(&pyramid, &outputs, 0.0f);
    const std::vector<uint8_t> image = Image(kTop - 1);
    CutAtScale(&pyramid, &outputs, 100.0f);
    CutAtScale(&pyramid, &outputs, -1.0f);
    EXPECT_EQ(CutAtScale(&pyramid, &outputs, 0.0f), first);
    EXPECT_EQ(Image(kTop - 1), image);
}

TEST_F(ScaleCut, StoredLevelsRenderAsTheLoopDidBeforeAndAfterACut) {
    std::vector<std::vector<uint8_t>> before;
    for (int k = 0; k < kTop; ++k) before.push_back(Image(k));
    CutAtScale(&pyramid, &outputs, 0.0f);
    const std::vector<uint8_t> cut = Image(kTop - 1);
    for (int k = 0; k < kTop; ++k) {
        std::memset(outputs.images[k], 0x5a, kPixels * 3);
        RenderStoredLevel(&pyramid, &outputs, k);
        EXPECT_EQ(Image(k), k < kTop - 1 ? before[k] : cut) << k;
    }
}

// Seeded random pyramids with scattered, nested receptive fields (more pixels than one
// rendering block), cut at a sequence of scales on the same pyramid, against the literal
// rule: each pixel walks its maps down from level top - 2 and stops at the first vertex
// whose deviation is not above the scale, or at level 0.
class RandomScaleCut : public ::testing::TestWithParam<uint32_t> {
protected:
    static constexpr int kWidth = 97;
    static constexpr int kHeight = 53;
    static constexpr int kPixels = kWidth * kHeight;

    RandomScaleCut() : random_(GetParam()) {
        std::memset(&pyramid, 0, sizeof(pyramid));
        std::memset(&outputs, 0, sizeof(outputs));
        pyramid.pixelCount = kPixels;
        pyramid.width = kWidth;
        pyramid.height = kHeight;
        pyramid.channels = 3;
        top = 2 + Below(5);
        pyramid.level = top;
        int count = kPixels - Below(kPixels / 2);
        std::vector<int> labels(kPixels);
        for (int p = 0; p < kPixels; ++p) labels[p] = p < count ? p : Below(count);
        for (int l = 0; l <= top; ++l) {
            pyramid.counts[l] = count;
            pyramid.levels[l] = static_cast<Vertex*>(std::calloc(count, sizeof(Vertex)));
            for (int i = 0; i < count; ++i) {
                Vertex& v = pyramid.levels[l][i];
                v = Colour(16 + Below(220), 16 + Below(225), 16 + Below(225));
                // Few values, so deviations often equal the scale; NaN now and then.
                v.deviation = Below(12) == 0 ? std::numeric_limits<float>::quiet_NaN()
                                             : static_cast<float>(Below(10));
                v.index = i;
            }
            pyramid.recfields[l] = static_cast<Vertex**>(std::calloc(kPixels, sizeof(Vertex*)));
            if (l == 0) {
                for (int p = 0; p < kPixels; ++p) pyramid.recfields[0][p] = &pyramid.levels[0][labels[p]];
                count = 1 + Below(count);
                continue;
            }
            // Each lower vertex gets a parent; the first ones keep every parent in use.
            Vertex* lower = pyramid.levels[l - 1];
            for (int i = 0; i < pyramid.counts[l - 1]; ++i)
                lower[i].parent = &pyramid.levels[l][i < count ? i : Below(count)];
            for (int p = 0; p < kPixels; ++p)
                pyramid.recfields[l][p] = pyramid.recfields[l - 1][p]->parent;
            count = 1 + Below(count);
        }
        for (int l = 0; l < top; ++l) {
            outputs.images[l] = static_cast<uint8_t*>(std::calloc(kPixels * 3, 1));
            RenderLevel(outputs.images[l], pyramid.recfields[l], kPixels, 3);
        }
        outputs.levelCount = top;
    }
    ~RandomScaleCut() override { ReleasePyramid(&pyramid, &outputs); }

    int Below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

    std::vector<Vertex*> LiteralCut(float scale) {
        std::vector<Vertex*> cut(kPixels);
        for (int p = 0; p < kPixels; ++p) {
            int j = top - 2;
            while (j > 0 && pyramid.recfields[j][p]->deviation > scale) --j;
            cut[p] = pyramid.recfields[j][p];
        }
        return cut;
    }

    void ExpectLiteralCut(float scale) {
        const std::vector<Vertex*> expected = LiteralCut(scale);
        const int count = CutAtScale(&pyramid, &outputs, scale);
        const std::set<Vertex*> chosen(expected.begin(), expected.end());
        EXPECT_EQ(count, static_cast<int>(chosen.size())) << scale;
        int wrongPixels = 0;
        for (int p = 0; p < kPixels; ++p) wrongPixels += pyramid.recfields[top - 1][p] != expected[p];
        EXPECT_EQ(wrongPixels, 0) << scale;
        int wrongFlags = 0;
        for (int l = 0; l <= top; ++l)
            for (int i = 0; i < pyramid.counts[l]; ++i) {
                Vertex* v = &pyramid.levels[l][i];
                wrongFlags += (v->shown != 0) != (chosen.count(v) != 0);
            }
        EXPECT_EQ(wrongFlags, 0) << scale;
        std::vector<uint8_t> image(kPixels * 3);
        RenderLevel(image.data(), expected.data(), kPixels, 3);
        EXPECT_EQ(0, std::memcmp(image.data(), outputs.images[top - 1], image.size())) << scale;
    }

    std::mt19937 random_;
    Pyramid pyramid;
    LevelOutputs outputs;
    int top = 0;
};

TEST_P(RandomScaleCut, MatchesThePixelByPixelRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float scale : {-1.0f, 0.0f, 4.0f, 4.5f, 9.0f, nan, 0.0f, 9.0f, -1.0f, 4.0f})
        ExpectLiteralCut(scale);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomScaleCut, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
