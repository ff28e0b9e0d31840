#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SyntheticImage.h"
#include "pyramid/Pyramid.h"
#include "watershed/Watershed.h"

namespace {

PyramidParams Params(int colorThreshold) {
    PyramidParams params{};
    params.colorThreshold = colorThreshold;
    params.meanThreshold = colorThreshold * 0.25f;
    params.minArea = 10;
    params.reserved6 = 99;
    return params;
}

// One pyramid run over an image the test owns; basins, when asked for, come from the
// watershed the application uses (offset 1, smoothing 2).
struct PyramidRun {
    // given: basins to use instead of the watershed of this image.
    PyramidRun(const SyntheticImage& source, const PyramidParams& params, bool overBasins,
               const WatershedResult* given = nullptr)
        : samples(source.data) {
        std::memset(&pyramid, 0x7f, sizeof(pyramid));  // the driver must reset everything
        std::memset(&outputs, 0, sizeof(outputs));
        image = SegImage{samples.data(), source.channels, source.width, source.height,
                         source.width * source.height};
        if (given != nullptr) {
            result = BuildPyramid(&image, &params, given, &outputs, &pyramid);
            return;
        }
        if (overBasins) {
            watershed.labels = static_cast<int32_t*>(
                std::malloc(sizeof(int32_t) * static_cast<size_t>(image.pixelCount)));
            WatershedParams wp{1, 2, 5.0};
            basinRun = RunWatershed(&image, &wp, &watershed);
        }
        result = BuildPyramid(&image, &params, overBasins ? &watershed : nullptr, &outputs,
                              &pyramid);
    }
    ~PyramidRun() {
        if (result == 0) ReleasePyramid(&pyramid, &outputs);
        std::free(watershed.labels);
        std::free(watershed.image);
    }

    std::vector<uint8_t> samples;
    SegImage image{};
    Pyramid pyramid;
    LevelOutputs outputs;
    WatershedResult watershed{};
    int basinRun = 0;
    int result = -1;
};

int IndexIn(const Pyramid& p, int level, const Vertex* v) {
    const Vertex* base = p.levels[level];
    if (v < base || v >= base + p.counts[level]) return -1;
    return static_cast<int>(v - base);
}

// Whole-pyramid invariants derived from the construction, not from the code's output.
void CheckPyramid(const PyramidRun& run) {
    const Pyramid& p = run.pyramid;
    const LevelOutputs& out = run.outputs;
    const int width = p.width, height = p.height, pixels = p.pixelCount;
    ASSERT_EQ(run.result, 0);
    ASSERT_GE(out.levelCount, 3);
    ASSERT_EQ(out.levelCount, p.level);
    float maxDeviation = 0.0f;
    for (int l = 0; l <= p.level; ++l) {
        SCOPED_TRACE("level " + std::to_string(l));
        ASSERT_NE(p.levels[l], nullptr);
        ASSERT_NE(p.recfields[l], nullptr);
        if (l < out.levelCount) {
            EXPECT_EQ(out.regionCounts[l], p.counts[l]);
        }
        if (l > 0) {
            EXPECT_LE(p.counts[l], p.counts[l - 1]);
        }
        const int n = p.counts[l];
        // The map is a partition: every pixel in one vertex, every vertex non-empty, the
        // area the pixel count, and each region 8-connected.
        std::vector<int> label(pixels), size(n, 0);
        for (int i = 0; i < pixels; ++i) {
            label[i] = IndexIn(p, l, p.recfields[l][i]);
            ASSERT_GE(label[i], 0);
            ++size[label[i]];
        }
        for (int v = 0; v < n; ++v) {
            ASSERT_GT(size[v], 0) << v;
            EXPECT_EQ(p.levels[l][v].area, size[v]) << v;
            EXPECT_EQ(p.levels[l][v].index, v);
            if (l > 0) maxDeviation = std::max(maxDeviation, p.levels[l][v].deviation);
        }
        std::vector<int> seenRegion(n, 0), component(pixels, -1);
        std::set<std::pair<int, int>> touching;
        for (int i = 0; i < pixels; ++i) {
            if (component[i] >= 0) continue;
            ASSERT_EQ(seenRegion[label[i]], 0) << "region " << label[i] << " not connected";
            seenRegion[label[i]] = 1;
            std::vector<int> stack{i};
            component[i] = label[i];
            while (!stack.empty()) {
                const int q = stack.back();
                stack.pop_back();
                const int qx = q % width, qy = q / width;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = qx + dx, y = qy + dy;
                        if (x < 0 || y < 0 || x >= width || y >= height) continue;
                        const int r = y * width + x;
                        if (label[r] != label[q]) {
                            touching.insert({label[q], label[r]});
                        } else if (component[r] < 0) {
                            component[r] = label[q];
                            stack.push_back(r);
                        }
                    }
            }
        }
        // Levels below the top have given up their lists once the next level was
        // connected; the top's adjacency, built through every level, is exactly the
        // touching of its regions, symmetric and without repeats.
        if (l < p.level) {
            for (int v = 0; v < n; ++v) {
                EXPECT_EQ(p.levels[l][v].neighborhood.items, nullptr);
                EXPECT_EQ(p.levels[l][v].edges.items, nullptr);
            }
            touching.clear();
        }
        std::set<std::pair<int, int>> listed;
        for (int v = 0; v < n; ++v) {
            const Vertex& vertex = p.levels[l][v];
            for (int k = 0; k < vertex.neighborhood.count; ++k) {
                const int u = IndexIn(p, l, vertex.neighborhood.items[k]);
                ASSERT_GE(u, 0);
                EXPECT_TRUE(listed.insert({v, u}).second) << v << " lists " << u << " twice";
            }
        }
        EXPECT_EQ(listed, touching);
        // Nesting: a level's map is the one below seen through the parents.
        if (l < p.level) {
            for (int i = 0; i < pixels; ++i)
                ASSERT_EQ(p.recfields[l + 1][i], p.recfields[l][i]->parent) << i;
        }
        // Stored levels re-render to the image the loop produced.
        if (l < out.levelCount) {
            const size_t bytes = size_t(pixels) * p.channels;
            std::vector<uint8_t> again(bytes);
            RenderLevel(again.data(), p.recfields[l], pixels, p.channels);
            EXPECT_EQ(0, std::memcmp(again.data(), out.images[l], bytes));
        }
    }
    EXPECT_EQ(p.maxDeviation, maxDeviation);
}

struct Shape {
    int width, height, cells, noise, threshold;
    uint32_t seed;
};

const Shape kShapes[] = {
    {17, 13, 6, 6, 20, 1}, {24, 20, 9, 12, 20, 2}, {31, 9, 4, 3, 12, 3}, {12, 12, 3, 30, 40, 4},
    {1, 23, 3, 5, 20, 5},  {16, 16, 5, 8, 0, 6},
};

TEST(BuildPyramid, PixelPyramidsArePartitionsThatNestAndShrink) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE("seed " + std::to_string(s.seed));
        PyramidRun run(MakeTexturedImage(s.width, s.height, s.seed, s.cells, s.noise),
                       Params(s.threshold), false);
        CheckPyramid(run);
        EXPECT_EQ(run.pyramid.counts[0], s.width * s.height);
        EXPECT_EQ(run.pyramid.growStep, 10);
        EXPECT_EQ(run.image.channels, 3);
    }
}

TEST(BuildPyramid, BasinPyramidsArePartitionsThatNestAndShrink) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE("seed " + std::to_string(s.seed));
        PyramidRun run(MakeTexturedImage(s.width, s.height, s.seed, s.cells, s.noise),
                       Params(s.threshold), true);
        ASSERT_GT(run.basinRun, 0);
        CheckPyramid(run);
        EXPECT_EQ(run.pyramid.counts[0], run.watershed.basinCount);
    }
}

TEST(BuildPyramid, ColourThresholdZeroGivesThreeLevelsOfTheBase) {
    PyramidRun run(MakeTexturedImage(9, 7, 11, 3, 4), Params(0), false);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.outputs.levelCount, 3);
    for (int l = 0; l <= 3; ++l) EXPECT_EQ(run.pyramid.counts[l], 63);
}

TEST(BuildPyramid, OnePixelImage) {
    for (bool basins : {false, true}) {
        PyramidRun run(MakeTexturedImage(1, 1, 3, 1, 0), Params(20), basins);
        ASSERT_EQ(run.result, 0);
        EXPECT_EQ(run.outputs.levelCount, 3);
        for (int l = 0; l < 3; ++l) EXPECT_EQ(run.outputs.regionCounts[l], 1);
        EXPECT_EQ(run.pyramid.maxDeviation, 0.0f);
    }
}

SyntheticImage GreyOf(const SyntheticImage& colour, int channels) {
    SyntheticImage grey{colour.width, colour.height, channels, {}};
    for (size_t i = 0; i < colour.data.size() / 3; ++i)
        for (int c = 0; c < channels; ++c) grey.data.push_back(colour.data[3 * i + 1]);
    return grey;
}

TEST(BuildPyramid, OneChannelImageGivesThePyramidOfItsGreyCopy) {
    for (bool basins : {false, true}) {
        SCOPED_TRACE(basins ? "basins" : "pixels");
        const SyntheticImage colour = MakeTexturedImage(23, 19, 8, 7, 10);
        // Both over the same basins: a grey image's own watershed differs from its copy's.
        PyramidRun three(GreyOf(colour, 3), Params(20), basins);
        PyramidRun one(GreyOf(colour, 1), Params(20), basins, basins ? &three.watershed : nullptr);
        ASSERT_EQ(one.result, 0);
        ASSERT_EQ(three.result, 0);
        EXPECT_EQ(one.image.channels, 1);
        EXPECT_EQ(one.pyramid.channels, 1);
        CheckPyramid(one);
        ASSERT_EQ(one.pyramid.level, three.pyramid.level);
        EXPECT_EQ(one.pyramid.maxDeviation, three.pyramid.maxDeviation);
        for (int l = 0; l <= one.pyramid.level; ++l) {
            ASSERT_EQ(one.pyramid.counts[l], three.pyramid.counts[l]);
            for (int v = 0; v < one.pyramid.counts[l]; ++v) {
                const Vertex& a = one.pyramid.levels[l][v];
                const Vertex& b = three.pyramid.levels[l][v];
                EXPECT_EQ(a.y, b.y);
                EXPECT_EQ(a.cb, b.cb);
                EXPECT_EQ(a.area, b.area);
                EXPECT_EQ(a.deviation, b.deviation);
            }
        }
        // The grey image is the red channel of the colour rendering.
        for (int l = 0; l < one.outputs.levelCount; ++l)
            for (int i = 0; i < 23 * 19; ++i)
                ASSERT_EQ(one.outputs.images[l][i], three.outputs.images[l][3 * i]) << l;
    }
}

TEST(BuildPyramid, FourChannelImageUsesItsFirstThreeSamples) {
    const SyntheticImage colour = MakeTexturedImage(14, 11, 9, 4, 6);
    SyntheticImage rgba{colour.width, colour.height, 4, {}};
    for (size_t i = 0; i < colour.data.size() / 3; ++i) {
        for (int c = 0; c < 3; ++c) rgba.data.push_back(colour.data[3 * i + c]);
        rgba.data.push_back(static_cast<uint8_t>(i * 37));
    }
    // Basins read the unsmoothed planes, which ignore the fourth sample.
    PyramidRun four(rgba, Params(20), true);
    PyramidRun three(colour, Params(20), true);
    ASSERT_EQ(four.result, 0);
    ASSERT_EQ(four.outputs.levelCount, three.outputs.levelCount);
    for (int l = 0; l < four.outputs.levelCount; ++l)
        for (int i = 0; i < 14 * 11; ++i) {
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(four.outputs.images[l][4 * i + c], three.outputs.images[l][3 * i + c]);
            ASSERT_EQ(four.outputs.images[l][4 * i + 3], 255);
        }
}

TEST(BuildPyramid, FailedRunReleasesEverythingAndRestoresChannels) {
    // A label map naming a basin that does not exist makes level 0 fail after the planes,
    // the working copy and the level-0 arrays exist.
    SyntheticImage grey = GreyOf(MakeTexturedImage(8, 6, 2, 3, 5), 1);
    SegImage image{grey.data.data(), 1, 8, 6, 48};
    std::vector<int32_t> labels(48, 1);
    labels[20] = 7;
    WatershedResult basins{nullptr, labels.data(), 2};
    PyramidParams params = Params(20);
    auto pyramid = std::make_unique<Pyramid>();
    LevelOutputs outputs{};
    EXPECT_EQ(BuildPyramid(&image, &params, &basins, &outputs, pyramid.get()), -1);
    EXPECT_EQ(image.channels, 1);
    EXPECT_EQ(outputs.levelCount, 0);
    for (int l = 0; l < kMaxLevels; ++l) {
        EXPECT_EQ(pyramid->levels[l], nullptr);
        EXPECT_EQ(pyramid->recfields[l], nullptr);
    }
    EXPECT_EQ(pyramid->luminance, nullptr);
    EXPECT_EQ(pyramid->mean_gray, nullptr);
}

TEST(BuildPyramid, TwoChannelImageIsRefused) {
    std::vector<uint8_t> samples(2 * 6, 90);
    SegImage image{samples.data(), 2, 3, 2, 6};
    PyramidParams params = Params(20);
    auto pyramid = std::make_unique<Pyramid>();
    LevelOutputs outputs{};
    EXPECT_EQ(BuildPyramid(&image, &params, nullptr, &outputs, pyramid.get()), -1);
    EXPECT_EQ(image.channels, 2);
    EXPECT_EQ(pyramid->luminance, nullptr);
}

}  // namespace
