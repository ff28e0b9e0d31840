/*
 * Renumbers a small id map in place, then writes label maps as PNG and TIFF and reads them back
 * through the separate readers of LabelFileReader.h, so that a writer's mistake cannot cancel
 * itself out. WriteLabelMap returns an empty string on success and an error text otherwise, so the
 * tests compare with "" or search the text. Each test that writes files has its own TempDir and
 * checks Ok() before using it.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "LabelFileReader.h"
#include "LabelMaps.h"
#include "TempDir.h"

namespace {

TEST(LabelMaps, RegionsAreNumberedInOrderOfFirstPixel) {
    // ids as they come from a map (vertex indices), 4 x 3
    std::vector<uint32_t> ids = {
        7, 7, 2, 2, 0, 7, 2, 9, 0, 0, 5, 9,
    };
    const std::vector<uint32_t> expected = {
        1, 1, 2, 2, 3, 1, 2, 4, 3, 3, 5, 4,
    };
    // 7 is met first and becomes 1, then 2 stays 2, 0 becomes 3, 9 becomes 4 and 5 stays 5. Id 0
    // is an ordinary region here. The 10 is one past the largest id.
    EXPECT_EQ(RenumberByFirstAppearance(ids.data(), ids.size(), 10), 5u);
    EXPECT_EQ(ids, expected);
}

std::vector<uint32_t> RandomLabels(size_t n, uint32_t maximum, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> labels(n);
    // The remainder runs from 0 to maximum - 1, so adding 1 keeps 0 out of the labels and lets the
    // maximum occur.
    for (uint32_t& label : labels) label = 1 + static_cast<uint32_t>(random() % maximum);
    return labels;
}

TEST(LabelMaps, PngRoundTripsSixteenBitLabels) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const int width = 37, height = 23;  // odd sizes catch row stride mistakes
    std::vector<uint32_t> labels = RandomLabels(width * height, 65535, 11);
    labels[0] = 65535;  // both bytes of the largest value
    // 256 is 0x0100, which would read back as 1 if the two bytes were swapped; 65535 cannot show
    // that.
    labels[1] = 256;
    ASSERT_EQ(WriteLabelMap(dir / "m.png", labels, width, height, 65535), "");
    LabelFile file;
    std::string error;
    ASSERT_TRUE(ReadLabelPng(dir / "m.png", &file, &error)) << error;
    EXPECT_EQ(file.width, width);
    EXPECT_EQ(file.height, height);
    EXPECT_EQ(file.bitsPerSample, 16);
    EXPECT_EQ(file.labels, labels);
}

TEST(LabelMaps, TiffRoundTripsThirtyTwoBitLabels) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const int width = 41, height = 19;
    std::vector<uint32_t> labels = RandomLabels(width * height, 4000000000u, 12);
    // The largest 32-bit value lies above the random range and would turn negative in a signed
    // sample.
    labels[5] = 4294967295u;
    for (const char* name : {"m.tif", "M.TIFF"}) {
        ASSERT_EQ(WriteLabelMap(dir / name, labels, width, height, 4294967295u), "");
        LabelFile file;
        std::string error;
        ASSERT_TRUE(ReadLabelTiff(dir / name, &file, &error)) << error;
        EXPECT_EQ(file.width, width);
        EXPECT_EQ(file.height, height);
        EXPECT_EQ(file.bitsPerSample, 32);
        EXPECT_EQ(file.labels, labels);
    }
}

TEST(LabelMaps, CountPastSixteenBitsIsRefusedForPngWithAHint) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::vector<uint32_t> labels(4, 1);
    // The labels are all 1, so the refusal has to come from the count in the last argument, one
    // more than 16 bits can hold.
    const std::string error = WriteLabelMap(dir / "m.png", labels, 2, 2, 65536);
    EXPECT_NE(error.find("65536 regions"), std::string::npos) << error;
    EXPECT_NE(error.find(".tif"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "m.png"));
}

TEST(LabelMaps, UnwritablePathsAreReportedWithTheirName) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::vector<uint32_t> labels(4, 1);
    for (const char* name : {"missing/m.png", "missing/m.tif"}) {
        const std::string error = WriteLabelMap(dir / name, labels, 2, 2, 1);
        EXPECT_NE(error.find(dir / name), std::string::npos) << error;
    }
}

}  // namespace
