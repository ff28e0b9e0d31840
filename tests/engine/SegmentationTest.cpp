/*
 * Runs the watershed, the pyramid and the two combined on generated images, and checks status
 * codes, console lines, region counts and rendered pixels. A run fills the fixture's result
 * structs and also leaves results retained outside the fixture, where the selection calls find
 * them without being handed a pyramid. SelectLevel redraws one level into its image in the
 * outputs, while SelectScale draws a cut through the levels into the last level's image, so the
 * two share that buffer. Because the retained state outlives a test, the tests release it before
 * starting another run over it, and selections made without a retained pyramid must have no
 * effect.
 */
#include "Segmentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleLines.h"
#include "pyramid/PixelMaps.h"
#include "support/PhotoLikeImage.h"

namespace {

// The window's constant parameters.
WatershedParams ShellWatershedParams() { return WatershedParams{1, 2, 5.0}; }
PyramidParams ShellPyramidParams(int threshold) {
    // The fourth member is derived from the threshold: 20, the value the fixture uses, gives 5.0.
    return PyramidParams{0, 0, threshold, static_cast<float>(threshold * 0.25), 10, 99, 0};
}

using Image = PhotoLikeSegImage;

std::string Captured() {
    // Pushes text still buffered by stdio into the capture before it is read. Reading also ends
    // the capture, so each call needs its own CaptureStdout before it; GoogleTest allows one
    // stdout capture at a time.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Takes a snapshot by value. The image buffers are redrawn in place by later selections, so
// comparing through the pointer would compare a buffer with itself.
std::vector<uint8_t> Copy(const uint8_t* data, size_t bytes) {
    return std::vector<uint8_t>(data, data + bytes);
}

class SegmentationTest : public testing::Test {
protected:
    // Releasing at both ends keeps tests independent of their order: nothing retained earlier can
    // satisfy a check here, and TearDown still runs when an ASSERT leaves the test body early.
    void SetUp() override { FreeSegmentation(); }
    void TearDown() override { FreeSegmentation(); }
    WatershedParams watershedParams_ = ShellWatershedParams();
    PyramidParams pyramidParams_ = ShellPyramidParams(20);
    // Rewritten by successive runs. The tests read the image pointers in the outputs only while
    // the run that filled them is still retained, and copy counts they need later.
    WatershedResult result_{};
    LevelOutputs outputs_{};
    Pyramid pyramid_{};
};

TEST_F(SegmentationTest, WatershedPrintsBasinCountAndRetainsOnlyTheWatershed) {
    Image image(64, 48);
    testing::internal::CaptureStdout();
    ASSERT_EQ(WatershedSegmentation(&image.seg, &watershedParams_, &result_), 0);
    const std::string out = Captured();
    EXPECT_EQ(out, "NBBASINS_WATERSHED = " + std::to_string(result_.basinCount) + "\n");
    EXPECT_GT(result_.basinCount, 1);
    EXPECT_TRUE(WatershedRetained());
    EXPECT_FALSE(PyramidRetained());
    // A scale of 5 would be an ordinary request, so -1 here comes from the absence of a pyramid
    // alone.
    EXPECT_EQ(SelectScale(5.0f), -1);  // no pyramid to cut
}

// The first argument is the context pointer given to ScopedConsoleSink, here the string to append
// to. Lines arrive with their newline, so two of them join into the same text that stdout would
// show.
void Collect(void* lines, const char* line) { static_cast<std::string*>(lines)->append(line); }

// A caller chooses where the lines go for its own thread: another thread's calls, and the
// calls after the scope, print as before.
TEST_F(SegmentationTest, ConsoleLinesGoToTheSinkTheCallerChose) {
    Image image(64, 48);
    std::string lines;
    testing::internal::CaptureStdout();
    {
        const ScopedConsoleSink collect(Collect, &lines);
        ASSERT_EQ(WatershedSegmentation(&image.seg, &watershedParams_, &result_), 0);
        {
            // A null sink discards lines rather than falling back to stdout. The pyramid's line
            // must therefore appear in neither string below, and leaving this scope must bring the
            // Collect sink back.
            const ScopedConsoleSink dropped(nullptr, nullptr);
            FreeSegmentation();
            ASSERT_EQ(PyramidSegmentation(&image.seg, &pyramidParams_, &outputs_, &pyramid_), 0);
        }
        // The status is carried out and asserted on the main thread, since an ASSERT inside the
        // lambda would leave only the lambda. Starting at -1 means a run that never happened
        // cannot pass. The join comes before the main thread touches the retained results again.
        int otherStatus = -1;
        std::thread([&] {
            WatershedResult result{};
            FreeSegmentation();
            otherStatus = WatershedSegmentation(&image.seg, &watershedParams_, &result);
        }).join();
        ASSERT_EQ(otherStatus, 0);
        // Second collected run: it shows that neither the nested scope nor the other thread
        // displaced this thread's sink.
        FreeSegmentation();
        ASSERT_EQ(WatershedSegmentation(&image.seg, &watershedParams_, &result_), 0);
    }
    FreeSegmentation();
    ASSERT_EQ(WatershedSegmentation(&image.seg, &watershedParams_, &result_), 0);
    const std::string printed = Captured();
    // One expected line serves all four watershed runs because they use the same image and
    // parameters, so their basin counts must agree. Two of the lines went to the sink and two to
    // stdout.
    const std::string basins = "NBBASINS_WATERSHED = " + std::to_string(result_.basinCount) + "\n";
    EXPECT_EQ(lines, basins + basins);
    EXPECT_EQ(printed, basins + basins);  // the other thread's and the one after the scope
}

TEST_F(SegmentationTest, PyramidPrintsTheRegionCountOfTheLastRenderedLevel) {
    Image image(64, 48);
    testing::internal::CaptureStdout();
    ASSERT_EQ(PyramidSegmentation(&image.seg, &pyramidParams_, &outputs_, &pyramid_), 0);
    const std::string out = Captured();
    const int n = outputs_.levelCount;
    // With fewer levels the comparison of the last count with level 0's below would say little;
    // with a single level both would be the same entry.
    ASSERT_GE(n, 3);
    EXPECT_EQ(
        out, "NBBASINS_IRREGULAR_PYRAMID = " + std::to_string(outputs_.regionCounts[n - 1]) + "\n");
    EXPECT_LT(outputs_.regionCounts[n - 1], outputs_.regionCounts[0]);  // not level 0's count
    EXPECT_FALSE(WatershedRetained());
    EXPECT_TRUE(PyramidRetained());
}

TEST_F(SegmentationTest, CombinedRunPrintsNothingAndRetainsBoth) {
    Image image(64, 48);
    testing::internal::CaptureStdout();
    ASSERT_EQ(WatershedPyramidSegmentation(&image.seg, &watershedParams_, &pyramidParams_, &result_,
                                           &outputs_, &pyramid_),
              0);
    EXPECT_EQ(Captured(), "");
    EXPECT_TRUE(WatershedRetained());
    EXPECT_TRUE(PyramidRetained());
    // Level 0 of the combined pyramid has one vertex for each basin, not one for each pixel.
    EXPECT_EQ(pyramid_.counts[0], result_.basinCount);  // the base is made of the basins

    FreeSegmentation();
    EXPECT_FALSE(WatershedRetained());
    EXPECT_FALSE(PyramidRetained());
    FreeSegmentation();  // a second release in a row is harmless
}

TEST_F(SegmentationTest, RepeatedRunsOfAllKindsReleaseEverything) {
    // Under LeakSanitizer any buffer a run or its release forgets fails the test binary.
    Image image(40, 30);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20; ++i) {
        FreeSegmentation();
        // Cycles through the three kinds so that each release follows a different kind of run than
        // the one before: over 20 rounds the kinds run 7, 7 and 6 times. The last run is released
        // by TearDown.
        switch (i % 3) {
            case 0:
                ASSERT_EQ(WatershedSegmentation(&image.seg, &watershedParams_, &result_), 0);
                break;
            case 1:
                ASSERT_EQ(PyramidSegmentation(&image.seg, &pyramidParams_, &outputs_, &pyramid_),
                          0);
                break;
            default:
                ASSERT_EQ(
                    WatershedPyramidSegmentation(&image.seg, &watershedParams_, &pyramidParams_,
                                                 &result_, &outputs_, &pyramid_),
                    0);
        }
        // Selections may allocate too, so they are part of what must be released. After a
        // watershed-only round there is no pyramid and both calls do nothing.
        SelectScale(3.0f);
        SelectLevel(0);
    }
    Captured();
}

TEST_F(SegmentationTest, SelectLevelReproducesTheLoopsImagesBeforeAndAfterScaleCuts) {
    Image image(48, 40);
    testing::internal::CaptureStdout();
    ASSERT_EQ(PyramidSegmentation(&image.seg, &pyramidParams_, &outputs_, &pyramid_), 0);
    Captured();
    const int n = outputs_.levelCount;
    // The run leaves the last level shown.
    const std::vector<uint8_t> afterRun = Copy(outputs_.images[n - 1], image.bytes());
    std::vector<std::vector<uint8_t>> rendered;
    // Renders each level once, going up, to get the reference images for the comparisons below.
    for (int k = 0; k < n; ++k) {
        SelectLevel(k);
        rendered.push_back(Copy(outputs_.images[k], image.bytes()));
    }
    EXPECT_EQ(rendered[n - 1], afterRun);
    EXPECT_NE(rendered[0], rendered[n - 1]);

    // Goes down this time, so a rendering that depended on the level shown before it would differ.
    // Clearing the image first proves that SelectLevel writes the pixels again instead of leaving
    // the old ones.
    for (int k = n - 1; k >= 0; --k) {
        std::memset(outputs_.images[k], 0, image.bytes());
        SelectLevel(k);
        EXPECT_EQ(Copy(outputs_.images[k], image.bytes()), rendered[k]) << "level " << k;
    }
    // Two cuts in a row: the image must hold the second, with nothing left from the first, which
    // went down to level 0 everywhere.
    SelectScale(-1.0f);
    SelectScale(pyramid_.maxDeviation / 2);
    const std::vector<uint8_t> cut = Copy(outputs_.images[n - 1], image.bytes());
    EXPECT_NE(cut, rendered[n - 1]);
    // Stops at n - 2 because the cuts have overwritten the last level's image; the levels below
    // must be unaffected.
    for (int k = 0; k <= n - 2; ++k) {
        SelectLevel(k);
        EXPECT_EQ(Copy(outputs_.images[k], image.bytes()), rendered[k]) << "level " << k;
    }
    // The last level now shows the last cut.
    SelectLevel(n - 1);
    EXPECT_EQ(Copy(outputs_.images[n - 1], image.bytes()), cut);
}

TEST_F(SegmentationTest, ScaleCutsAreRepeatableAndBoundedByTheStoredLevels) {
    Image image(48, 40);
    testing::internal::CaptureStdout();
    ASSERT_EQ(WatershedPyramidSegmentation(&image.seg, &watershedParams_, &pyramidParams_, &result_,
                                           &outputs_, &pyramid_),
              0);
    Captured();
    const int n = outputs_.levelCount;
    // Stays valid through all the selections below, which redraw the buffer it points to. Its
    // content changes with each SelectScale, hence the copies.
    uint8_t* cut = outputs_.images[n - 1];
    SelectLevel(0);
    const std::vector<uint8_t> level0 = Copy(outputs_.images[0], image.bytes());
    SelectLevel(n - 2);
    const std::vector<uint8_t> secondFromTop = Copy(outputs_.images[n - 2], image.bytes());

    const float middle = pyramid_.maxDeviation / 2;
    const int count = SelectScale(middle);
    const std::vector<uint8_t> first = Copy(cut, image.bytes());
    // Disturbs the state with another cut and another level, so that the repeat of the middle cut
    // cannot succeed merely because nothing has changed.
    SelectScale(0.0f);
    SelectLevel(1);
    EXPECT_EQ(SelectScale(middle), count);
    EXPECT_EQ(Copy(cut, image.bytes()), first);

    // At or above the largest deviation every pixel stops at the second level from the top;
    // below zero every pixel goes down to level 0.
    EXPECT_EQ(SelectScale(pyramid_.maxDeviation), outputs_.regionCounts[n - 2]);
    EXPECT_EQ(Copy(cut, image.bytes()), secondFromTop);
    EXPECT_EQ(SelectScale(-1.0f), outputs_.regionCounts[0]);
    EXPECT_EQ(Copy(cut, image.bytes()), level0);
}

TEST_F(SegmentationTest, SelectionsWithoutARetainedPyramidOrOutOfRangeDoNothing) {
    EXPECT_EQ(SelectScale(1.0f), -1);
    SelectLevel(0);  // nothing retained: must not touch freed or unset memory

    Image image(32, 24);
    testing::internal::CaptureStdout();
    ASSERT_EQ(PyramidSegmentation(&image.seg, &pyramidParams_, &outputs_, &pyramid_), 0);
    Captured();
    const int n = outputs_.levelCount;
    std::vector<std::vector<uint8_t>> before;
    for (int k = 0; k < n; ++k) {
        before.push_back(Copy(outputs_.images[k], image.bytes()));
        // A fill pattern instead of the rendered pixels: a redraw would otherwise produce the same
        // image and go unnoticed.
        std::memset(outputs_.images[k], 0x5a, image.bytes());
    }
    // The nearest values outside the valid range 0 to n - 1.
    SelectLevel(-1);
    SelectLevel(n);
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(Copy(outputs_.images[k], image.bytes()),
                  std::vector<uint8_t>(image.bytes(), 0x5a))
            << "level " << k << " was re-rendered";
    }
    FreeSegmentation();
    EXPECT_EQ(SelectScale(1.0f), -1);
    SelectLevel(0);
}

// Regions numbered 1..R in the order of their first pixel.
std::vector<uint32_t> FirstPixelNumbers(const std::vector<int32_t>& ids) {
    // Ids 7, 3, 7, 9 become 1, 2, 1, 3. The candidate number, size + 1, is computed before emplace
    // inserts anything, and emplace keeps the existing entry when the id is already known, so a
    // repeated id returns its first number and uses up none.
    std::map<int32_t, uint32_t> numbers;
    std::vector<uint32_t> labels;
    for (int32_t id : ids)
        labels.push_back(
            numbers.emplace(id, static_cast<uint32_t>(numbers.size() + 1)).first->second);
    return labels;
}

TEST_F(SegmentationTest, SelectedLabelsNumberTheShownRegionsByFirstPixel) {
    Image image(48, 40);
    const size_t pixels = 48 * 40;
    std::vector<uint32_t> labels(pixels);
    EXPECT_EQ(SelectedLabels(0, labels.data()), -1);  // nothing retained
    // The same checks on both bases: a pyramid built from single pixels, then one built from
    // watershed basins, where a label has to pass from pixel to basin to region.
    for (bool basins : {false, true}) {
        SCOPED_TRACE(basins ? "basins" : "pixels");
        FreeSegmentation();
        testing::internal::CaptureStdout();
        ASSERT_EQ(basins
                      ? WatershedPyramidSegmentation(&image.seg, &watershedParams_, &pyramidParams_,
                                                     &result_, &outputs_, &pyramid_)
                      : PyramidSegmentation(&image.seg, &pyramidParams_, &outputs_, &pyramid_),
                  0);
        Captured();
        const int n = outputs_.levelCount;
        EXPECT_EQ(SelectedLabels(-1, labels.data()), -1);
        EXPECT_EQ(SelectedLabels(n, labels.data()), -1);
        std::vector<int32_t> map(pixels);
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(SelectedLabels(k, labels.data()), outputs_.regionCounts[k]) << k;
            // The level map gives an independent partition with its own ids. Renumbering it by
            // first pixel makes the two comparable entry by entry.
            ASSERT_EQ(ComputeLevelMap(&pyramid_, k, map.data()), 0);
            EXPECT_EQ(labels, FirstPixelNumbers(map)) << k;
        }
        // After a cut the last level's labels are the cut's regions, the others unchanged.
        const int regions = SelectScale(pyramid_.maxDeviation / 3);
        ASSERT_GT(regions, 0);
        EXPECT_EQ(SelectedLabels(n - 1, labels.data()), regions);
        // Labels start at 1, so the largest equals the number of regions the cut reported.
        EXPECT_EQ(*std::max_element(labels.begin(), labels.end()), static_cast<uint32_t>(regions));
        // Level n - 2 is asked for after the cut to show that only the last level's labels follow
        // it.
        ASSERT_EQ(SelectedLabels(n - 2, labels.data()), outputs_.regionCounts[n - 2]);
        ASSERT_EQ(ComputeLevelMap(&pyramid_, n - 2, map.data()), 0);
        EXPECT_EQ(labels, FirstPixelNumbers(map));
    }
    FreeSegmentation();
    EXPECT_EQ(SelectedLabels(0, labels.data()), -1);
}

// Each region of a cut is a whole region of the level it is said to come from; a level's
// regions all come from that level.
TEST_F(SegmentationTest, SelectedLabelLevelsNameTheLevelEachShownRegionIsTakenFrom) {
    Image image(64, 48);
    const size_t pixels = 64 * 48;
    for (bool basins : {false, true}) {
        SCOPED_TRACE(basins ? "basins" : "pixels");
        FreeSegmentation();
        testing::internal::CaptureStdout();
        ASSERT_EQ(basins
                      ? WatershedPyramidSegmentation(&image.seg, &watershedParams_, &pyramidParams_,
                                                     &result_, &outputs_, &pyramid_)
                      : PyramidSegmentation(&image.seg, &pyramidParams_, &outputs_, &pyramid_),
                  0);
        Captured();
        const int n = outputs_.levelCount;
        std::vector<uint32_t> labels(pixels);
        std::vector<uint32_t> plain(pixels);
        std::vector<int32_t> map(pixels);
        const int k = n / 2;
        // Indexed by label, and labels start at 1, so there is one entry more than there are
        // regions and the comparisons skip entry 0. The filler -7 is no level number, so an entry
        // left unwritten shows up.
        std::vector<int32_t> levels(outputs_.regionCounts[k] + 1, -7);
        ASSERT_EQ(SelectedLabelLevels(k, labels.data(), levels.data(), levels.size()),
                  outputs_.regionCounts[k]);
        ASSERT_EQ(SelectedLabels(k, plain.data()), outputs_.regionCounts[k]);
        EXPECT_EQ(labels, plain);
        EXPECT_EQ(std::vector<int32_t>(levels.begin() + 1, levels.end()),
                  std::vector<int32_t>(levels.size() - 1, k));

        const int regions = SelectScale(pyramid_.maxDeviation / 3);
        ASSERT_GT(regions, 0);
        levels.assign(regions + 1, -7);
        ASSERT_EQ(SelectedLabelLevels(n - 1, labels.data(), levels.data(), levels.size()), regions);
        ASSERT_EQ(SelectedLabels(n - 1, plain.data()), regions);
        EXPECT_EQ(labels, plain);
        std::set<int32_t> seen(levels.begin() + 1, levels.end());
        EXPECT_GT(seen.size(), 1u);  // the cut draws on several levels
        for (int32_t j : seen) {
            ASSERT_GE(j, 0);
            // A cut takes its regions from levels 0 to n - 2; the last level itself is never a
            // source.
            ASSERT_LT(j, n - 1);
            ASSERT_EQ(ComputeLevelMap(&pyramid_, j, map.data()), 0);
            // Region r of the cut, taken from level j, is one level-j region, all of it.
            std::map<uint32_t, int32_t> vertexOf;
            std::map<int32_t, size_t> cutPixels, levelPixels;
            for (size_t p = 0; p < pixels; ++p) {
                // Counted before the filter, so this is the full size of each level-j region,
                // while cutPixels counts only the pixels the cut took from level j. If a region of
                // 30 pixels had 20 taken from level j and 10 from another level, 20 against 30
                // would fail below.
                ++levelPixels[map[p]];
                if (levels[labels[p]] != j) continue;
                // The first pixel of a cut region fixes its level-j vertex; emplace leaves that
                // entry alone for later pixels, which must then map to the same vertex.
                const auto [it, added] = vertexOf.emplace(labels[p], map[p]);
                EXPECT_EQ(it->second, map[p]) << "region " << labels[p] << " spans vertices";
                ++cutPixels[map[p]];
            }
            for (const auto& [vertex, count] : cutPixels)
                EXPECT_EQ(count, levelPixels[vertex]) << "level " << j << " vertex " << vertex;
        }
        // A short capacity fills what fits and still numbers every region.
        levels.assign(2, -7);
        EXPECT_EQ(SelectedLabelLevels(n - 1, labels.data(), levels.data(), levels.size()), regions);
        EXPECT_EQ(labels, plain);
        EXPECT_GE(levels[1], 0);
    }
    FreeSegmentation();
}

TEST_F(SegmentationTest, ImagesWithoutPixelsOrInconsistentSizesFailAndRetainNothing) {
    // Samples for 12 pixels of 3 channels, matching the 4 x 3 size used below, so each 4 x 3 case
    // is wrong in one respect only.
    std::vector<uint8_t> rgb(12 * 3, 100);
    const SegImage bad[] = {
        {rgb.data(), 3, 0, 12, 0},  // no columns
        {rgb.data(), 3, 4, 3, 11},  // pixel count differs from width x height
        {nullptr, 3, 4, 3, 12},     // no samples
        {rgb.data(), 0, 4, 3, 12},  // no channels
    };
    testing::internal::CaptureStdout();
    for (SegImage image : bad) {
        EXPECT_EQ(WatershedSegmentation(&image, &watershedParams_, &result_), -1);
        EXPECT_EQ(PyramidSegmentation(&image, &pyramidParams_, &outputs_, &pyramid_), -1);
        EXPECT_EQ(WatershedPyramidSegmentation(&image, &watershedParams_, &pyramidParams_, &result_,
                                               &outputs_, &pyramid_),
                  -1);
    }
    // Covers all twelve failed calls at once: a rejected image must not print a count.
    EXPECT_EQ(Captured(), "");
    EXPECT_FALSE(WatershedRetained());
    EXPECT_FALSE(PyramidRetained());
}

TEST_F(SegmentationTest, PhotographSizedImageGivesPlausibleCountsForAllThreeCommands) {
    Image image(640, 480);
    testing::internal::CaptureStdout();
    ASSERT_EQ(WatershedSegmentation(&image.seg, &watershedParams_, &result_), 0);
    // Kept in a local because the combined run below overwrites result_, and the two counts are
    // compared afterwards.
    const int basins = result_.basinCount;
    FreeSegmentation();

    ASSERT_EQ(PyramidSegmentation(&image.seg, &pyramidParams_, &outputs_, &pyramid_), 0);
    const int pixelLevels = outputs_.levelCount;
    const int pixelRegions = outputs_.regionCounts[pixelLevels - 1];
    // Going up, regions can only merge or stay as they are, so a count may repeat but must not
    // grow.
    for (int k = 1; k < pixelLevels; ++k) {
        EXPECT_LE(outputs_.regionCounts[k], outputs_.regionCounts[k - 1]) << "level " << k;
    }
    EXPECT_EQ(outputs_.regionCounts[0], 640 * 480);
    FreeSegmentation();

    ASSERT_EQ(WatershedPyramidSegmentation(&image.seg, &watershedParams_, &pyramidParams_, &result_,
                                           &outputs_, &pyramid_),
              0);
    Captured();
    const int levels = outputs_.levelCount;
    const int regions = outputs_.regionCounts[levels - 1];
    EXPECT_EQ(result_.basinCount, basins);  // the same watershed under both commands
    EXPECT_EQ(outputs_.regionCounts[0], basins);
    for (int k = 1; k < levels; ++k) {
        EXPECT_LE(outputs_.regionCounts[k], outputs_.regionCounts[k - 1]) << "level " << k;
    }
    // A picture with a handful of objects: many basins, far fewer regions at the top.
    EXPECT_GT(basins, 100);
    // Loose bounds rather than exact counts. The pixel pyramid must end below 3072 regions, one
    // hundredth of its 307200 pixels, and the combined one below a quarter of the basins, yet both
    // must keep at least two regions, so merging everything into one fails as well.
    EXPECT_GT(basins, regions);
    EXPECT_LT(regions, basins / 4);
    EXPECT_LT(pixelRegions, 640 * 480 / 100);
    EXPECT_GE(regions, 2);
    EXPECT_GE(pixelRegions, 2);
}

}  // namespace
