/*
 * Checks the segmentation entry points whose results belong to the caller against those that keep
 * their result inside the engine. A reference run through the retained calls is copied into a
 * plain record and freed, and the caller-owned run must then match it in images, labels, region
 * counts and console text. Later tests cover a buffer at an unaligned address, two pyramids built
 * at once on separate threads, and refused input. The retained result is shared by the whole
 * process, so reference runs are made one after another and freed before the tests check that an
 * owned run retained nothing.
 */
#include "OwnedSegmentation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleLines.h"
#include "Segmentation.h"
#include "StandardParams.h"
#include "support/PhotoLikeImage.h"

namespace {

using Image = PhotoLikeSegImage;

std::vector<uint8_t> Copy(const uint8_t* data, size_t bytes) {
    return std::vector<uint8_t>(data, data + bytes);
}

// The context pointer is the string that was handed to the sink. Lines are appended with nothing
// between them, so two runs compare equal only if their whole output agrees in text and order.
void Collect(void* lines, const char* line) { static_cast<std::string*>(lines)->append(line); }

// A pyramid held by the test, released however the test ends.
struct HeldPyramid {
    // The three records start zeroed, so the destructor can release them even when Build was never
    // called or failed.
    Pyramid pyramid{};
    LevelOutputs outputs{};
    WatershedResult basins{};
    // Without overBasins the basins record is not passed on and stays zeroed. The status is
    // returned rather than checked here, which lets a test run Build on a thread of its own and
    // assert after the join.
    int Build(Image* image, int threshold, bool overBasins) {
        const PyramidParams params = StandardPyramidParams(threshold);
        const WatershedParams watershed = StandardWatershedParams();
        return overBasins ? OwnedWatershedPyramidSegmentation(&image->seg, &watershed, &params,
                                                              &basins, &outputs, &pyramid)
                          : OwnedPyramidSegmentation(&image->seg, &params, &outputs, &pyramid);
    }
    // Also runs after a test has released the pyramid itself, so it relies on a second release of
    // a cleared record doing nothing.
    ~HeldPyramid() {
        ReleaseOwnedPyramid(&pyramid, &outputs);
        ReleaseOwnedWatershed(&basins);
    }
};

// What the retained entry points show of one run: every level, its labels and a cut.
struct Shown {
    std::vector<int32_t> counts;
    std::vector<std::vector<uint8_t>> levels;
    std::vector<std::vector<uint32_t>> labels;
    std::vector<uint8_t> cutImage;
    std::vector<uint32_t> cutLabels;
    int cutRegions = 0;
    std::string console;
};

// Makes the reference. Everything is copied out before the closing FreeSegmentation, because the
// images that outputs points to belong to the retained run.
Shown RetainedRun(Image* image, int threshold, bool overBasins, float scale) {
    FreeSegmentation();
    const PyramidParams params = StandardPyramidParams(threshold);
    const WatershedParams watershed = StandardWatershedParams();
    WatershedResult result{};
    LevelOutputs outputs{};
    Pyramid pyramid{};
    Shown shown;
    {
        const ScopedConsoleSink collect(Collect, &shown.console);
        const int status = overBasins
                               ? WatershedPyramidSegmentation(&image->seg, &watershed, &params,
                                                              &result, &outputs, &pyramid)
                               : PyramidSegmentation(&image->seg, &params, &outputs, &pyramid);
        EXPECT_EQ(status, 0);
    }
    std::vector<uint32_t> labels(image->pixels());
    for (int k = 0; k < outputs.levelCount; ++k) {
        shown.counts.push_back(outputs.regionCounts[k]);
        // Selected before the copy and the label query, so that both show level k.
        SelectLevel(k);
        shown.levels.push_back(Copy(outputs.images[k], image->bytes()));
        EXPECT_EQ(SelectedLabels(k, labels.data()), outputs.regionCounts[k]);
        shown.labels.push_back(labels);
    }
    // Comes after the loop because the cut is drawn into the last level's image, whose own
    // rendering has been copied by then. SelectedLabels for that level gives the labels of the cut
    // from here on.
    shown.cutRegions = SelectScale(scale);
    shown.cutImage = Copy(outputs.images[outputs.levelCount - 1], image->bytes());
    SelectedLabels(outputs.levelCount - 1, labels.data());
    shown.cutLabels = labels;
    FreeSegmentation();
    return shown;
}

TEST(OwnedSegmentation, PyramidsEqualTheRetainedRunsAndRetainNothing) {
    Image image(56, 44);
    for (bool overBasins : {false, true}) {
        SCOPED_TRACE(overBasins ? "basins" : "pixels");
        const Shown retained = RetainedRun(&image, 20, overBasins, 6.0f);
        // Declared inside the loop, so the pixel-based pyramid is released before the one over
        // basins is built.
        HeldPyramid held;
        std::string console;
        {
            const ScopedConsoleSink collect(Collect, &console);
            ASSERT_EQ(held.Build(&image, 20, overBasins), 0);
        }
        EXPECT_EQ(console, retained.console);  // one pipeline: the same lines
        EXPECT_FALSE(PyramidRetained());
        EXPECT_FALSE(WatershedRetained());
        const int n = held.outputs.levelCount;
        ASSERT_EQ(std::vector<int32_t>(held.outputs.regionCounts, held.outputs.regionCounts + n),
                  retained.counts);
        // Over basins, the lowest level starts with one region per basin, so the two counts have
        // to agree.
        if (overBasins) {
            EXPECT_EQ(held.pyramid.counts[0], held.basins.basinCount);
        }
        std::vector<uint32_t> labels(image.pixels());
        // The cut first: rendering a level afterwards shows the level, not the cut.
        EXPECT_EQ(CutOwnedPyramid(&held.pyramid, &held.outputs, 6.0f, labels.data()),
                  retained.cutRegions);
        EXPECT_EQ(Copy(held.outputs.images[n - 1], image.bytes()), retained.cutImage);
        EXPECT_EQ(labels, retained.cutLabels);
        // Starts at the last level, whose image holds the cut just made, so the first rendering
        // has to replace it.
        for (int k = n - 1; k >= 0; --k) {
            ASSERT_EQ(RenderOwnedLevel(&held.pyramid, &held.outputs, k), 0);
            EXPECT_EQ(Copy(held.outputs.images[k], image.bytes()), retained.levels[k]) << k;
            // Cuts again between rendering and asking for labels: the labels must be those of
            // level k, not of the latest cut. A null label pointer asks for the region count and
            // image alone.
            ASSERT_EQ(CutOwnedPyramid(&held.pyramid, &held.outputs, 6.0f, nullptr),
                      retained.cutRegions);
            EXPECT_EQ(OwnedLevelLabels(&held.pyramid, &held.outputs, k, labels.data()),
                      retained.counts[k]);
            EXPECT_EQ(labels, retained.labels[k]) << k;
        }
    }
}

TEST(OwnedSegmentation, WatershedIntoBuffersEqualsTheRetainedWatershed) {
    Image image(64, 48);
    FreeSegmentation();
    const WatershedParams params = StandardWatershedParams();
    WatershedResult retained{};
    std::string retainedLines;
    {
        const ScopedConsoleSink collect(Collect, &retainedLines);
        ASSERT_EQ(WatershedSegmentation(&image.seg, &params, &retained), 0);
    }
    // Filled with values the comparison below would expose if the run left part of either buffer
    // unwritten.
    std::vector<uint8_t> basinImage(image.bytes(), 0x5a);
    std::vector<int32_t> labels(image.pixels(), -1);
    std::string lines;
    {
        const ScopedConsoleSink collect(Collect, &lines);
        EXPECT_EQ(WatershedIntoBuffers(&image.seg, &params, basinImage.data(), labels.data()),
                  retained.basinCount);
    }
    EXPECT_EQ(lines, retainedLines);
    EXPECT_EQ(basinImage, Copy(retained.image, image.bytes()));
    EXPECT_EQ(labels, std::vector<int32_t>(retained.labels, retained.labels + image.pixels()));
    FreeSegmentation();

    WatershedResult owned{};
    ASSERT_EQ(OwnedWatershedSegmentation(&image.seg, &params, &owned), 0);
    EXPECT_FALSE(WatershedRetained());
    EXPECT_EQ(Copy(owned.image, image.bytes()), basinImage);
    ReleaseOwnedWatershed(&owned);
    EXPECT_EQ(owned.image, nullptr);
    EXPECT_EQ(owned.labels, nullptr);
    ReleaseOwnedWatershed(&owned);  // harmless on a cleared record
}

TEST(OwnedSegmentation, WatershedIntoBuffersWritesTheSameWhereverTheCallersBufferLies) {
    // The run lays its planes out in a buffer aligned for them; at an odd address it renders
    // an image of its own and copies it.
    const Image rgb(61, 47, 5);
    std::vector<uint8_t> greySamples(rgb.pixels());
    // Takes the second of each pixel's three interleaved samples: pixel 2 reads index 7.
    for (size_t i = 0; i < greySamples.size(); ++i) greySamples[i] = rgb.rgb[3 * i + 1];
    const SegImage grey{greySamples.data(), 1, 61, 47, 61 * 47};
    const WatershedParams params = StandardWatershedParams();
    for (const SegImage* image : {&rgb.seg, &grey}) {
        const size_t bytes = static_cast<size_t>(image->pixelCount) * image->channels;
        // One byte more than the image needs serves as a guard: at the end here, at the front of
        // the odd buffer. For 61 x 47 pixels that is 8601 + 1 bytes with three channels and 2867 +
        // 1 with one.
        std::vector<uint8_t> aligned(bytes + 1, 0x5a);
        // A different fill from the aligned buffer's, so a byte that neither run writes makes the
        // images differ.
        std::vector<uint8_t> odd(bytes + 1, 0xa5);
        std::vector<int32_t> alignedLabels(image->pixelCount, -1);
        std::vector<int32_t> oddLabels(image->pixelCount, -1);
        const int basins =
            WatershedIntoBuffers(image, &params, aligned.data(), alignedLabels.data());
        // With a single basin the label comparison would say little.
        ASSERT_GT(basins, 1);
        EXPECT_EQ(WatershedIntoBuffers(image, &params, odd.data() + 1, oddLabels.data()), basins);
        EXPECT_EQ(std::vector<uint8_t>(aligned.begin(), aligned.end() - 1),
                  std::vector<uint8_t>(odd.begin() + 1, odd.end()));
        EXPECT_EQ(alignedLabels, oddLabels);
        // Nothing is written outside the buffer.
        EXPECT_EQ(aligned.back(), 0x5a);
        EXPECT_EQ(odd.front(), 0xa5);
    }
}

TEST(OwnedSegmentation, PyramidsOnSeveralThreadsAtOnceDoNotShareState) {
    Image first(48, 40, 3);
    Image second(40, 48, 11);
    // Both references are made before the threads start, since RetainedRun goes through the shared
    // retained state.
    const Shown expectFirst = RetainedRun(&first, 20, false, 4.0f);
    const Shown expectSecond = RetainedRun(&second, 60, true, 4.0f);
    HeldPyramid a;
    HeldPyramid b;
    int statusA = -1;
    int statusB = -1;
    // The runs differ in image shape, threshold and base, so a mix-up between them would show in
    // the results. Each thread writes only its own holder and status, which are read after the
    // joins.
    std::thread ta([&] { statusA = a.Build(&first, 20, false); });
    std::thread tb([&] { statusB = b.Build(&second, 60, true); });
    ta.join();
    tb.join();
    ASSERT_EQ(statusA, 0);
    ASSERT_EQ(statusB, 0);
    // Both alive: renderings of one leave the other's alone.
    ASSERT_EQ(RenderOwnedLevel(&a.pyramid, &a.outputs, 0), 0);
    ASSERT_EQ(RenderOwnedLevel(&b.pyramid, &b.outputs, 1), 0);
    EXPECT_EQ(Copy(a.outputs.images[0], first.bytes()), expectFirst.levels[0]);
    EXPECT_EQ(Copy(b.outputs.images[1], second.bytes()), expectSecond.levels[1]);
}

TEST(OwnedSegmentation, UnusableImagesAndLevelsOutOfRangeAreRefused) {
    // Samples for 4 x 3 pixels of three channels; each entry below breaks one condition.
    std::vector<uint8_t> rgb(12 * 3, 100);
    const SegImage bad[] = {
        {rgb.data(), 3, 0, 12, 0},  // no columns
        {rgb.data(), 3, 4, 3, 11},  // pixel count differs from width x height
        {nullptr, 3, 4, 3, 12},     // no samples
        {rgb.data(), 0, 4, 3, 12},  // no channels
    };
    const WatershedParams watershed = StandardWatershedParams();
    const PyramidParams params = StandardPyramidParams(20);
    std::vector<uint8_t> basinImage(rgb.size());
    std::vector<int32_t> labels(12);
    for (SegImage image : bad) {
        WatershedResult result{};
        LevelOutputs outputs{};
        Pyramid pyramid{};
        EXPECT_EQ(WatershedIntoBuffers(&image, &watershed, basinImage.data(), labels.data()), -1);
        EXPECT_EQ(OwnedWatershedSegmentation(&image, &watershed, &result), -1);
        EXPECT_EQ(OwnedPyramidSegmentation(&image, &params, &outputs, &pyramid), -1);
        EXPECT_EQ(OwnedWatershedPyramidSegmentation(&image, &watershed, &params, &result, &outputs,
                                                    &pyramid),
                  -1);
        // A refused run must leave the zeroed records without buffers, as nothing here releases
        // them.
        EXPECT_EQ(result.image, nullptr);
        EXPECT_EQ(pyramid.image, nullptr);
    }

    Image image(32, 24);
    HeldPyramid held;
    ASSERT_EQ(held.Build(&image, 20, false), 0);
    const int n = held.outputs.levelCount;
    std::vector<uint32_t> regions(image.pixels());
    // Valid levels run from 0 to n - 1, so n is the first one past the end.
    for (int level : {-1, n, n + 100}) {
        EXPECT_EQ(RenderOwnedLevel(&held.pyramid, &held.outputs, level), -1) << level;
        EXPECT_EQ(OwnedLevelLabels(&held.pyramid, &held.outputs, level, regions.data()), -1);
    }
    ReleaseOwnedPyramid(&held.pyramid, &held.outputs);
    EXPECT_EQ(held.outputs.levelCount, 0);
    EXPECT_EQ(RenderOwnedLevel(&held.pyramid, &held.outputs, 0), -1);  // released: no level
    EXPECT_EQ(CutOwnedPyramid(&held.pyramid, &held.outputs, 1.0f, nullptr), -1);
}

}  // namespace
