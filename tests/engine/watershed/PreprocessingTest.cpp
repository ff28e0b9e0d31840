// Luma, Sobel gradient and separable smoothing on small fixtures whose values were worked
// out from the formulas (float32 rounding emulated separately where it matters).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "watershed/Watershed.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct LumaCase {
    const char* name;
    uint8_t r, g, b;
    uint8_t expected;
};

TEST(RgbToLuma, StudioRangeValuesTruncated) {
    const LumaCase cases[] = {
        {"black", 0, 0, 0, 16},
        {"white", 255, 255, 255, 235},    // 0.859 * 255 + 16 = 235.045
        {"red", 255, 0, 0, 81},           // 65.535 + 16
        {"green", 0, 255, 0, 144},        // 128.52 + 16
        {"blue", 0, 0, 255, 40},          // 24.99 + 16
        {"grey128", 128, 128, 128, 125},  // 109.952 + 16
    };
    for (const LumaCase& c : cases) {
        const Bytes rgb = {c.r, c.g, c.b};
        uint8_t y = 0;
        RgbToLuma(rgb.data(), &y, 1, 3);
        EXPECT_EQ(y, c.expected) << c.name;
    }
}

TEST(RgbToLuma, IgnoresSamplesAfterTheThird) {
    const Bytes rgba = {255, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 77};
    Bytes y(3, 0);
    RgbToLuma(rgba.data(), y.data(), 3, 4);
    EXPECT_EQ(y, (Bytes{235, 16, 81}));
}

Bytes Gradient(const Bytes& src, int32_t width, int32_t height, int32_t offset) {
    Bytes out(src.size(), 7);
    ComputeGradient(src.data(), out.data(), width, height, offset);
    return out;
}

// A vertical 0 | 255 step: the two columns beside it see |Gx| = 4 * 255 = 1020.
TEST(ComputeGradient, StepEdgeGives113WithDivisor9And127WithDivisor8) {
    const Bytes step = {
        0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255,
        0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255,
    };
    EXPECT_EQ(Gradient(step, 6, 4, 1),
              (Bytes{
                  255, 255, 255, 255, 255, 255, 255, 0,   113, 113, 0,   255,
                  255, 0,   113, 113, 0,   255, 255, 255, 255, 255, 255, 255,
              }));
    EXPECT_EQ(Gradient(step, 6, 4, 0),
              (Bytes{
                  255, 255, 255, 255, 255, 255, 255, 0,   127, 127, 0,   255,
                  255, 0,   127, 127, 0,   255, 255, 255, 255, 255, 255, 255,
              }));
    // Divisor 8 - 8 = 0 is taken as 1: 1020 clamps to 255, as with divisor 8 - 7.
    EXPECT_EQ(Gradient(step, 6, 4, -8), Gradient(step, 6, 4, -7));
    EXPECT_EQ(Gradient(step, 6, 4, -8)[8], 255);
}

TEST(ComputeGradient, MasksWeighBothDirections) {
    // Gx = 2(40 - 60) + 10 + 70 - 30 - 90 = -80; Gy = 2(20 - 80) + 10 + 30 - 70 - 90 = -240.
    const Bytes ramp = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    EXPECT_EQ(Gradient(ramp, 3, 3, 1)[4], 320 / 9);
    EXPECT_EQ(Gradient(ramp, 3, 3, 0)[4], 320 / 8);
    // A negative divisor makes every quotient negative, clamped to 0.
    EXPECT_EQ(Gradient(ramp, 3, 3, -9)[4], 0);
}

TEST(ComputeGradient, FrameIs255AndUniformInsideIs0) {
    EXPECT_EQ(Gradient(Bytes(5, 40), 5, 1, 1), Bytes(5, 255));
    EXPECT_EQ(Gradient(Bytes(4, 40), 1, 4, 1), Bytes(4, 255));
    EXPECT_EQ(Gradient(Bytes(4, 40), 2, 2, 1), Bytes(4, 255));
    EXPECT_EQ(Gradient(Bytes(16, 40), 4, 4, 1), (Bytes{
                                                    255,
                                                    255,
                                                    255,
                                                    255,
                                                    255,
                                                    0,
                                                    0,
                                                    255,
                                                    255,
                                                    0,
                                                    0,
                                                    255,
                                                    255,
                                                    255,
                                                    255,
                                                    255,
                                                }));
}

Bytes Smooth(const Bytes& src, int32_t width, int32_t height, int32_t channels, int32_t strength) {
    Bytes out(src.size(), 0);
    EXPECT_EQ(SmoothImage(src.data(), out.data(), width, height, channels, strength), 0);
    return out;
}

TEST(SmoothImage, StrengthZeroCopies) {
    const Bytes src = {1, 2, 3, 4, 5, 6, 250, 0, 9, 17, 33, 90};
    EXPECT_EQ(Smooth(src, 2, 2, 3, 0), src);
}

struct UniformCase {
    int32_t strength;
    uint8_t in;
    uint8_t out;
};

// The float sums fall just short of value * S, so a pass can lose one level.
TEST(SmoothImage, UniformAreasLoseAtMostOneLevelPerPass) {
    const UniformCase cases[] = {
        {2, 13, 12},                   // 12.99... after the first pass
        {2, 100, 100}, {1, 255, 253},  // 254 after the first pass, 253 after the second
        {1, 100, 98},  {8, 100, 98},   // three rows: taps are clamped into the image
    };
    for (const UniformCase& c : cases) {
        for (int32_t channels : {1, 3}) {
            const Bytes src(static_cast<size_t>(3 * 3 * channels), c.in);
            EXPECT_EQ(Smooth(src, 3, 3, channels, c.strength), Bytes(src.size(), c.out))
                << "strength " << c.strength << " value " << int{c.in};
        }
    }
}

struct TapCase {
    int32_t strength;
    std::vector<int> rows;  // output rows 0, 1, 2... away from the bright line
};

// One bright row in a dark 3 x 41 image: the spread of the line shows how many taps the
// kernel has, and that taps beyond the half-width are cut even where the weight would count
// (strength 7: 255 * 255^(-25/49) / 5.11 = 2.9 at distance 5, yet 0).
TEST(SmoothImage, TapCountFollowsStrength) {
    const TapCase cases[] = {
        {1, {252, 0, 0}},
        {2, {169, 42, 0, 0}},
        {3, {121, 65, 0, 0}},
        {-3, {121, 65, 0, 0}},
        {4, {83, 59, 20, 2, 0, 0}},
        {7, {48, 43, 30, 17, 8, 0, 0}},
        {8, {41, 37, 28, 18, 10, 4, 1, 0, 0}},
        {12, {27, 26, 23, 19, 14, 9, 6, 4, 2, 0, 0}},
    };
    const int32_t width = 3, height = 41, line = 20;
    Bytes src(static_cast<size_t>(width * height), 0);
    for (int32_t x = 0; x < width; ++x) src[static_cast<size_t>(line * width + x)] = 255;
    for (const TapCase& c : cases) {
        const Bytes out = Smooth(src, width, height, 1, c.strength);
        for (size_t d = 0; d < c.rows.size(); ++d) {
            for (int32_t x = 0; x < width; ++x) {
                EXPECT_EQ(out[(line + d) * width + x], c.rows[d])
                    << "strength " << c.strength << " distance " << d;
                EXPECT_EQ(out[(line - d) * width + x], c.rows[d])
                    << "strength " << c.strength << " distance -" << d;
            }
        }
    }
}

struct BorderCase {
    int32_t brightRow;
    std::vector<int> column;  // bright row across 3 columns: the middle column
    std::vector<int> row;     // transposed, bright column across 3 rows: the middle row
};

// Nine taps (strength 7) over 12 rows. Past the last row a tap is mirrored about the pixel
// itself, so rows 8 to 10 can read the bright row twice: 35 and 16 where a mirror about
// row 11 would give 17 and 8. Row 11 and the top rows agree with a plain mirror. The
// transposed fixture differs slightly because there the vertical pass sees the uniform
// direction first (255 comes out 254 before it is spread).
TEST(SmoothImage, NineTapBottomRowsReflectAboutThePixel) {
    const BorderCase cases[] = {
        {6,
         {0, 0, 8, 17, 30, 43, 48, 43, 30, 35, 16, 0},
         {0, 0, 8, 17, 31, 44, 49, 44, 31, 35, 16, 0}},
        {4,
         {16, 17, 30, 43, 48, 43, 30, 17, 16, 0, 0, 0},
         {16, 17, 31, 44, 49, 44, 31, 17, 16, 0, 0, 0}},
    };
    const int32_t width = 3, height = 12;
    for (const BorderCase& c : cases) {
        Bytes src(static_cast<size_t>(width * height), 0);
        for (int32_t x = 0; x < width; ++x) src[static_cast<size_t>(c.brightRow * width + x)] = 255;
        const Bytes out = Smooth(src, width, height, 1, 7);
        for (int32_t y = 0; y < height; ++y) {
            EXPECT_EQ(out[static_cast<size_t>(y * width + 1)], c.column[static_cast<size_t>(y)])
                << "bright row " << c.brightRow << ", row " << y;
        }
        // The same holds across columns: transpose the fixture.
        Bytes transposed(src.size(), 0);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                transposed[static_cast<size_t>(x * height + y)] =
                    src[static_cast<size_t>(y * width + x)];
            }
        }
        const Bytes across = Smooth(transposed, height, width, 1, 7);
        for (int32_t x = 0; x < height; ++x) {
            EXPECT_EQ(across[static_cast<size_t>(height + x)], c.row[static_cast<size_t>(x)])
                << "bright column " << c.brightRow << ", column " << x;
        }
    }
}

TEST(SmoothImage, ImageSmallerThanKernelIsClamped) {
    // 17 taps over 2 x 2: every out-of-range tap reads the nearest edge pixel.
    EXPECT_EQ(Smooth(Bytes{0, 255, 40, 90}, 2, 2, 1, 12), (Bytes{99, 85, 107, 90}));
    EXPECT_EQ(Smooth(Bytes{200}, 1, 1, 1, 9).size(), 1u);
}

// Straight from the formula, pixel by pixel and channel by channel; a second road to the
// result of the row-wise sweeps.
Bytes ReferenceSmooth(const Bytes& src, int32_t width, int32_t height, int32_t channels,
                      int32_t strength) {
    const int32_t taps = strength >= 8 ? 17 : (strength >= 4 ? 9 : 3);
    const int32_t h = (taps - 1) / 2;
    const float sigma = static_cast<float>(
        std::sqrt(-(double(strength) * strength) / (2.0 * std::log(1.0 / 255.0))));
    const float d = static_cast<float>(2.0 * sigma * sigma);
    std::vector<float> w(static_cast<size_t>(taps));
    float s = 0.0f;
    for (int32_t k = -h; k <= h; ++k) {
        w[static_cast<size_t>(k + h)] =
            static_cast<float>(std::exp(double(static_cast<float>(-double(k * k) / d))));
        s += w[static_cast<size_t>(k + h)];
    }
    auto reflect = [](int32_t i, int32_t k, int32_t n) {
        int32_t q = i + k;
        if (q < 0) q = -(i + k);
        if (q >= n) q = i - k;
        return q < 0 ? 0 : (q >= n ? n - 1 : q);
    };
    auto onePass = [&](const Bytes& in, bool vertical) {
        Bytes out(in.size());
        for (int32_t c = 0; c < channels; ++c) {
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    float acc = 0.0f;
                    for (int32_t k = -h; k <= h; ++k) {
                        const int32_t r = vertical ? reflect(y, k, height) : y;
                        const int32_t q = vertical ? x : reflect(x, k, width);
                        const double product =
                            double(in[static_cast<size_t>((r * width + q) * channels + c)]) *
                            double(w[static_cast<size_t>(k + h)]);
                        acc = static_cast<float>(double(acc) + product);
                    }
                    const double v = double(acc) / double(s);
                    out[static_cast<size_t>((y * width + x) * channels + c)] =
                        v < 255.0 ? static_cast<uint8_t>(v) : 255;
                }
            }
        }
        return out;
    };
    return onePass(onePass(src, true), false);
}

TEST(SmoothImage, MatchesPixelByPixelFormulaOnRandomImages) {
    std::mt19937 rng(20240611u);
    const int32_t strengths[] = {-2, 1, 2, 3, 4, 6, 8, 11, 17};
    for (int round = 0; round < 60; ++round) {
        const int32_t width = 1 + static_cast<int32_t>(rng() % 23);
        const int32_t height = 1 + static_cast<int32_t>(rng() % 23);
        const int32_t channels = 1 + static_cast<int32_t>(rng() % 4);
        const int32_t strength = strengths[rng() % 9];
        Bytes src(static_cast<size_t>(width * height * channels));
        for (uint8_t& v : src) v = static_cast<uint8_t>(rng());
        EXPECT_EQ(Smooth(src, width, height, channels, strength),
                  ReferenceSmooth(src, width, height, channels, strength))
            << width << "x" << height << "x" << channels << " strength " << strength;
    }
}

}  // namespace
