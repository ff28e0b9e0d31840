/*
 * Checks how regions get their labels and how label maps are written to files. The numbering tests
 * work in memory, on a plain array of ids or on a small hand-built pyramid whose map holds one
 * vertex pointer per pixel. The file tests write into a temporary folder with WriteLabelMap, which
 * returns an empty string on success, and compare what the separate readers give back.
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
        7, 7, 2, 2,
        0, 7, 2, 9,
        0, 0, 5, 9,
    };
    const std::vector<uint32_t> expected = {
        1, 1, 2, 2,
        3, 1, 2, 4,
        3, 3, 5, 4,
    };
    // Ids run from 0 to 9, so the bound passed is 10. Reading row by row, 7 becomes 1, 2 becomes
    // 2, 0 becomes 3, 9 becomes 4 and 5 becomes 5. Id 0 is a region like the others, and the array
    // is rewritten in place.
    EXPECT_EQ(RenumberByFirstAppearance(ids.data(), ids.size(), 10), 5u);
    EXPECT_EQ(ids, expected);
}

// Level 0 has one vertex per pixel of a 3 x 2 image, level 1 two vertices, level 2 one.
struct FakePyramid {
    // The vectors own the vertices and the pyramid only points into them, so they must not be
    // resized, and a copy of this struct would still point at the original's vertices.
    std::vector<Vertex> level0 = std::vector<Vertex>(6);
    std::vector<Vertex> level1 = std::vector<Vertex>(2);
    std::vector<Vertex> level2 = std::vector<Vertex>(1);
    Pyramid pyramid{};
    FakePyramid() {
        pyramid.levels[0] = level0.data();
        pyramid.levels[1] = level1.data();
        pyramid.levels[2] = level2.data();
        pyramid.counts[0] = 6;
        pyramid.counts[1] = 2;
        pyramid.counts[2] = 1;
        // The index of the top level, not the number of levels, which is 3.
        pyramid.level = 2;
        pyramid.width = 3;
        pyramid.height = 2;
        pyramid.pixelCount = 6;
    }
};

TEST(LabelMaps, ScaleCutMixingLevelsIsNumberedByVertex) {
    FakePyramid f;
    // Pixels 0, 1 and 4 share one vertex and so label 1. The others come from different levels,
    // where an index alone would not tell vertices apart; they get 2, 3 and 4 in pixel order.
    Vertex* cut[6] = {
        &f.level1[1], &f.level1[1], &f.level0[2],
        &f.level0[3], &f.level1[1], &f.level2[0],
    };
    std::vector<uint32_t> labels;
    uint32_t count = 0;
    ASSERT_TRUE(LabelsFromPyramidMap(f.pyramid, cut, &labels, &count));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(labels, (std::vector<uint32_t>{
        1, 1, 2,
        3, 1, 4,
    }));
}

TEST(LabelMaps, OneLevelMapGivesOneLabelPerVertex) {
    FakePyramid f;
    Vertex* level0Map[6];
    // The map runs backwards, pixel 0 holding vertex 5. Labels must still rise from 1 to 6, which
    // shows that they follow the pixels and not the vertex indices.
    for (int i = 0; i < 6; ++i) level0Map[i] = &f.level0[5 - i];
    std::vector<uint32_t> labels;
    uint32_t count = 0;
    ASSERT_TRUE(LabelsFromPyramidMap(f.pyramid, level0Map, &labels, &count));
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(labels, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST(LabelMaps, VertexOutsideThePyramidIsRefused) {
    FakePyramid f;
    Vertex stray{};
    std::vector<Vertex> beyond(3);  // a level above the top is not part of the pyramid
    // Five good pointers and a bad one at the last pixel: one stray vertex is enough for a
    // refusal, and the check has to reach the end of the map.
    Vertex* map[6] = {&f.level0[0], &f.level0[1], &f.level0[2],
                      &f.level0[3], &f.level0[4], &stray};
    std::vector<uint32_t> labels;
    uint32_t count = 0;
    EXPECT_FALSE(LabelsFromPyramidMap(f.pyramid, map, &labels, &count));
    map[5] = &beyond[0];
    EXPECT_FALSE(LabelsFromPyramidMap(f.pyramid, map, &labels, &count));
}

std::vector<uint32_t> RandomLabels(size_t n, uint32_t maximum, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> labels(n);
    // Gives labels from 1 to maximum, never 0; the fixed seed makes each run use the same ones.
    for (uint32_t& label : labels) label = 1 + static_cast<uint32_t>(random() % maximum);
    return labels;
}

TEST(LabelMaps, PngRoundTripsSixteenBitLabels) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const int width = 37, height = 23;  // odd sizes catch row stride mistakes
    std::vector<uint32_t> labels = RandomLabels(width * height, 65535, 11);
    labels[0] = 65535;  // both bytes of the largest value
    // 256 has a high byte of 1 and a low byte of 0, so swapped bytes would read back as 1, whereas
    // 65535 looks the same either way.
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
    // The largest 32-bit value, which a signed sample would turn into -1.
    labels[5] = 4294967295u;
    // The upper-case name must choose TIFF as well.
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
    // The labels themselves are all 1, so the refusal rests on the count passed in, one more than
    // 16 bits can hold.
    const std::string error = WriteLabelMap(dir / "m.png", labels, 2, 2, 65536);
    EXPECT_NE(error.find("65536 regions"), std::string::npos) << error;
    EXPECT_NE(error.find(".tif"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "m.png"));
}

TEST(LabelMaps, UnwritablePathsAreReportedWithTheirName) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::vector<uint32_t> labels(4, 1);
    // The folder "missing" is never created, so neither format can open its file.
    for (const char* name : {"missing/m.png", "missing/m.tif"}) {
        const std::string error = WriteLabelMap(dir / name, labels, 2, 2, 1);
        EXPECT_NE(error.find(dir / name), std::string::npos) << error;
    }
}

}  // namespace
