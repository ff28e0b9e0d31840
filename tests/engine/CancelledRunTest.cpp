// Runs cancelled at each point where they report progress: the entry points say so with
// kRunCancelled, leave no result in the caller's records and nothing allocated (the sanitizer
// build's leak check), and leave a result retained earlier as it was. A run whose control is
// never cancelled gives exactly what a run without one gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ConsoleLines.h"
#include "OwnedSegmentation.h"
#include "RunControl.h"
#include "Segmentation.h"
#include "StandardParams.h"
#include "support/PhotoLikeImage.h"

namespace {

enum class Method { Watershed, Pyramid, WatershedPyramid };

// A report the run made: its stage, level and region count.
struct Report {
    RunStage stage;
    int32_t level;
    int32_t regions;
    bool operator==(const Report& o) const {
        return stage == o.stage && level == o.level && regions == o.regions;
    }
};

// Records every report and requests the cancel at report number cancelAt (none when < 0).
struct Recorder {
    std::vector<Report> reports;
    int cancelAt = -1;

    static void OnProgress(RunControl* control, void* context) {
        auto* self = static_cast<Recorder*>(context);
        self->reports.push_back({static_cast<RunStage>(control->stage.load()),
                                 control->level.load(), control->regions.load()});
        if (static_cast<int>(self->reports.size()) - 1 == self->cancelAt)
            control->cancelRequested = true;
    }
};

void AppendLine(void* context, const char* line) {
    static_cast<std::string*>(context)->append(line);
}

// One caller-owned run and its records, released however the test ends; its console lines
// go to `console` when given.
struct OwnedRun {
    WatershedResult basins{};
    LevelOutputs outputs{};
    Pyramid pyramid{};
    int status = 0;

    OwnedRun(Method method, PhotoLikeSegImage* image, RunControl* control,
             std::string* console = nullptr) {
        const WatershedParams wp = StandardWatershedParams();
        const PyramidParams pp = StandardPyramidParams(20);
        ScopedConsoleSink quiet(console ? &AppendLine : nullptr, console);
        switch (method) {
            case Method::Watershed:
                status = OwnedWatershedSegmentation(&image->seg, &wp, &basins, control);
                break;
            case Method::Pyramid:
                status = OwnedPyramidSegmentation(&image->seg, &pp, &outputs, &pyramid, control);
                break;
            case Method::WatershedPyramid:
                status = OwnedWatershedPyramidSegmentation(&image->seg, &wp, &pp, &basins, &outputs,
                                                           &pyramid, control);
                break;
        }
    }
    ~OwnedRun() {
        ReleaseOwnedPyramid(&pyramid, &outputs);
        ReleaseOwnedWatershed(&basins);
    }
    // The final image of the run.
    std::vector<uint8_t> Image(size_t bytes) const {
        const uint8_t* data =
            outputs.levelCount > 0 ? outputs.images[outputs.levelCount - 1] : basins.image;
        return data ? std::vector<uint8_t>(data, data + bytes) : std::vector<uint8_t>{};
    }
};

class CancelledRunTest : public testing::TestWithParam<Method> {};

TEST_P(CancelledRunTest, ReportsInOrderAndChangesNothingWhenNotCancelled) {
    PhotoLikeSegImage image(96, 64);
    OwnedRun plain(GetParam(), &image, nullptr);
    ASSERT_EQ(plain.status, 0);

    Recorder recorder;
    RunControl control;
    control.onProgress = &Recorder::OnProgress;
    control.context = &recorder;
    OwnedRun followed(GetParam(), &image, &control);
    ASSERT_EQ(followed.status, 0);
    EXPECT_EQ(followed.Image(image.bytes()), plain.Image(image.bytes()));
    EXPECT_EQ(followed.basins.basinCount, plain.basins.basinCount);
    ASSERT_EQ(followed.outputs.levelCount, plain.outputs.levelCount);
    for (int k = 0; k < plain.outputs.levelCount; ++k)
        EXPECT_EQ(followed.outputs.regionCounts[k], plain.outputs.regionCounts[k]) << k;

    // The watershed first, then the base, every level built over with its region count, and
    // the rendering of the last.
    std::vector<Report> expected;
    if (GetParam() != Method::Pyramid) expected.push_back({RunStage::Watershed, 0, 0});
    if (GetParam() != Method::Watershed) {
        expected.push_back({RunStage::PyramidBase, 0, 0});
        const int n = plain.outputs.levelCount;
        for (int k = 0; k < n; ++k)
            expected.push_back({RunStage::PyramidLevel, k, plain.outputs.regionCounts[k]});
        expected.push_back({RunStage::Rendering, n - 1, plain.outputs.regionCounts[n - 1]});
    }
    EXPECT_EQ(recorder.reports, expected);
}

TEST_P(CancelledRunTest, CancelAtEveryReportFreesEverything) {
    PhotoLikeSegImage image(96, 64);
    Recorder all;
    RunControl counting;
    counting.onProgress = &Recorder::OnProgress;
    counting.context = &all;
    { OwnedRun full(GetParam(), &image, &counting); }
    ASSERT_GE(all.reports.size(), 1u);

    for (size_t at = 0; at < all.reports.size(); ++at) {
        Recorder recorder;
        recorder.cancelAt = static_cast<int>(at);
        RunControl control;
        control.onProgress = &Recorder::OnProgress;
        control.context = &recorder;
        OwnedRun run(GetParam(), &image, &control);
        EXPECT_EQ(run.status, kRunCancelled) << "cancelled at report " << at;
        // Nothing more is reported once the cancel is seen.
        EXPECT_EQ(recorder.reports.size(), at + 1);
        EXPECT_EQ(run.basins.image, nullptr);
        EXPECT_EQ(run.basins.labels, nullptr);
        EXPECT_EQ(run.pyramid.image, nullptr);
        EXPECT_EQ(run.outputs.levelCount, 0);
    }
}

// The looks a run has made at the cancel request at each report, counted down from `start`.
struct LookCounter {
    static constexpr int64_t kUnreached = int64_t{1} << 40;
    int64_t start;
    std::vector<int64_t> looksAtReport;

    static void OnProgress(RunControl* control, void* context) {
        auto* self = static_cast<LookCounter*>(context);
        self->looksAtReport.push_back(self->start - control->cancelAtLook.load());
    }
};

// Cancels at every look the base and the first level make (the stretch between two reports
// that lasts longest on a large image) and at a spread of later ones: each run says it was
// cancelled, reports nothing more, prints nothing (no step takes a stopped walk for a
// shortage or a fault) and keeps nothing.
TEST_P(CancelledRunTest, CancelAtEveryLookInsideTheFirstLevel) {
    if (GetParam() == Method::Watershed) GTEST_SKIP() << "no pyramid";
    // Large enough for two threads on every step of the first level.
    PhotoLikeSegImage image(120, 80, 5);
    LookCounter counter{LookCounter::kUnreached, {}};
    RunControl counting;
    counting.cancelAtLook = LookCounter::kUnreached;
    counting.onProgress = &LookCounter::OnProgress;
    counting.context = &counter;
    int64_t total = 0;
    {
        OwnedRun full(GetParam(), &image, &counting);
        ASSERT_EQ(full.status, 0);
        total = LookCounter::kUnreached - counting.cancelAtLook.load();
    }
    // Reports: the watershed's (with the basins), the base, level 0, level 1.
    const size_t level1 = GetParam() == Method::Pyramid ? 2 : 3;
    ASSERT_GT(counter.looksAtReport.size(), level1);
    const int64_t firstLevelEnd = counter.looksAtReport[level1];
    const int64_t baseStart = counter.looksAtReport[level1 - 2];
    // Each step of the base and the first level looks on each part of its walks.
    EXPECT_GE(firstLevelEnd - baseStart, 12);

    std::vector<int64_t> looks;
    for (int64_t k = baseStart + 1; k <= firstLevelEnd; ++k) looks.push_back(k);
    for (int64_t k = firstLevelEnd + 1; k <= total; k += 7) looks.push_back(k);
    for (int64_t k : looks) {
        LookCounter reports{k, {}};
        RunControl control;
        control.cancelAtLook = k;
        control.onProgress = &LookCounter::OnProgress;
        control.context = &reports;
        std::string console;
        OwnedRun run(GetParam(), &image, &control, &console);
        EXPECT_EQ(run.status, kRunCancelled) << "look " << k;
        EXPECT_TRUE(control.cancelRequested.load()) << "look " << k;
        // No report comes after the look that stopped the run.
        ASSERT_FALSE(reports.looksAtReport.empty());
        EXPECT_LT(reports.looksAtReport.back(), k) << "look " << k;
        EXPECT_EQ(console, "") << "look " << k;
        EXPECT_EQ(run.basins.image, nullptr);
        EXPECT_EQ(run.basins.labels, nullptr);
        EXPECT_EQ(run.pyramid.image, nullptr);
        EXPECT_EQ(run.outputs.levelCount, 0);
    }
}

// A cancel requested before the run starts stops it at its first look.
TEST_P(CancelledRunTest, CancelledBeforeTheStart) {
    PhotoLikeSegImage image(40, 30);
    RunControl control;
    control.cancelRequested = true;
    OwnedRun run(GetParam(), &image, &control);
    EXPECT_EQ(run.status, kRunCancelled);
}

// The retained entry points keep the earlier result when the new run is cancelled, and keep
// a new one from a completed run with a control record as they would without it.
TEST_P(CancelledRunTest, RetainedResultSurvivesACancelledRun) {
    PhotoLikeSegImage first(64, 48, 3);
    PhotoLikeSegImage second(80, 60, 11);
    const WatershedParams wp = StandardWatershedParams();
    const PyramidParams pp = StandardPyramidParams(20);
    WatershedResult basins{};
    LevelOutputs outputs{};
    Pyramid pyramid{};
    ScopedConsoleSink quiet(nullptr, nullptr);
    FreeSegmentation();
    ASSERT_EQ(WatershedPyramidSegmentation(&first.seg, &wp, &pp, &basins, &outputs, &pyramid), 0);
    const int levels = outputs.levelCount;
    std::vector<uint32_t> labels(first.pixels());
    const int regions = SelectedLabels(levels - 2, labels.data());
    ASSERT_GT(regions, 0);

    Recorder recorder;
    recorder.cancelAt = GetParam() == Method::Watershed ? 0 : 2;
    RunControl control;
    control.onProgress = &Recorder::OnProgress;
    control.context = &recorder;
    WatershedResult newBasins{};
    LevelOutputs newOutputs{};
    Pyramid newPyramid{};
    int status = 0;
    switch (GetParam()) {
        case Method::Watershed:
            status = WatershedSegmentation(&second.seg, &wp, &newBasins, &control);
            break;
        case Method::Pyramid:
            status = PyramidSegmentation(&second.seg, &pp, &newOutputs, &newPyramid, &control);
            break;
        case Method::WatershedPyramid:
            status = WatershedPyramidSegmentation(&second.seg, &wp, &pp, &newBasins, &newOutputs,
                                                  &newPyramid, &control);
            break;
    }
    EXPECT_EQ(status, kRunCancelled);
    EXPECT_TRUE(WatershedRetained());
    EXPECT_TRUE(PyramidRetained());
    std::vector<uint32_t> again(first.pixels());
    EXPECT_EQ(SelectedLabels(levels - 2, again.data()), regions);
    EXPECT_EQ(again, labels);
    FreeSegmentation();
}

INSTANTIATE_TEST_SUITE_P(Methods, CancelledRunTest,
                         testing::Values(Method::Watershed, Method::Pyramid,
                                         Method::WatershedPyramid),
                         [](const testing::TestParamInfo<Method>& info) {
                             switch (info.param) {
                                 case Method::Watershed: return std::string("Watershed");
                                 case Method::Pyramid: return std::string("Pyramid");
                                 default: return std::string("WatershedPyramid");
                             }
                         });

// Results of caller-owned runs kept as the retained ones serve the re-rendering calls as a
// retained run's would.
TEST(RetainOwnedResultsTest, ServesSelectionsAsARetainedRun) {
    PhotoLikeSegImage image(72, 54);
    const WatershedParams wp = StandardWatershedParams();
    const PyramidParams pp = StandardPyramidParams(20);
    ScopedConsoleSink quiet(nullptr, nullptr);

    FreeSegmentation();
    WatershedResult rb{};
    LevelOutputs ro{};
    Pyramid rp{};
    ASSERT_EQ(WatershedPyramidSegmentation(&image.seg, &wp, &pp, &rb, &ro, &rp), 0);
    const int levels = ro.levelCount;
    std::vector<int> cutRegions;
    std::vector<std::vector<uint8_t>> shown;
    for (float scale : {0.0f, 3.0f, 9.0f}) {
        cutRegions.push_back(SelectScale(scale));
        shown.emplace_back(ro.images[levels - 1], ro.images[levels - 1] + image.bytes());
    }
    FreeSegmentation();

    WatershedResult ob{};
    LevelOutputs oo{};
    Pyramid op{};
    ASSERT_EQ(OwnedWatershedPyramidSegmentation(&image.seg, &wp, &pp, &ob, &oo, &op), 0);
    RetainOwnedResults(&ob, &oo, &op);
    EXPECT_TRUE(WatershedRetained());
    EXPECT_TRUE(PyramidRetained());
    ASSERT_EQ(oo.levelCount, levels);
    size_t i = 0;
    for (float scale : {0.0f, 3.0f, 9.0f}) {
        EXPECT_EQ(SelectScale(scale), cutRegions[i]) << scale;
        EXPECT_EQ(
            std::vector<uint8_t>(oo.images[levels - 1], oo.images[levels - 1] + image.bytes()),
            shown[i])
            << scale;
        ++i;
    }
    FreeSegmentation();  // releases the owned run's buffers too
}

}  // namespace
