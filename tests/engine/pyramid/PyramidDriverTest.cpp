/*
 * Builds pyramids over synthetic images and checks them against rules that follow from the
 * construction, and against other runs that must give the same result. PyramidRun keeps one run
 * and its buffers alive so that a test can look inside the pyramid, and releases them when it goes
 * out of scope. BuildRenderCutRelease does a whole run and copies what it shows into a RunRecord,
 * which outlives the pyramid and can be compared across threads and thread counts. Rendering a
 * stored level overwrites one shared image, so whoever needs two levels at once must copy the
 * first.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SyntheticImage.h"
#include "pyramid/PixelMaps.h"
#include "pyramid/Pyramid.h"
#include "watershed/Watershed.h"

namespace {

// The mean threshold follows the colour threshold at a quarter of it: Params(20) gives 5.0, and
// Params(0) gives 0 for both. Fields not set here are zero.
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
        // The outputs start from zero, unlike the pyramid, so a level count seen after a run was
        // written by that run.
        std::memset(&outputs, 0, sizeof(outputs));
        // The image points into the samples member, a copy of the source, so the source may be a
        // temporary. For the same reason a run must not be copied: the copy would point at the
        // first run's samples and its destructor would release the same memory again.
        image = SegImage{samples.data(), source.channels, source.width, source.height,
                         source.width * source.height};
        // Borrowed basins stay the caller's: the watershed member is left with null pointers, so
        // the destructor frees nothing of theirs. They must stay alive during the build.
        if (given != nullptr) {
            result = BuildPyramid(&image, &params, given, &outputs, &pyramid);
            return;
        }
        if (overBasins) {
            // The caller of the watershed supplies the label buffer, one label per pixel. It comes
            // from malloc because the destructor gives it back with free.
            watershed.labels = static_cast<int32_t*>(
                std::malloc(sizeof(int32_t) * static_cast<size_t>(image.pixelCount)));
            WatershedParams wp{1, 2, 5.0};
            // The result is only kept, not checked: a test over basins has to look at basinRun
            // itself before it relies on them.
            basinRun = RunWatershed(&image, &wp, &watershed);
        }
        result =
            BuildPyramid(&image, &params, overBasins ? &watershed : nullptr, &outputs, &pyramid);
    }
    // Only a run that returned 0 is released here. The two frees hold for each kind of run, since
    // over pixels or over given basins both pointers are still null and free ignores null.
    ~PyramidRun() {
        if (result == 0) ReleasePyramid(&pyramid, &outputs);
        std::free(watershed.labels);
        std::free(watershed.image);
    }

    std::vector<uint8_t> samples;
    SegImage image{};
    // No initialiser, because the constructor fills it with a non-zero byte pattern before the
    // build.
    Pyramid pyramid;
    LevelOutputs outputs;
    WatershedResult watershed{};
    int basinRun = 0;
    int result = -1;
};

// Whole-pyramid invariants derived from the construction, not from the code's output.
void CheckPyramid(PyramidRun& run) {
    Pyramid& p = run.pyramid;
    LevelOutputs& out = run.outputs;
    const int width = p.width, height = p.height, pixels = p.pixelCount;
    ASSERT_EQ(run.result, 0);
    // A fatal assertion in this helper ends only the helper, not the test that called it; the test
    // is marked as failed and goes on with its next line.
    ASSERT_GE(out.levelCount, 3);
    // p.level is the index of the top level, which has arrays but is not a stored one. With three
    // stored levels, 0 to 2, p.level is 3, so the loop below runs to p.level inclusive and asks
    // for outputs only below levelCount.
    ASSERT_EQ(out.levelCount, p.level);
    // After the run the image shows the last stored level.
    const size_t imageBytes = size_t(pixels) * p.channels;
    // A copy is needed because the render on the next line writes into p.image, the very bytes it
    // is compared with.
    const std::vector<uint8_t> afterRun(p.image, p.image + imageBytes);
    ASSERT_EQ(RenderStoredLevel(&p, &out, out.levelCount - 1), 0);
    EXPECT_EQ(0, std::memcmp(afterRun.data(), p.image, imageBytes));
    float maxDeviation = 0.0f;
    std::vector<int> previous;
    for (int l = 0; l <= p.level; ++l) {
        SCOPED_TRACE("level " + std::to_string(l));
        ASSERT_NE(p.levels[l].y, nullptr);
        // The top level has nothing above it, so parents are required only below it.
        if (l < p.level) {
            ASSERT_NE(p.levels[l].parent, nullptr);
        }
        if (l < out.levelCount) {
            EXPECT_EQ(out.regionCounts[l], p.counts[l]);
            EXPECT_EQ(out.images[l], p.image);  // one image, rendered when asked for
        }
        if (l > 0) {
            // Equal counts are allowed: a level may merge nothing, as happens with colour
            // threshold 0.
            EXPECT_LE(p.counts[l], p.counts[l - 1]);
        }
        const int n = p.counts[l];
        // The map is a partition: every pixel in one vertex, every vertex non-empty, and
        // each region 8-connected.
        std::vector<int> label(pixels), size(n, 0);
        // The range checks in the loop below are fatal because the label is used as an index
        // straight after them.
        ASSERT_EQ(ComputeLevelMap(&p, l, label.data()), 0);
        for (int i = 0; i < pixels; ++i) {
            ASSERT_GE(label[i], 0);
            ASSERT_LT(label[i], n);
            ++size[label[i]];
        }
        for (int v = 0; v < n; ++v) {
            ASSERT_GT(size[v], 0) << v;
            // Level 0 is left out since over pixels it has no deviation array.
            if (l > 0) maxDeviation = std::max(maxDeviation, p.levels[l].deviation[v]);
        }
        // Each pixel not yet reached starts a flood fill of its region. If a region lies in two
        // pieces, the first fill marks it as seen and leaves the second piece at -1, so the scan
        // later starts a fill for a region already seen and fails there.
        std::vector<int> seenRegion(n, 0), component(pixels, -1);
        for (int i = 0; i < pixels; ++i) {
            if (component[i] >= 0) continue;
            ASSERT_EQ(seenRegion[label[i]], 0) << "region " << label[i] << " not connected";
            seenRegion[label[i]] = 1;
            std::vector<int> stack{i};
            // Pixels are marked when pushed, not when popped, so none enters the stack twice.
            component[i] = label[i];
            while (!stack.empty()) {
                const int q = stack.back();
                stack.pop_back();
                const int qx = q % width, qy = q / width;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = qx + dx, y = qy + dy;
                        // The test must be on x and y, not on the index: in an image 17 wide, x =
                        // 17 in row 0 would give index 17, which is the first pixel of row 1 and
                        // no neighbour.
                        if (x < 0 || y < 0 || x >= width || y >= height) continue;
                        const int r = y * width + x;
                        if (label[r] == label[q] && component[r] < 0) {
                            component[r] = label[q];
                            stack.push_back(r);
                        }
                    }
            }
        }
        // Nesting: a level's map is the one below seen through the parents.
        if (l > 0) {
            // previous holds the labels of the level below, saved at the end of the last pass. A
            // pixel labelled 5 there, with parent[5] equal to 2, must be labelled 2 here.
            for (int i = 0; i < pixels; ++i)
                ASSERT_EQ(label[i], p.levels[l - 1].parent[previous[i]]) << i;
        }
        // A stored level renders the same whatever was rendered before it.
        if (l < out.levelCount) {
            const size_t bytes = size_t(pixels) * p.channels;
            ASSERT_EQ(RenderStoredLevel(&p, &out, l), 0);
            const std::vector<uint8_t> first(out.images[l], out.images[l] + bytes);
            // Another level is drawn in between so that the second render of l starts from
            // different contents: level 0 for the upper levels, the last stored level for level 0.
            // With at least three stored levels the two always differ.
            ASSERT_EQ(RenderStoredLevel(&p, &out, l == 0 ? out.levelCount - 1 : 0), 0);
            ASSERT_EQ(RenderStoredLevel(&p, &out, l), 0);
            EXPECT_EQ(0, std::memcmp(first.data(), out.images[l], bytes));
        }
        previous = label;
    }
    // Exact equality is right for these floats: both sides are a maximum of the same stored
    // values, with no arithmetic in between. The top level counts too, though it is not stored.
    EXPECT_EQ(p.maxDeviation, maxDeviation);
}

// Every level image in turn, rendered into the shared image.
std::vector<std::vector<uint8_t>> RenderedLevels(PyramidRun& run) {
    // The copies are taken one by one because the next render replaces the image. A failed render
    // gives an empty list, so callers compare list sizes before they compare pixels.
    std::vector<std::vector<uint8_t>> images;
    const size_t bytes = size_t(run.pyramid.pixelCount) * run.pyramid.channels;
    for (int l = 0; l < run.outputs.levelCount; ++l) {
        if (RenderStoredLevel(&run.pyramid, &run.outputs, l) != 0) return {};
        images.emplace_back(run.outputs.images[l], run.outputs.images[l] + bytes);
    }
    return images;
}

struct Shape {
    int width, height, cells, noise, threshold;
    uint32_t seed;
};

// Among these are a single column (1 by 23), a run with threshold 0, and a very noisy image with
// the highest threshold.
const Shape kShapes[] = {
    {17, 13, 6, 6, 20, 1},  {24, 20, 9, 12, 20, 2}, {31, 9, 4, 3, 12, 3},
    {12, 12, 3, 30, 40, 4}, {1, 23, 3, 5, 20, 5},   {16, 16, 5, 8, 0, 6},
};

TEST(BuildPyramid, PixelPyramidsArePartitionsThatNestAndShrink) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE("seed " + std::to_string(s.seed));
        // MakeTexturedImage takes the seed third, before cells and noise, while Shape keeps it
        // last.
        PyramidRun run(MakeTexturedImage(s.width, s.height, s.seed, s.cells, s.noise),
                       Params(s.threshold), false);
        CheckPyramid(run);
        // Over pixels, level 0 has one vertex per pixel: 17 by 13 gives 221.
        EXPECT_EQ(run.pyramid.counts[0], s.width * s.height);
        EXPECT_EQ(run.image.channels, 3);
    }
}

TEST(BuildPyramid, BasinPyramidsArePartitionsThatNestAndShrink) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE("seed " + std::to_string(s.seed));
        PyramidRun run(MakeTexturedImage(s.width, s.height, s.seed, s.cells, s.noise),
                       Params(s.threshold), true);
        // Checked first, since the build was given these basins whether or not the watershed
        // succeeded.
        ASSERT_GT(run.basinRun, 0);
        CheckPyramid(run);
        EXPECT_EQ(run.pyramid.counts[0], run.watershed.basinCount);
    }
}

TEST(BuildPyramid, ColourThresholdZeroGivesThreeLevelsOfTheBase) {
    PyramidRun run(MakeTexturedImage(9, 7, 11, 3, 4), Params(0), false);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.outputs.levelCount, 3);
    // 9 by 7 gives 63 vertices, and none may merge. The loop goes one past the stored levels to
    // take in the top level, index 3.
    for (int l = 0; l <= 3; ++l) EXPECT_EQ(run.pyramid.counts[l], 63);
    // Over pixels, level 0 is kept as the colour planes of the smoothed image.
    EXPECT_EQ(run.pyramid.levels[0].y, run.pyramid.luminance);
    EXPECT_EQ(run.pyramid.levels[0].deviation, nullptr);
    EXPECT_EQ(run.pyramid.baseMap, nullptr);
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

// Takes the middle sample of each colour pixel and repeats it once per channel: (10, 20, 30)
// becomes 20, or 20, 20, 20. The source must have three samples per pixel.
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
        // This run borrows the basins of the one above, so it must be declared after it; locals
        // are destroyed in reverse order, and the owner of the labels goes last.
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
                const PyramidLevel& a = one.pyramid.levels[l];
                const PyramidLevel& b = three.pyramid.levels[l];
                EXPECT_EQ(a.y[v], b.y[v]);
                EXPECT_EQ(a.cb[v], b.cb[v]);
                // Over pixels, level 0 has no deviations to compare.
                if (l > 0 || basins) {
                    EXPECT_EQ(a.deviation[v], b.deviation[v]);
                }
                if (l < one.pyramid.level) {
                    EXPECT_EQ(a.parent[v], b.parent[v]);
                }
            }
        }
        // The grey image is the red channel of the colour rendering.
        const auto greyLevels = RenderedLevels(one);
        const auto colourLevels = RenderedLevels(three);
        ASSERT_EQ(greyLevels.size(), colourLevels.size());
        for (size_t l = 0; l < greyLevels.size(); ++l)
            for (int i = 0; i < 23 * 19; ++i)
                ASSERT_EQ(greyLevels[l][i], colourLevels[l][3 * i]) << l;
    }
}

TEST(BuildPyramid, FourChannelImageUsesItsFirstThreeSamples) {
    const SyntheticImage colour = MakeTexturedImage(14, 11, 9, 4, 6);
    SyntheticImage rgba{colour.width, colour.height, 4, {}};
    for (size_t i = 0; i < colour.data.size() / 3; ++i) {
        for (int c = 0; c < 3; ++c) rgba.data.push_back(colour.data[3 * i + c]);
        // The fourth sample varies from pixel to pixel, wrapping at 256 (pixel 7 gives 259, stored
        // as 3), so a stage that read it would change the result.
        rgba.data.push_back(static_cast<uint8_t>(i * 37));
    }
    // Basins read the unsmoothed planes, which ignore the fourth sample.
    PyramidRun four(rgba, Params(20), true);
    PyramidRun three(colour, Params(20), true);
    ASSERT_EQ(four.result, 0);
    ASSERT_EQ(four.outputs.levelCount, three.outputs.levelCount);
    const auto withAlpha = RenderedLevels(four);
    const auto withoutAlpha = RenderedLevels(three);
    ASSERT_EQ(withAlpha.size(), withoutAlpha.size());
    for (size_t l = 0; l < withAlpha.size(); ++l)
        for (int i = 0; i < 14 * 11; ++i) {
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(withAlpha[l][4 * i + c], withoutAlpha[l][3 * i + c]);
            // The rendering writes an opaque fourth sample and does not carry over the one of the
            // input.
            ASSERT_EQ(withAlpha[l][4 * i + 3], 255);
        }
}

TEST(BuildPyramid, FailedRunReleasesEverythingAndRestoresChannels) {
    // A label map naming a basin that does not exist makes level 0 fail after the planes,
    // the working copy and the level-0 arrays exist.
    SyntheticImage grey = GreyOf(MakeTexturedImage(8, 6, 2, 3, 5), 1);
    SegImage image{grey.data.data(), 1, 8, 6, 48};
    // Two basins are declared and label 1 is within them; the 7 set at pixel 20 is the only label
    // out of range.
    std::vector<int32_t> labels(48, 1);
    labels[20] = 7;
    WatershedResult basins{nullptr, labels.data(), 2};
    PyramidParams params = Params(20);
    auto pyramid = std::make_unique<Pyramid>();
    LevelOutputs outputs{};
    EXPECT_EQ(BuildPyramid(&image, &params, &basins, &outputs, pyramid.get()), -1);
    EXPECT_EQ(image.channels, 1);
    EXPECT_EQ(outputs.levelCount, 0);
    // No release follows a failed build, so a pointer still set here would be memory that nobody
    // frees. The loop covers all level slots, not just those in use.
    for (int l = 0; l < kMaxLevels; ++l) {
        EXPECT_EQ(pyramid->levels[l].y, nullptr);
        EXPECT_EQ(pyramid->levels[l].deviation, nullptr);
        EXPECT_EQ(pyramid->levels[l].parent, nullptr);
    }
    EXPECT_EQ(pyramid->luminance, nullptr);
    EXPECT_EQ(pyramid->baseMap, nullptr);
    EXPECT_EQ(pyramid->image, nullptr);
}

TEST(BuildPyramid, TwoChannelImageIsRefused) {
    // The buffer has the right size for 3 by 2 pixels of two samples, so the channel count is what
    // the build refuses.
    std::vector<uint8_t> samples(2 * 6, 90);
    SegImage image{samples.data(), 2, 3, 2, 6};
    PyramidParams params = Params(20);
    auto pyramid = std::make_unique<Pyramid>();
    LevelOutputs outputs{};
    EXPECT_EQ(BuildPyramid(&image, &params, nullptr, &outputs, pyramid.get()), -1);
    EXPECT_EQ(image.channels, 2);
    EXPECT_EQ(pyramid->luminance, nullptr);
}

// Everything a run shows: counts, every level, and a few cuts.
struct RunRecord {
    int result = -1;
    int levels = 0;
    float maxDeviation = 0.0f;
    std::vector<int> counts;
    std::vector<std::vector<uint8_t>> images;
    std::vector<int> cutRegions;
    std::vector<std::vector<uint8_t>> cuts;
    // Floats and bytes are compared exactly: runs that must agree have to agree to the last bit.
    bool operator==(const RunRecord& o) const {
        return result == o.result && levels == o.levels && maxDeviation == o.maxDeviation &&
               counts == o.counts && images == o.images && cutRegions == o.cutRegions &&
               cuts == o.cuts;
    }
};

// Watershed (when asked), pyramid, every level rendered, three cuts, release: all on the
// caller's own records.
RunRecord BuildRenderCutRelease(const SyntheticImage& source, int threshold, bool overBasins,
                                int threads = 0) {
    RunRecord record;
    // Each call works on its own copy, so two threads may be given the same source, which is only
    // read.
    std::vector<uint8_t> samples = source.data;
    SegImage image{samples.data(), source.channels, source.width, source.height,
                   source.width * source.height};
    std::vector<int32_t> labels(static_cast<size_t>(image.pixelCount));
    WatershedResult basins{nullptr, labels.data(), 0};
    RunControl control;
    control.threads = threads;
    if (overBasins) {
        const WatershedParams wp{1, 2, 5.0};
        // On this way out the result keeps its initial -1, which tells the caller that the run did
        // not get as far as a pyramid.
        if (RunWatershed(&image, &wp, &basins, &control) <= 0) return record;
    }
    const PyramidParams params = Params(threshold);
    auto pyramid = std::make_unique<Pyramid>();
    LevelOutputs outputs{};
    record.result = BuildPyramid(&image, &params, overBasins ? &basins : nullptr, &outputs,
                                 pyramid.get(), &control);
    // Freed before the result is looked at, so a failed build gives it back too. Only the image
    // needs this; the labels belong to the vector above.
    std::free(basins.image);
    if (record.result != 0) return record;
    const size_t bytes = static_cast<size_t>(image.pixelCount) * source.channels;
    record.levels = outputs.levelCount;
    record.maxDeviation = pyramid->maxDeviation;
    for (int l = 0; l < outputs.levelCount; ++l) {
        record.counts.push_back(outputs.regionCounts[l]);
        RenderStoredLevel(pyramid.get(), &outputs, l);
        record.images.emplace_back(outputs.images[l], outputs.images[l] + bytes);
    }
    // The cuts span the whole range of scales: with a largest deviation of 40 they are made at 0,
    // 12 and 40. Each is drawn into the pyramid's image and copied before the next one replaces
    // it.
    for (float fraction : {0.0f, 0.3f, 1.0f}) {
        record.cutRegions.push_back(
            CutAtScale(pyramid.get(), &outputs, pyramid->maxDeviation * fraction));
        record.cuts.emplace_back(pyramid->image, pyramid->image + bytes);
    }
    // Comes last because the level images and cuts are read from the pyramid's memory; the record
    // holds copies and stays valid.
    ReleasePyramid(pyramid.get(), &outputs);
    return record;
}

TEST(BuildPyramid, TwoPyramidsBuiltAtOnceInTwoThreadsMatchRunsOneAfterTheOther) {
    struct Job {
        SyntheticImage image;
        int threshold;
        bool basins;
    };
    // The pairs put a pixel run beside a basin run, two runs on identical input, and two basin
    // runs with different thresholds.
    const Job jobs[][2] = {
        {{MakeTexturedImage(160, 120, 31, 25, 10), 20, false},
         {MakeTexturedImage(150, 110, 32, 20, 8), 20, true}},
        {{MakeTexturedImage(140, 100, 33, 15, 12), 12, false},
         {MakeTexturedImage(140, 100, 33, 15, 12), 12, false}},
        {{MakeTexturedImage(120, 120, 34, 30, 6), 30, true},
         {MakeTexturedImage(130, 90, 35, 10, 20), 8, true}},
    };
    for (const auto& pair : jobs) {
        // The runs made alone come first and serve as the reference for both rounds.
        const RunRecord alone0 =
            BuildRenderCutRelease(pair[0].image, pair[0].threshold, pair[0].basins);
        const RunRecord alone1 =
            BuildRenderCutRelease(pair[1].image, pair[1].threshold, pair[1].basins);
        ASSERT_EQ(alone0.result, 0);
        ASSERT_EQ(alone1.result, 0);
        for (int round = 0; round < 2; ++round) {
            RunRecord together0, together1;
            std::thread first([&] {
                together0 = BuildRenderCutRelease(pair[0].image, pair[0].threshold, pair[0].basins);
            });
            std::thread second([&] {
                together1 = BuildRenderCutRelease(pair[1].image, pair[1].threshold, pair[1].basins);
            });
            // Both threads must be joined before the records are read: they write to them by
            // reference.
            first.join();
            second.join();
            EXPECT_TRUE(together0 == alone0) << round;
            EXPECT_TRUE(together1 == alone1) << round;
        }
    }
}

// The stages that cut a range into even shares must give the result of one thread alone
// whatever the number of shares: where they fall decides which ties are settled after the
// walk, which survivors a share lists, where its copies start and which threshold table it
// fills. Flat cells with little noise make levels full of equal keys.
TEST(BuildPyramid, EveryNumberOfThreadsBuildsThePyramidOfOne) {
    struct Job {
        SyntheticImage image;
        int threshold;
        bool basins;
    };
    // The third image has 257 times 263, or 67591, pixels, which none of the thread counts below
    // divides, so even shares cannot all be the same size.
    const Job jobs[] = {
        {MakeTexturedImage(320, 240, 41, 60, 12), 20, false},
        {MakeTexturedImage(300, 200, 42, 400, 1), 8, false},
        {MakeTexturedImage(257, 263, 43, 30, 25), 45, false},
        {MakeTexturedImage(320, 240, 44, 80, 10), 20, true},
    };
    for (const Job& job : jobs) {
        const RunRecord one = BuildRenderCutRelease(job.image, job.threshold, job.basins, 1);
        ASSERT_EQ(one.result, 0);
        // Three levels are the least a build gives, even when nothing merges. More than three are
        // required so that the comparison covers real merging.
        ASSERT_GT(one.levels, 3);
        for (int threads : {2, 3, 5, 8, 12}) {
            const RunRecord many =
                BuildRenderCutRelease(job.image, job.threshold, job.basins, threads);
            EXPECT_TRUE(many == one)
                << job.image.width << "x" << job.image.height << ", " << threads << " threads";
        }
    }
}

// The threads of the process, workers included.
int ProcessThreads() {
    int threads = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    // On Linux this directory has one entry per thread, besides "." and "..", which the test on
    // the first character skips: ".", "..", "812" and "813" count as 2.
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++threads;
    closedir(tasks);
    return threads;
}

// A run told to use one thread starts none, stage shared in halves or not; told to use
// three, it has workers (kept by the calling thread, so a fresh thread calls).
TEST(BuildPyramid, ARunToldToUseOneThreadStartsNone) {
    const SyntheticImage source = MakeTexturedImage(300, 220, 45, 40, 10);
    for (bool overBasins : {false, true}) {
        SCOPED_TRACE(overBasins ? "over basins" : "over pixels");
        int before = 0, afterOne = 0, afterThree = 0;
        RunRecord one, three;
        // The counts are taken inside the new thread, so it is included in all three of them. The
        // run with one thread must come before the run with three, whose workers stay on and would
        // hide a thread started by the other.
        std::thread caller([&] {
            before = ProcessThreads();
            one = BuildRenderCutRelease(source, 20, overBasins, 1);
            afterOne = ProcessThreads();
            three = BuildRenderCutRelease(source, 20, overBasins, 3);
            afterThree = ProcessThreads();
        });
        caller.join();
        ASSERT_EQ(one.result, 0);
        EXPECT_TRUE(three == one);
        EXPECT_EQ(afterOne, before);
        // Of three shares the caller runs one itself, which leaves two for workers.
        EXPECT_GE(afterThree, before + 2);
    }
}

}  // namespace
