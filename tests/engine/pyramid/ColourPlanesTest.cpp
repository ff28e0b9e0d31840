#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "PyramidFixture.h"
#include "pyramid/Pyramid.h"

namespace {

struct ColourCase {
    const char* name;
    uint8_t r, g, b;
    uint8_t y, cb, cr;
};

// Expected values worked out from the coefficients: e.g. pure red gives
// Y = 0.257*255 + 16 = 81.535, Cb = -0.148*255 + 128 = 90.26, Cr = 0.439*255 + 128 = 239.945.
// The last three colours have an exact integer value (Y 83, Cb 64, Cr 61) that the required
// grouping lands on one side of and a regrouping on the other (checked in double precision).
const ColourCase kColours[] = {
    {"black", 0, 0, 0, 16, 128, 128},
    {"white", 255, 255, 255, 235, 128, 128},  // Y 219.045 + 16
    {"grey", 128, 128, 128, 125, 128, 128},   // Y 0.859*128 + 16 = 125.952
    {"red", 255, 0, 0, 81, 90, 239},
    {"green", 0, 255, 0, 144, 53, 34},  // 144.52, 53.795, 34.16
    {"blue", 0, 0, 255, 40, 239, 109},  // 40.99, 239.945, 109.895
    {"yGrouping", 2, 94, 195, 83, 185,
     80},  // Y exactly 83.0; 0.257R+(0.504G+0.098B) gives 82.99...
    {"cbGrouping", 13, 245, 21, 144, 63, 42},   // Cb 63.99999999999999 in this order
    {"crGrouping", 1, 163, 105, 108, 126, 61},  // Cr exactly 61.0; other grouping 60.99...
};

TEST(RgbToYCbCr, ConvertsWithTheRequiredGroupingAndTruncation) {
    for (const ColourCase& c : kColours) {
        const uint8_t rgb[3] = {c.r, c.g, c.b};
        uint8_t y = 0, cb = 0, cr = 0;
        RgbToYCbCr(rgb, &y, &cb, &cr, 1, 3);
        EXPECT_EQ(y, c.y) << c.name;
        EXPECT_EQ(cb, c.cb) << c.name;
        EXPECT_EQ(cr, c.cr) << c.name;
    }
}

TEST(RgbToYCbCr, EveryGreyHasNeutralChroma) {
    for (int v = 0; v < 256; ++v) {
        const uint8_t rgb[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
        uint8_t y = 0, cb = 0, cr = 0;
        RgbToYCbCr(rgb, &y, &cb, &cr, 1, 3);
        EXPECT_EQ(cb, 128) << v;
        EXPECT_EQ(cr, 128) << v;
    }
}

TEST(RgbToYCbCr, ReadsOnlyTheFirstThreeSamplesOfEachPixelAndWritesPixelCountEntries) {
    // Four samples per pixel; the fourth would turn any pixel into another colour if read.
    const uint8_t data[] = {255, 0, 0, 77, 0, 0, 255, 200, 0, 0, 0, 9};
    std::vector<uint8_t> y(4, 7), cb(4, 7), cr(4, 7);
    RgbToYCbCr(data, y.data(), cb.data(), cr.data(), 3, 4);
    EXPECT_EQ(y, (std::vector<uint8_t>{81, 40, 16, 7}));
    EXPECT_EQ(cb, (std::vector<uint8_t>{90, 239, 128, 7}));
    EXPECT_EQ(cr, (std::vector<uint8_t>{239, 109, 128, 7}));

    RgbToYCbCr(data, y.data(), cb.data(), cr.data(), 0, 4);
    RgbToYCbCr(data, y.data(), cb.data(), cr.data(), 3, 0);
    EXPECT_EQ(y, (std::vector<uint8_t>{81, 40, 16, 7}));
}

float ChromaRatio(int32_t width, int32_t height, const Planes& planes) {
    TestPyramid pyramid(width, height, planes, 0);
    pyramid.get()->chromaRatio = -1.0f;
    ComputeChromaRatio(pyramid.get());
    return pyramid.get()->chromaRatio;
}

TEST(ComputeChromaRatio, EmptyChromaRangeGivesOne) {
    // Constant chroma, luminance spread 16..235.
    EXPECT_EQ(ChromaRatio(3, 2, {{16, 50, 90, 120, 200, 235}, {}, {}}), 1.0f);
    // Cb varies but Cr does not.
    EXPECT_EQ(ChromaRatio(3, 2, {{16, 50, 90, 120, 200, 235}, {100, 110, 120, 130, 140, 150}, {}}),
              1.0f);
    // One row, one column: no 2x2 block, every range stays at its first sample.
    EXPECT_EQ(ChromaRatio(4, 1, {{16, 50, 90, 235}, {10, 20, 30, 40}, {40, 30, 20, 10}}), 1.0f);
    EXPECT_EQ(ChromaRatio(1, 4, {{16, 50, 90, 235}, {10, 20, 30, 40}, {40, 30, 20, 10}}), 1.0f);
    EXPECT_EQ(ChromaRatio(1, 1, {{16}, {10}, {40}}), 1.0f);
}

TEST(ComputeChromaRatio, ConstantLuminanceWithVaryingChromaGivesZero) {
    EXPECT_EQ(ChromaRatio(3, 3,
                          {{},
                           {100, 120, 140, 160, 180, 200, 220, 230, 235},
                           {60, 70, 80, 90, 100, 110, 120, 130, 140}}),
              0.0f);
}

TEST(ComputeChromaRatio, LuminanceOverTheWholeImageDividedByTheNarrowerChroma) {
    // 4 x 4. Luminance spans 20..220 (the 220 in the last pixel). Sampled chroma entries are
    // floor(r*4/2) + i for r, i in 0..2: entries 0..6. Cb there spans 100..140 (40), Cr
    // spans 100..150 (50): the ratio is min(200/40, 200/50) = 4.0.
    const Planes planes{{20, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 220},
                        {100, 110, 120, 130, 140, 120, 120, 0, 255, 0, 255, 0, 255, 0, 255, 0},
                        {150, 110, 120, 130, 140, 120, 100, 255, 0, 255, 0, 255, 0, 255, 0, 255}};
    EXPECT_EQ(ChromaRatio(4, 4, planes), 4.0f);
}

TEST(ComputeChromaRatio, RatioIsRoundedToSinglePrecision) {
    // Luminance 16..116 (100), Cb 100..103 (3), Cr 100..102 (2): min(100/3, 50) = 100/3.
    const Planes planes{{16, 16, 16, 116}, {100, 103, 103, 103}, {100, 102, 102, 102}};
    // 2 x 2: the only sampled chroma entry is 0, so chroma is seen at entry 0 only.
    EXPECT_EQ(ChromaRatio(2, 2, planes), 1.0f);
    // 2 x 3: rows 0 and 1 sample entries 0 and 1.
    const Planes tall{
        {16, 16, 16, 16, 16, 116}, {100, 103, 103, 103, 103, 103}, {100, 102, 102, 102, 102, 102}};
    EXPECT_EQ(ChromaRatio(2, 3, tall), static_cast<float>(100.0 / 3.0));
}

TEST(ComputeChromaRatio, ChromaInTheLowerHalfIsNotSeen) {
    // Upper half of a 6 x 6 image has Cb 100..104 and Cr 100..102; rows 3..5 swing wildly.
    std::vector<uint8_t> y(36, 50), cb(36, 100), cr(36, 100);
    y[35] = 70;
    cb[5] = 104;
    cr[7] = 102;
    for (int i = 18; i < 36; ++i) {
        cb[i] = i % 2 ? 16 : 239;
        cr[i] = i % 2 ? 239 : 16;
    }
    EXPECT_EQ(ChromaRatio(6, 6, {y, cb, cr}), 5.0f);  // min(20/4, 20/2)
}

// Moves one chroma extreme through every entry of small images and checks that it counts
// exactly when its entry is in the band floor(r*w/2) + i; the sanitizer checks that no
// sample is read outside the planes.
TEST(ComputeChromaRatio, SamplesExactlyTheHalfRowBandInsideThePlanes) {
    for (int32_t w = 1; w <= 7; ++w) {
        for (int32_t h = 1; h <= 7; ++h) {
            std::set<int32_t> sampled;
            for (int32_t r = 0; r + 1 < h; ++r) {
                for (int32_t i = 0; i + 1 < w; ++i) sampled.insert(r * w / 2 + i);
            }
            const int32_t n = w * h;
            for (int32_t e = 1; e < n; ++e) {
                std::vector<uint8_t> y(n, 30), cb(n, 100), cr(n, 100);
                y[n - 1] = 90;  // luminance spread 60, seen whenever w, h >= 2
                cb[e] = 110;
                cr[e] = 120;
                const float expected = sampled.count(e) ? 3.0f : 1.0f;  // min(60/10, 60/20)
                EXPECT_EQ(ChromaRatio(w, h, {y, cb, cr}), expected)
                    << w << "x" << h << " entry " << e;
            }
        }
    }
}

}  // namespace
