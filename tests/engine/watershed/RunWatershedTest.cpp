// The watershed driver and the basin rendering, for 1 to 5 channels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "watershed/Watershed.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Labels = std::vector<int32_t>;

// Runs the watershed driver on small made-up images and checks its labels and its rendering
// against values known beforehand or worked out again from the labels. Watershed() wraps the
// pointer-based call: it lends the driver a label buffer, copies out the image the driver
// allocates, frees that image and hands everything back in an Outcome. Halves() makes the flat
// two-coloured inputs. A basin count of -1 stands for failure, and labels are expected to run from
// 1 to the basin count. The last test calls the renderer directly with labels laid out by hand.
constexpr WatershedParams kShellParams = {1, 2, 5.0};

// basins is the driver's return value. When it is -1, image stays empty, while labels are copied
// either way.
struct Outcome {
    int basins;
    Bytes image;
    Labels labels;
};

Outcome Watershed(const Bytes& data, int32_t width, int32_t height, int32_t channels,
                  const WatershedParams& params = kShellParams) {
    const SegImage image{data.data(), channels, width, height, width * height};
    // Zero lies outside the valid labels, so a pixel the driver skips shows up in the tests' range
    // and equality checks.
    Labels labels(static_cast<size_t>(width * height), 0);
    // The image pointer starts as null, so freeing it below does no harm if the driver never sets
    // it.
    WatershedResult result{nullptr, labels.data(), 0};
    Outcome run;
    run.basins = RunWatershed(&image, &params, &result);
    // The driver must fill the buffer it was lent. If it swapped the pointer, the labels copied
    // below would still be the zeros from above.
    EXPECT_EQ(result.labels, labels.data());
    if (run.basins != -1) {
        EXPECT_EQ(result.basinCount, run.basins);
        // The rendering is as long as the input, extra samples included. This copy has to come
        // before the free.
        run.image.assign(result.image, result.image + data.size());
    }
    std::free(result.image);
    run.labels = labels;
    return run;
}

// width x height pixels, the left `split` columns of colour `left`, the rest `right`.
Bytes Halves(int32_t width, int32_t height, int32_t split, const Bytes& left, const Bytes& right) {
    Bytes data;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // With split equal to width the right colour is never touched, so it may be empty, as
            // in the constant image test.
            const Bytes& c = x < split ? left : right;
            data.insert(data.end(), c.begin(), c.end());
        }
    }
    return data;
}

TEST(RunWatershed, ConstantImageIsOneBasinRenderedUnchanged) {
    for (int32_t smoothing : {2, 0}) {
        const WatershedParams params{1, smoothing, 5.0};
        const Bytes data = Halves(5, 5, 5, {30, 140, 220}, {});
        const Outcome run = Watershed(data, 5, 5, 3, params);
        EXPECT_EQ(run.basins, 1) << "smoothing " << smoothing;
        EXPECT_EQ(run.labels, Labels(25, 1));
        EXPECT_EQ(run.image, data);
    }
}

struct HalvesCase {
    int32_t width, height, split;
};

// Each flat half of at least four columns keeps its own minimum through the gradient and
// the smoothing, so it becomes exactly one basin of exactly its own colour.
TEST(RunWatershed, TwoFlatHalvesAreTwoBasinsRenderedUnchanged) {
    // The right halves are 4, 5 and 5 columns wide, so both sides meet the four-column minimum in
    // each case.
    const HalvesCase cases[] = {{8, 3, 4}, {9, 6, 4}, {12, 5, 7}};
    for (const HalvesCase& c : cases) {
        const Bytes data = Halves(c.width, c.height, c.split, {200, 30, 40}, {10, 120, 250});
        const Outcome run = Watershed(data, c.width, c.height, 3);
        EXPECT_EQ(run.basins, 2) << c.width << "x" << c.height;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                // The numbering is fixed too: the basin that holds the top-left pixel must be
                // number 1.
                EXPECT_EQ(run.labels[static_cast<size_t>(y * c.width + x)], x < c.split ? 1 : 2)
                    << c.width << "x" << c.height << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(run.image, data);
    }
}

TEST(RunWatershed, FourthSampleIsKeptAndFifthCopied) {
    for (int32_t channels : {4, 5}) {
        const int32_t width = 8, height = 4;
        Bytes data = Halves(width, height, 4, Bytes(static_cast<size_t>(channels), 60),
                            Bytes(static_cast<size_t>(channels), 180));
        std::mt19937 rng(3u);
        for (size_t i = 0; i < data.size(); ++i) {
            // Only samples from the fourth on get noise; with 4 channels these are bytes 3, 7, 11
            // and so on. Finding exactly two basins then shows that the noise takes no part in the
            // segmentation.
            if (i % static_cast<size_t>(channels) >= 3) data[i] = static_cast<uint8_t>(rng());
        }
        const Outcome run = Watershed(data, width, height, channels);
        ASSERT_EQ(run.basins, 2) << channels;
        EXPECT_EQ(run.image, data) << channels;
    }
}

TEST(RunWatershed, GreyImageRenderedAsBasinMeans) {
    // Left half 40 with one 52 inside it, right half 200: the left mean is
    // (11 * 40 + 52) / 12 = 41.
    const int32_t width = 8, height = 3;
    Bytes data = Halves(width, height, 4, {40}, {200});
    // Index 9 is row 1, column 1 of the 8-wide image. The step of 12 must not split off a third
    // basin, and the pixel itself must come out as 41.
    data[9] = 52;
    const Outcome run = Watershed(data, width, height, 1);
    ASSERT_EQ(run.basins, 2);
    EXPECT_EQ(run.image, Halves(width, height, 4, {41}, {200}));
}

TEST(RunWatershed, TwoChannelsAverageTheFirstSampleAndKeepTheSecond) {
    const int32_t width = 9, height = 4;
    Bytes grey = Halves(width, height, 5, {90}, {10});
    Bytes data;
    for (size_t i = 0; i < grey.size(); ++i) {
        data.push_back(grey[i]);
        // The largest value is 35 * 7 = 245, so nothing wraps and each pixel carries its own
        // second sample. A sample that was moved or averaged would show.
        data.push_back(static_cast<uint8_t>(i * 7));
    }
    const Outcome two = Watershed(data, width, height, 2);
    const Outcome one = Watershed(grey, width, height, 1);
    ASSERT_EQ(two.basins, 2);
    EXPECT_EQ(two.labels, one.labels);
    EXPECT_EQ(two.image, data);
}

TEST(RunWatershed, ZeroDivisorIsTakenAsOne) {
    const Bytes data = Halves(8, 4, 4, {0, 0, 0}, {255, 255, 255});
    const Outcome zero = Watershed(data, 8, 4, 3, WatershedParams{-8, 2, 5.0});
    const Outcome one = Watershed(data, 8, 4, 3, WatershedParams{-7, 2, 5.0});
    // Two failed runs could agree with each other, both with empty images, so success is checked
    // before the comparison.
    EXPECT_NE(zero.basins, -1);
    EXPECT_EQ(zero.labels, one.labels);
    EXPECT_EQ(zero.image, one.image);
}

// Every label names a non-empty basin, and every pixel shows its basin's truncated mean,
// recomputed here from the labels.
TEST(RunWatershed, RenderingIsTheMeanOfEachBasinOnRandomImages) {
    std::mt19937 rng(42u);
    for (int round = 0; round < 40; ++round) {
        const int32_t width = 1 + static_cast<int32_t>(rng() % 20);
        const int32_t height = 1 + static_cast<int32_t>(rng() % 20);
        const int32_t channels = 1 + static_cast<int32_t>(rng() % 4);
        const int32_t smoothing = static_cast<int32_t>(rng() % 5);
        Bytes data(static_cast<size_t>(width * height * channels));
        // Only 0, 60, 120 and 180 occur, which gives many ties and small plateaus.
        for (uint8_t& v : data) v = static_cast<uint8_t>(rng() % 4 * 60);
        const Outcome run =
            Watershed(data, width, height, channels, WatershedParams{1, smoothing, 5.0});
        ASSERT_GE(run.basins, 1);
        const size_t averaged = channels >= 3 ? 3 : 1;
        // Row 0 is unused because labels start at 1. Slots 0 to 2 hold the sample sums and slot 3
        // the pixel count.
        std::vector<std::vector<uint64_t>> sums(static_cast<size_t>(run.basins) + 1,
                                                std::vector<uint64_t>(4, 0));
        for (size_t i = 0; i < run.labels.size(); ++i) {
            const int32_t b = run.labels[i];
            // This must hold before b is used as an index into sums.
            ASSERT_TRUE(b >= 1 && b <= run.basins);
            for (size_t c = 0; c < averaged; ++c) sums[b][c] += data[i * channels + c];
            ++sums[b][3];
        }
        for (int32_t b = 1; b <= run.basins; ++b) EXPECT_GT(sums[b][3], 0u);
        for (size_t i = 0; i < run.labels.size(); ++i) {
            const std::vector<uint64_t>& s = sums[run.labels[i]];
            for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
                const uint8_t expected =
                    c < averaged ? static_cast<uint8_t>(s[c] / s[3]) : data[i * channels + c];
                EXPECT_EQ(run.image[i * channels + c], expected);
            }
        }
    }
}

TEST(RenderBasins, MeansTruncateAndSumsDoNotWrap) {
    // Two basins laid out as the image; means (10 + 11) / 2 = 10 and (250 + 255 + 255) / 3.
    const Bytes grey = {10, 250, 11, 255, 255, 255};
    const Labels labels = {1, 2, 1, 2, 2, 2};
    Bytes out(grey.size(), 0);
    ASSERT_EQ(RenderBasins(grey.data(), labels.data(), out.data(), 6, 1, 2), 0);
    EXPECT_EQ(out, (Bytes{10, 253, 10, 253, 253, 253}));

    // One basin of (2^32 - 1) / 255 + 1 white pixels: a 32-bit sum would wrap to 254 and
    // give a mean of 0.
    const int32_t pixels = static_cast<int32_t>(UINT32_MAX / 255 + 1);
    const Bytes white(static_cast<size_t>(pixels), 255);
    // That is 16,843,010 pixels, so the labels take about 67 MB and each byte buffer about 17 MB.
    const Labels one(static_cast<size_t>(pixels), 1);
    Bytes rendered(white.size(), 0);
    ASSERT_EQ(RenderBasins(white.data(), one.data(), rendered.data(), pixels, 1, 1), 0);
    EXPECT_EQ(rendered, white);
}

}  // namespace
