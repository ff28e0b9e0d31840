#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "StoredPyramid.h"
#include "pyramid/PixelMaps.h"

namespace {

struct RenderCase {
    const char* name;
    int y, cb, cr;
    int r, g, b;
};

class RenderColour : public ::testing::TestWithParam<RenderCase> {};

// Two pixels of one basin, rendered with three channels and with one.
TEST_P(RenderColour, ConvertsVideoRangeYCbCrToRgb) {
    const RenderCase& c = GetParam();
    for (int channels : {3, 1}) {
        StoredPyramid s(2, 1, channels, {0, 0}, {1, 1});
        s.SetColour(0, 0, c.y, c.cb, c.cr);
        const std::vector<uint8_t> image = s.Render(0);
        if (channels == 1) {
            EXPECT_EQ(image, (std::vector<uint8_t>(2, static_cast<uint8_t>(c.r))));  // red formula
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(image[3 * i], c.r);
            EXPECT_EQ(image[3 * i + 1], c.g);
            EXPECT_EQ(image[3 * i + 2], c.b);
        }
        EXPECT_EQ(StoredPyramid::Rgb(c.y, c.cb, c.cr),
                  (std::vector<uint8_t>{static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g),
                                        static_cast<uint8_t>(c.b)}));
    }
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

TEST(RenderStoredLevel, ExtraChannelsAreWrittenOpaque) {
    StoredPyramid s(1, 1, 4, {0}, {1, 1});
    s.pyramid.image[3] = 4;
    const std::vector<uint8_t> rgba = s.Render(0);
    EXPECT_EQ(rgba, (std::vector<uint8_t>{130, 130, 130, 255}));
}

// A finished pyramid of four pixels (one row), top level T = 4, levels 0..3 rendered:
//   level 2:  c0 c0 c0 c1        deviations c0 5, c1 0
//   level 1:  b0 b0 b1 b2        b0 0, b1 1, b2 9
//   level 0:  a0 a1 a2 a3        (the pixels)
// Level 3 shows the cut once one is drawn; level 4 is the unrendered top.
class ScaleCut : public ::testing::Test {
protected:
    static constexpr int kPixels = 4;
    static constexpr int kTop = 4;

    ScaleCut() : s(kPixels, 1, 3, {}, {4, 3, 2, 1, 1}) {
        const std::vector<std::vector<int>> parents = {{0, 0, 1, 2}, {0, 0, 1}, {0, 0}, {0}};
        const std::vector<std::vector<float>> deviations = {{}, {0, 1, 9}, {5, 0}, {7}, {7}};
        for (int l = 0; l <= kTop; ++l) {
            for (int i = 0; i < s.pyramid.counts[l]; ++i) {
                s.SetColour(l, i, 20 + 40 * l + 10 * i, 128, 128);
                if (l > 0) s.pyramid.levels[l].deviation[i] = deviations[l][i];
                if (l < kTop) s.pyramid.levels[l].parent[i] = parents[l][i];
            }
        }
        s.pyramid.maxDeviation = 9.0f;
    }

    std::vector<uint8_t> Image(int k) { return s.Render(k); }

    void ExpectCut(float scale, const std::vector<VertexId>& expected) {
        const int count = CutAtScale(&s.pyramid, &s.outputs, scale);
        EXPECT_EQ(count,
                  static_cast<int>(std::set<VertexId>(expected.begin(), expected.end()).size()))
            << scale;
        // The cut is painted at once, and level T - 1 shows it from now on.
        EXPECT_EQ(s.Shown(), s.Picture(expected)) << scale;
        EXPECT_EQ(Image(kTop - 1), s.Picture(expected)) << scale;
        int labelled = 0;
        EXPECT_EQ(s.Labels(kTop - 1, &labelled), StoredPyramid::FirstPixelNumbers(expected))
            << scale;
        EXPECT_EQ(labelled, count) << scale;
    }

    StoredPyramid s;
};

TEST_F(ScaleCut, ScaleAtOrAboveMaxDeviationGivesLevelTopMinusTwo) {
    for (float scale : {9.0f, 100.0f, 5.0f}) ExpectCut(scale, {{2, 0}, {2, 0}, {2, 0}, {2, 1}});
    EXPECT_EQ(CutAtScale(&s.pyramid, &s.outputs, 9.0f), s.pyramid.counts[2]);
}

TEST_F(ScaleCut, NegativeScaleGivesLevelZero) {
    ExpectCut(-1.0f, {{0, 0}, {0, 1}, {0, 2}, {0, 3}});
    EXPECT_EQ(CutAtScale(&s.pyramid, &s.outputs, -0.5f), s.pyramid.counts[0]);
}

TEST_F(ScaleCut, EachPixelStopsAtTheHighestUniformEnoughRegion) {
    // Pixel 3 stops at c1 although b2 below it is far less uniform.
    ExpectCut(0.0f, {{1, 0}, {1, 0}, {0, 2}, {2, 1}});
    ExpectCut(1.0f, {{1, 0}, {1, 0}, {1, 1}, {2, 1}});
}

TEST_F(ScaleCut, NotANumberStopsEveryDescent) {
    ExpectCut(std::numeric_limits<float>::quiet_NaN(), {{2, 0}, {2, 0}, {2, 0}, {2, 1}});
}

TEST_F(ScaleCut, RepeatedCutsAgreeWhateverCameBetween) {
    const int first = CutAtScale(&s.pyramid, &s.outputs, 0.0f);
    const std::vector<uint8_t> image = s.Shown();
    CutAtScale(&s.pyramid, &s.outputs, 100.0f);
    Image(0);
    CutAtScale(&s.pyramid, &s.outputs, -1.0f);
    EXPECT_EQ(CutAtScale(&s.pyramid, &s.outputs, 0.0f), first);
    EXPECT_EQ(s.Shown(), image);
}

// Every level shows itself until a cut is drawn; then the last rendered level shows the
// last cut, whatever was rendered in between, and the others still show themselves.
TEST_F(ScaleCut, StoredLevelsRenderThemselvesBeforeAndAfterACutButTheLastShowsTheCut) {
    std::vector<std::vector<uint8_t>> before;
    for (int k = 0; k < kTop; ++k) {
        std::memset(s.pyramid.image, 0x5a, kPixels * 3);
        before.push_back(Image(k));
        EXPECT_EQ(before[k], s.Picture(s.LevelMap(k))) << k;
    }
    CutAtScale(&s.pyramid, &s.outputs, 0.0f);
    const std::vector<uint8_t> cut = s.Picture({{1, 0}, {1, 0}, {0, 2}, {2, 1}});
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < kTop; ++k) {
            std::memset(s.pyramid.image, 0x5a, kPixels * 3);
            EXPECT_EQ(Image(k), k < kTop - 1 ? before[k] : cut) << k;
        }
    }
    // A later cut replaces the earlier one.
    CutAtScale(&s.pyramid, &s.outputs, 100.0f);
    Image(0);
    EXPECT_EQ(Image(kTop - 1), s.Picture({{2, 0}, {2, 0}, {2, 0}, {2, 1}}));
    EXPECT_EQ(Image(kTop - 2), before[kTop - 2]);
}

// Seeded random pyramids with scattered, nested receptive fields, over pixels or over a
// basin map, cut at a sequence of scales on the same pyramid, against the literal rule:
// each pixel walks its vertices down from level top - 2 and stops at the first whose
// deviation is not above the scale, or at level 0.
class RandomStoredPyramid : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {
protected:
    static constexpr int kWidth = 97;
    static constexpr int kHeight = 53;
    static constexpr int kPixels = kWidth * kHeight;

    RandomStoredPyramid() : random_(std::get<0>(GetParam())) {
        const bool overBasins = std::get<1>(GetParam());
        // A run always stores at least three levels; over basins the cut also works from a
        // top of 2, where it can only show level 0.
        const int top = overBasins ? 2 + Below(5) : 3 + Below(4);
        std::vector<int> counts{overBasins ? kPixels - Below(kPixels / 2) : kPixels};
        for (int l = 1; l <= top; ++l) counts.push_back(1 + Below(counts.back()));
        std::vector<int32_t> labels;
        if (overBasins)
            for (int p = 0; p < kPixels; ++p)
                labels.push_back(p < counts[0] ? p : Below(counts[0]));
        s = std::make_unique<StoredPyramid>(kWidth, kHeight, 3, labels, counts);
        for (int l = 0; l <= top; ++l) {
            PyramidLevel& level = s->pyramid.levels[l];
            for (int i = 0; i < counts[l]; ++i) {
                s->SetColour(l, i, 16 + Below(220), 16 + Below(225), 16 + Below(225));
                // Few values, so deviations often equal the scale; NaN now and then.
                if (level.deviation != nullptr)
                    level.deviation[i] = Below(12) == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                        : static_cast<float>(Below(10));
                // The first ones keep every parent in use.
                if (l < top) level.parent[i] = i < counts[l + 1] ? i : Below(counts[l + 1]);
            }
        }
    }

    int Below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

    std::vector<VertexId> LiteralCut(float scale) {
        std::vector<VertexId> cut;
        for (int p = 0; p < kPixels; ++p) {
            int j = s->top() - 2;
            while (j > 0 && s->pyramid.levels[j].deviation[s->VertexOf(j, p)] > scale) --j;
            cut.push_back({j, s->VertexOf(j, p)});
        }
        return cut;
    }

    std::mt19937 random_;
    std::unique_ptr<StoredPyramid> s;
};

TEST_P(RandomStoredPyramid, CutsMatchThePixelByPixelRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float scale : {-1.0f, 0.0f, 4.0f, 4.5f, 9.0f, nan, 0.0f, 9.0f, -1.0f, 4.0f}) {
        const std::vector<VertexId> expected = LiteralCut(scale);
        const int count = CutAtScale(&s->pyramid, &s->outputs, scale);
        EXPECT_EQ(count,
                  static_cast<int>(std::set<VertexId>(expected.begin(), expected.end()).size()))
            << scale;
        EXPECT_TRUE(s->Shown() == s->Picture(expected)) << scale;
        int labelled = 0;
        EXPECT_TRUE(s->Labels(s->top() - 1, &labelled) ==
                    StoredPyramid::FirstPixelNumbers(expected))
            << scale;
        EXPECT_EQ(labelled, count) << scale;
    }
}

TEST_P(RandomStoredPyramid, LevelsRenderAndLabelTheirParentsComposition) {
    for (int k = 0; k < s->top(); ++k) {
        const std::vector<VertexId> map = s->LevelMap(k);
        EXPECT_TRUE(s->Render(k) == s->Picture(map)) << k;
        int count = 0;
        EXPECT_TRUE(s->Labels(k, &count) == StoredPyramid::FirstPixelNumbers(map)) << k;
        EXPECT_EQ(count, s->pyramid.counts[k]) << k;  // every vertex holds some pixel
    }
}

TEST_P(RandomStoredPyramid, LevelMapsComposeTheParents) {
    std::vector<int32_t> map(kPixels);
    for (int k = 0; k <= s->top(); ++k) {
        ASSERT_EQ(ComputeLevelMap(&s->pyramid, k, map.data()), 0);
        int wrong = 0;
        for (int p = 0; p < kPixels; ++p) wrong += map[p] != s->VertexOf(k, p) ? 1 : 0;
        EXPECT_EQ(wrong, 0) << k;
    }
}

// Values given on the top level reach every vertex of each level below as its ancestor's.
TEST_P(RandomStoredPyramid, PullDownGivesEachVertexItsAncestorsValue) {
    const int top = s->top();
    const int largest = LargestCount(&s->pyramid, top);
    ASSERT_GE(largest, s->pyramid.counts[top]);
    for (int floor = LookupLevel(&s->pyramid); floor <= top; ++floor) {
        int widest = s->pyramid.counts[top];
        for (int j = floor; j <= top; ++j) widest = std::max(widest, s->pyramid.counts[j]);
        std::vector<int64_t> values(static_cast<size_t>(widest)), spare(values.size());
        for (int i = 0; i < s->pyramid.counts[top]; ++i) values[i] = 1000 + 7 * i;
        const int64_t* below = PullDown(&s->pyramid, top, floor, values.data(), spare.data());
        int wrong = 0;
        for (int i = 0; i < s->pyramid.counts[floor]; ++i) {
            int v = i;
            for (int j = floor; j < top; ++j) v = s->pyramid.levels[j].parent[v];
            wrong += below[i] != 1000 + 7 * v ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0) << "floor " << floor;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomStoredPyramid,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u),
                                            ::testing::Bool()));

}  // namespace
