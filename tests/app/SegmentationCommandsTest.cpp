// The three segmentation commands, Reload segmentation, the level and scale sliders and the
// close handler, run through the main window: what the canvas shows, what the status bar and
// the console say, and what the engine retains afterwards.
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "EngineCalls.h"
#include "MemoryEstimate.h"
#include "MyCanvas.h"
#include "Segmentation.h"
#include "ShellTestSupport.h"

namespace {

class SegmentationCommandsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        FreeSegmentation();
    }
    void TearDown() override {
        EngineCalls::watershed = nullptr;
        EngineCalls::pyramid = nullptr;
        EngineCalls::watershedPyramid = nullptr;
        ShellTest::TearDown();
        FreeSegmentation();
    }

    // A window with the image opened.
    MyCanvas* OpenInNewFrame(const wxImage& image) {
        NewFrame();
        EXPECT_TRUE(m_frame->OpenImageFile(WriteImage("picture.png", image)));
        return m_frame->GetCanvas();
    }

    // Runs a command and returns what it printed on the standard output.
    std::string CommandOutput(int id) {
        testing::internal::CaptureStdout();
        Command(id);
        return testing::internal::GetCapturedStdout();
    }

    // Moves a slider as the user does: the toolkit sets the value, then sends the event.
    void MoveSlider(wxSlider* slider, int value) {
        slider->SetValue(value);
        wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
        event.SetEventObject(slider);
        event.SetInt(value);
        slider->HandleWindowEvent(event);
        Settle();
    }

    wxString Field(int field) const { return m_frame->GetStatusBar()->GetStatusText(field); }
    bool ReloadSegmentationEnabled() const {
        return m_frame->GetFileMenu()->IsEnabled(ID_RELOAD_SEGMENTATION);
    }
    bool SlidersEnabled() const {
        return m_frame->GetScaleSlider()->IsEnabled() && m_frame->GetLevelSlider()->IsEnabled();
    }
    bool SlidersDisabled() const {
        return !m_frame->GetScaleSlider()->IsEnabled() && !m_frame->GetLevelSlider()->IsEnabled();
    }
    std::vector<unsigned char> Shown() const {
        const MyCanvas* canvas = m_frame->GetCanvas();
        return Samples(canvas->GetDisplay(), canvas->GetImageWidth(), canvas->GetImageHeight());
    }
};

// The time field: three decimals of the canvas's duration.
void ExpectTimeField(const wxString& text, double seconds) {
    // A number with exactly three decimals, then the unit.
    const std::string s = text.ToStdString();
    double value = -1.0;
    int length = 0;
    ASSERT_EQ(std::sscanf(s.c_str(), "%lf%n", &value, &length), 1) << s;
    EXPECT_GE(value, 0.0);
    EXPECT_EQ(s.substr(static_cast<size_t>(length)), " sec.") << s;
    EXPECT_TRUE(length >= 5 && s[static_cast<size_t>(length) - 4] == '.') << s;
    EXPECT_EQ(text, wxString::Format("%2.3f sec.", seconds));
}

int RoundedScale(float maxDeviation) {
    return static_cast<int>(std::floor(static_cast<double>(maxDeviation) + 0.5));
}

TEST_F(SegmentationCommandsTest, WatershedPyramidShowsTheLastLevelWithItsCountsAndSetsTheSliders) {
    const wxImage image = PhotoImage(96, 64);
    MyCanvas* canvas = OpenInNewFrame(image);
    m_frame->GetThresholdSpin()->SetValue(12);
    const EngineReference ref = EngineReference::WatershedPyramid(image, 12);
    const int n = ref.levels;
    ASSERT_GE(n, 3);

    const std::string out = CommandOutput(ID_WATERSHED_PYRAMID);

    EXPECT_EQ(out, "");  // neither the shell nor this entry point prints on success
    EXPECT_EQ(Shown(), ref.levelImages[n - 1]);
    EXPECT_EQ(Samples(canvas->GetResult(), 96, 64), ref.levelImages[n - 1]);
    EXPECT_NE(Shown(), Samples(image));
    ExpectTimeField(Field(2), canvas->GetSeconds());
    EXPECT_EQ(Field(3), wxString::Format("levels: %d", n));
    EXPECT_EQ(Field(4), wxString::Format("regions: %d", ref.regionCounts[n - 1]));
    EXPECT_EQ(Field(1), "96 x 64");

    const wxSlider* level = m_frame->GetLevelSlider();
    EXPECT_EQ(level->GetMin(), 0);
    EXPECT_EQ(level->GetMax(), n - 2);
    EXPECT_EQ(level->GetValue(), n - 2);
    const wxSlider* scale = m_frame->GetScaleSlider();
    const int top = RoundedScale(ref.maxDeviation);
    EXPECT_GT(top, 0);
    EXPECT_EQ(scale->GetMin(), 0);
    EXPECT_EQ(scale->GetMax(), top);
    EXPECT_EQ(scale->GetValue(), top);
    EXPECT_TRUE(SlidersEnabled());
    EXPECT_TRUE(ReloadSegmentationEnabled());
    EXPECT_TRUE(WatershedRetained());
    EXPECT_TRUE(PyramidRetained());
}

TEST_F(SegmentationCommandsTest, SlidersShowLevelsAndScaleCutsAndReloadBringsTheRunBack) {
    const wxImage image = PhotoImage(80, 60);
    MyCanvas* canvas = OpenInNewFrame(image);
    const EngineReference probe = EngineReference::WatershedPyramid(image, 20);
    const int top = RoundedScale(probe.maxDeviation);
    const std::vector<float> scales = {0.0f, static_cast<float>(top / 2), static_cast<float>(top)};
    const EngineReference ref = EngineReference::WatershedPyramid(image, 20, scales);
    const int n = ref.levels;
    ASSERT_GE(n, 3);
    Command(ID_WATERSHED_PYRAMID);
    const wxString time = Field(2);
    wxSlider* level = m_frame->GetLevelSlider();
    wxSlider* scale = m_frame->GetScaleSlider();

    for (int k : {0, 1, n - 2}) {
        SCOPED_TRACE(k);
        MoveSlider(level, k);
        EXPECT_EQ(Shown(), ref.levelImages[k]);
        EXPECT_EQ(Field(3), wxString::Format("level: %d", k));
        EXPECT_EQ(Field(4), wxString::Format("regions: %d", ref.regionCounts[k]));
        EXPECT_EQ(Field(2), time);
        EXPECT_EQ(level->GetToolTipText(), wxString::Format("%d", k));
    }
    // Level 0 of a watershed + pyramid run holds one region per basin.
    EXPECT_EQ(ref.regionCounts[0], ref.basins);

    for (size_t i = 0; i < scales.size(); ++i) {
        const int v = static_cast<int>(scales[i]);
        SCOPED_TRACE(v);
        MoveSlider(scale, v);
        EXPECT_EQ(Shown(), ref.cuts[i].image);
        EXPECT_EQ(Field(3), wxString::Format("scale: %d", v));
        EXPECT_EQ(Field(4), wxString::Format("regions: %d", ref.cuts[i].regions));
        EXPECT_EQ(Field(2), time);
        EXPECT_EQ(scale->GetToolTipText(), wxString::Format("%d", v));
    }
    // Scale 0 keeps every pixel in its level-0 region; the top scale is coarser.
    EXPECT_EQ(ref.cuts[0].regions, ref.regionCounts[0]);
    EXPECT_LT(ref.cuts[2].regions, ref.cuts[0].regions);

    // The run's final image comes back, although the cuts overwrote it in the engine, with
    // the run's time, level count and the region count of that image, not the count of the
    // last selection (here the finest cut, as the last two levels may have equal counts).
    MoveSlider(scale, 0);
    ASSERT_EQ(Field(4), wxString::Format("regions: %d", ref.cuts[0].regions));
    ASSERT_NE(ref.cuts[0].regions, ref.regionCounts[n - 1]);
    Command(ID_RELOAD_SEGMENTATION);
    EXPECT_EQ(Shown(), ref.levelImages[n - 1]);
    EXPECT_EQ(Field(2), time);
    EXPECT_EQ(Field(3), wxString::Format("levels: %d", n));
    EXPECT_EQ(Field(4), wxString::Format("regions: %d", ref.regionCounts[n - 1]));
    EXPECT_EQ(canvas->GetLevels(), n);
    EXPECT_EQ(canvas->GetRegions(), ref.regionCounts[n - 1]);
}

TEST_F(SegmentationCommandsTest, SaveAsWritesTheLevelOrCutOnDisplay) {
    const wxImage image = PhotoImage(64, 48);
    OpenInNewFrame(image);
    const EngineReference ref = EngineReference::WatershedPyramid(image, 20, {2.0f});
    Command(ID_WATERSHED_PYRAMID);

    const struct {
        wxSlider* slider;
        int value;
        const std::vector<unsigned char>* expected;
    } shown[] = {{m_frame->GetLevelSlider(), 1, &ref.levelImages[1]},
                 {m_frame->GetScaleSlider(), 2, &ref.cuts[0].image}};
    for (const auto& s : shown) {
        MoveSlider(s.slider, s.value);
        const wxString path =
            TempPath(wxString::Format("shown-%d.png", s.slider->GetId()).ToStdString());
        m_answers.push_back(path);
        Command(ID_SAVE_IMAGE);
        wxImage back;
        ASSERT_TRUE(back.LoadFile(path, wxBITMAP_TYPE_PNG));
        EXPECT_EQ(Samples(back), *s.expected) << s.slider->GetId();
        EXPECT_NE(Samples(back), ref.levelImages[ref.levels - 1]) << s.slider->GetId();
    }
}

TEST_F(SegmentationCommandsTest, PyramidOnlyPrintsCountHeightAndTimeAndShowsTheLastLevel) {
    const wxImage image = PhotoImage(72, 40);
    MyCanvas* canvas = OpenInNewFrame(image);
    const EngineReference ref = EngineReference::PyramidOnly(image, 20);
    const int n = ref.levels;
    const int regions = ref.regionCounts[n - 1];

    const std::string out = CommandOutput(ID_PYRAMID_ONLY);

    const std::string expected =
        "NBBASINS_IRREGULAR_PYRAMID = " + std::to_string(regions) +
        "\nnbBasins IR : " + std::to_string(regions) +
        "\npyramid height IR : " + std::to_string(n) + "\n" +
        wxString::Format("%2.3f seconds\n", canvas->GetSeconds()).ToStdString();
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ref.regionCounts[0], 72 * 40);  // the base is the pixels
    EXPECT_EQ(Shown(), ref.levelImages[n - 1]);
    ExpectTimeField(Field(2), canvas->GetSeconds());
    EXPECT_EQ(Field(3), wxString::Format("levels: %d", n));
    EXPECT_EQ(Field(4), wxString::Format("regions: %d", regions));
    EXPECT_EQ(m_frame->GetLevelSlider()->GetMax(), n - 2);
    EXPECT_EQ(m_frame->GetLevelSlider()->GetValue(), n - 2);
    EXPECT_EQ(m_frame->GetScaleSlider()->GetMax(), RoundedScale(ref.maxDeviation));
    EXPECT_TRUE(SlidersEnabled());
    EXPECT_TRUE(ReloadSegmentationEnabled());
    EXPECT_TRUE(PyramidRetained());
    EXPECT_FALSE(WatershedRetained());
}

TEST_F(SegmentationCommandsTest, WatershedOnlyShowsTheBasinsWithNoLevelsAndLeavesTheSlidersOff) {
    const wxImage image = PhotoImage(72, 40);
    MyCanvas* canvas = OpenInNewFrame(image);
    const EngineReference ref = EngineReference::WatershedOnly(image);
    // A pyramid run first: Watershed only releases that pyramid, so the sliders go off.
    Command(ID_WATERSHED_PYRAMID);
    ASSERT_TRUE(SlidersEnabled());

    const std::string out = CommandOutput(ID_WATERSHED_ONLY);

    const std::string basins = std::to_string(ref.basins);
    EXPECT_EQ(out, "NBBASINS_WATERSHED = " + basins + "\nnbBasins : " + basins + "\n" +
                       wxString::Format("%2.3f seconds\n", canvas->GetSeconds()).ToStdString());
    EXPECT_EQ(Shown(), ref.watershedImage);
    EXPECT_EQ(Samples(canvas->GetResult(), 72, 40), ref.watershedImage);
    ExpectTimeField(Field(2), canvas->GetSeconds());
    EXPECT_EQ(Field(3), "levels: 0");
    EXPECT_EQ(Field(4), "regions: " + basins);
    EXPECT_TRUE(SlidersDisabled());
    EXPECT_TRUE(ReloadSegmentationEnabled());
    EXPECT_TRUE(WatershedRetained());
    EXPECT_FALSE(PyramidRetained());

    // Reload segmentation after Reload image.
    Command(ID_RELOAD_IMAGE);
    EXPECT_EQ(Shown(), Samples(image));
    EXPECT_EQ(Field(3), "");
    Command(ID_RELOAD_SEGMENTATION);
    EXPECT_EQ(Shown(), ref.watershedImage);
    EXPECT_EQ(Field(3), "levels: 0");
    EXPECT_EQ(Field(4), "regions: " + basins);
}

// A run the memory estimate says cannot fit is refused with one message box, before the
// opened image is shown again: the shown result and the engine's retained run stay as they
// were. The address-space limit is lowered in this process and lifted again.
TEST_F(SegmentationCommandsTest, RunWithoutEnoughMemoryIsRefusedAndChangesNothing) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
    const wxImage image = PhotoImage(300, 200);
    MyCanvas* canvas = OpenInNewFrame(image);
    Command(ID_WATERSHED_ONLY);
    ASSERT_TRUE(WatershedRetained());
    const std::vector<unsigned char> shown = Shown();
    const wxString field2 = Field(2);
    m_messages.clear();

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    const std::optional<uint64_t> before = AvailableMemoryBytes();
    ASSERT_TRUE(before.has_value());
    // Room for what the process has, not for the 64 MB the smallest run needs on top.
    long pages = 0;
    if (FILE* status = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(status, "%ld", &pages) != 1) pages = 0;
        std::fclose(status);
    }
    ASSERT_GT(pages, 0);
    const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{16} << 20);
    const rlimit lowered{cap, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
    Command(ID_PYRAMID_ONLY);
    setrlimit(RLIMIT_AS, &saved);

    ASSERT_EQ(m_messages.size(), 1u);
    const std::string text = m_messages[0].text.ToStdString();
    EXPECT_NE(text.find("not enough memory to segment "), std::string::npos) << text;
    EXPECT_NE(text.find("(300 x 200 pixels): it needs about "), std::string::npos) << text;
    EXPECT_NE(text.find(" are available"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(Shown(), shown);
    EXPECT_EQ(Field(2), field2);
    EXPECT_TRUE(WatershedRetained());
    EXPECT_TRUE(ReloadSegmentationEnabled());
    EXPECT_EQ(canvas->GetImageWidth(), 300);
}

TEST_F(SegmentationCommandsTest, FlatImageGivesAScaleSliderFromZeroToZero) {
    const wxImage image(30, 20);  // black everywhere
    OpenInNewFrame(image);
    const EngineReference ref = EngineReference::PyramidOnly(image, 20);
    ASSERT_LT(ref.maxDeviation, 0.5f);
    Command(ID_PYRAMID_ONLY);
    EXPECT_EQ(m_frame->GetScaleSlider()->GetMin(), 0);
    // The toolkit widens an empty range to 0..1 itself on GTK; the slider still sits at 0.
    EXPECT_LE(m_frame->GetScaleSlider()->GetMax(), 1);
    EXPECT_EQ(m_frame->GetScaleSlider()->GetValue(), 0);
    EXPECT_EQ(m_frame->GetLevelSlider()->GetMax(), ref.levels - 2);
}

TEST_F(SegmentationCommandsTest, OpeningAnotherImageTurnsOffTheSlidersAndReloadSegmentation) {
    OpenInNewFrame(PhotoImage(40, 30));
    Command(ID_WATERSHED_PYRAMID);
    ASSERT_TRUE(SlidersEnabled());
    ASSERT_TRUE(ReloadSegmentationEnabled());

    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("second.png", PhotoImage(50, 30))));
    EXPECT_TRUE(SlidersDisabled());
    EXPECT_FALSE(ReloadSegmentationEnabled());
    EXPECT_EQ(Field(2), "");
    EXPECT_EQ(Field(4), "");
}

// A pyramid that stopped at the level limit says so in the level count, and Reload
// segmentation shows it again the same way. The run is a stand-in of the engine's records:
// 149 levels, one image as the engine shares it between them.
TEST_F(SegmentationCommandsTest, LevelLimitShowsInTheLevelCount) {
    const wxImage image = PhotoImage(30, 20);
    MyCanvas* canvas = OpenInNewFrame(image);
    const size_t bytes = 30 * 20 * 3;
    EngineCalls::pyramid = [&](SegImage*, const PyramidParams*, LevelOutputs* outputs,
                               Pyramid* pyramid, RunControl*) {
        pyramid->image = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (pyramid->image == nullptr) return -1;
        outputs->levelCount = kMaxLevels - 1;
        for (int k = 0; k < outputs->levelCount; ++k) {
            outputs->images[k] = pyramid->image;
            outputs->regionCounts[k] = 600 - k;
        }
        return 0;
    };
    const std::string out = CommandOutput(ID_PYRAMID_ONLY);
    // The console lines stay as they are.
    EXPECT_EQ(out.rfind("nbBasins IR : 452\npyramid height IR : 149\n", 0), 0u) << out;
    EXPECT_EQ(Field(3), "levels: 149 (limit)");
    EXPECT_EQ(Field(4), "regions: 452");
    Command(ID_RELOAD_SEGMENTATION);
    EXPECT_EQ(Field(3), "levels: 149 (limit)");
    EXPECT_EQ(canvas->GetLevels(), 149);
}

// What the canvas hands to the engine: the records, filled when the command runs, with the
// opened image on display and the status emptied while the engine works.
class EngineRecordsTest : public SegmentationCommandsTest,
                          public testing::WithParamInterface<int> {};

TEST_P(EngineRecordsTest, CarryTheOpenedImageTheConstantsAndTheThreshold) {
    const int threshold = GetParam();
    const wxImage image = PatternImage(21, 13);
    MyCanvas* canvas = OpenInNewFrame(image);
    Command(ID_WATERSHED_ONLY);  // something else on display before the commands
    m_frame->GetThresholdSpin()->SetValue(threshold);

    int calls = 0;
    auto checkImage = [&](const SegImage* seg) {
        ++calls;
        // The previous run's results stay until this one has completed.
        EXPECT_TRUE(WatershedRetained() || PyramidRetained());
        EXPECT_EQ(seg->data, canvas->GetDisplay());
        EXPECT_EQ(Samples(seg->data, 21, 13), Samples(image));
        EXPECT_EQ(seg->channels, 3);
        EXPECT_EQ(seg->width, 21);
        EXPECT_EQ(seg->height, 13);
        EXPECT_EQ(seg->pixelCount, 21 * 13);
        for (int field = 2; field <= 4; ++field) EXPECT_EQ(Field(field), "") << field;
        EXPECT_TRUE(SlidersDisabled());
        EXPECT_FALSE(ReloadSegmentationEnabled());
    };
    auto checkWatershed = [](const WatershedParams* p) {
        EXPECT_EQ(p->gradientDivisorOffset, 1);
        EXPECT_EQ(p->smoothing, 2);
        EXPECT_EQ(p->stackChunkPercent, 5.0);
    };
    auto checkPyramid = [threshold](const PyramidParams* p) {
        EXPECT_EQ(p->reserved1, 0);
        EXPECT_EQ(p->reserved2, 0);
        EXPECT_EQ(p->colorThreshold, threshold);
        EXPECT_EQ(p->meanThreshold, threshold / 4.0f);  // exact: a quarter of a small integer
        EXPECT_EQ(p->minArea, 10);
        EXPECT_EQ(p->reserved6, 99);
    };
    EngineCalls::watershed = [&](const SegImage* seg, const WatershedParams* p, WatershedResult* r,
                                 RunControl* control) {
        checkImage(seg);
        checkWatershed(p);
        return OwnedWatershedSegmentation(seg, p, r, control);
    };
    EngineCalls::pyramid = [&](SegImage* seg, const PyramidParams* p, LevelOutputs* o, Pyramid* py,
                               RunControl* control) {
        checkImage(seg);
        checkPyramid(p);
        return OwnedPyramidSegmentation(seg, p, o, py, control);
    };
    EngineCalls::watershedPyramid = [&](SegImage* seg, const WatershedParams* wp,
                                        const PyramidParams* pp, WatershedResult* r,
                                        LevelOutputs* o, Pyramid* py, RunControl* control) {
        checkImage(seg);
        checkWatershed(wp);
        checkPyramid(pp);
        return OwnedWatershedPyramidSegmentation(seg, wp, pp, r, o, py, control);
    };

    for (int id : {ID_WATERSHED_PYRAMID, ID_PYRAMID_ONLY, ID_WATERSHED_ONLY}) {
        CommandOutput(id);
        EXPECT_TRUE(ReloadSegmentationEnabled()) << id;
    }
    EXPECT_EQ(calls, 3);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, EngineRecordsTest, testing::Values(0, 20, 37, 60));

// A run the engine fails: only the console says so; the opened image stays on display, the
// status stays empty and nothing is left for Reload segmentation or the sliders to reach.
class FailedRunTest : public SegmentationCommandsTest, public testing::WithParamInterface<int> {};

TEST_P(FailedRunTest, PrintsTheProblemAndLeavesTheOpenedImage) {
    const wxImage image = PhotoImage(48, 32);
    MyCanvas* canvas = OpenInNewFrame(image);
    Command(ID_WATERSHED_PYRAMID);
    ASSERT_TRUE(SlidersEnabled());
    const std::vector<unsigned char> result = Samples(canvas->GetResult(), 48, 32);
    const int levels = canvas->GetLevels();
    const int regions = canvas->GetRegions();
    const double seconds = canvas->GetSeconds();

    // Fails as the engine does when memory runs out: -1, nothing retained.
    EngineCalls::watershed = [](const SegImage*, const WatershedParams*, WatershedResult*,
                                RunControl*) { return -1; };
    EngineCalls::pyramid = [](SegImage*, const PyramidParams*, LevelOutputs*, Pyramid*,
                              RunControl*) { return -1; };
    EngineCalls::watershedPyramid = [](SegImage*, const WatershedParams*, const PyramidParams*,
                                       WatershedResult*, LevelOutputs*, Pyramid*,
                                       RunControl*) { return -1; };

    const std::string out = CommandOutput(GetParam());

    EXPECT_EQ(out, "Petit probl\xC3\xA8me\n");
    // The window says so too, not only the console.
    EXPECT_EQ(Field(0), "Segmentation failed: not enough memory");
    EXPECT_EQ(Shown(), Samples(image));
    for (int field = 2; field <= 4; ++field) EXPECT_EQ(Field(field), "") << field;
    EXPECT_FALSE(ReloadSegmentationEnabled());
    EXPECT_TRUE(SlidersDisabled());
    EXPECT_FALSE(WatershedRetained());
    EXPECT_FALSE(PyramidRetained());
    // The last successful run's outcome is kept.
    EXPECT_EQ(Samples(canvas->GetResult(), 48, 32), result);
    EXPECT_EQ(canvas->GetLevels(), levels);
    EXPECT_EQ(canvas->GetRegions(), regions);
    EXPECT_EQ(canvas->GetSeconds(), seconds);

    // A later run that succeeds makes everything usable again.
    EngineCalls::watershed = nullptr;
    EngineCalls::pyramid = nullptr;
    EngineCalls::watershedPyramid = nullptr;
    Command(ID_WATERSHED_PYRAMID);
    EXPECT_TRUE(SlidersEnabled());
    EXPECT_TRUE(ReloadSegmentationEnabled());
    EXPECT_EQ(Samples(canvas->GetResult(), 48, 32), result);
}

INSTANTIATE_TEST_SUITE_P(Commands, FailedRunTest,
                         testing::Values(ID_WATERSHED_PYRAMID, ID_PYRAMID_ONLY, ID_WATERSHED_ONLY),
                         [](const testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                                 case ID_WATERSHED_PYRAMID: return "WatershedPyramid";
                                 case ID_PYRAMID_ONLY: return "PyramidOnly";
                                 default: return "WatershedOnly";
                             }
                         });

// Closing by Exit or by the close box releases the engine's results and the canvas before the
// frame goes.
class CloseReleasesTest : public SegmentationCommandsTest,
                          public testing::WithParamInterface<bool> {};

TEST_P(CloseReleasesTest, EngineResultsAndCanvas) {
    OpenInNewFrame(PhotoImage(40, 30));
    Command(ID_WATERSHED_PYRAMID);
    ASSERT_TRUE(WatershedRetained());
    ASSERT_TRUE(PyramidRetained());
    bool canvasGone = false;
    bool canvasBeforeFrame = false;
    m_frame->GetCanvas()->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        canvasGone = true;
        event.Skip();
    });
    m_frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == m_frame) canvasBeforeFrame = canvasGone;
        event.Skip();
    });

    if (GetParam())
        Command(ID_EXIT);
    else
        m_frame->Close(false);
    EXPECT_FALSE(WatershedRetained());
    EXPECT_FALSE(PyramidRetained());
    EXPECT_TRUE(WaitFor([&] { return wxTopLevelWindows.Find(m_frame) == nullptr; }));
    EXPECT_TRUE(canvasBeforeFrame);
    m_frame = nullptr;
}

INSTANTIATE_TEST_SUITE_P(ByExitAndByCloseBox, CloseReleasesTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Exit" : "CloseBox";
                         });

TEST_F(SegmentationCommandsTest, ClosingWithNothingRetainedIsHarmless) {
    OpenInNewFrame(PhotoImage(20, 10));
    m_frame->Close(true);
    EXPECT_TRUE(WaitFor([&] { return wxTopLevelWindows.Find(m_frame) == nullptr; }));
    m_frame = nullptr;
    EXPECT_FALSE(PyramidRetained());
    FreeSegmentation();  // and once more in a row
    EXPECT_FALSE(WatershedRetained());
}

// A photograph-sized picture through all three commands: counts as a picture with a handful
// of objects gives them.
TEST_F(SegmentationCommandsTest, PhotographSizedImageGivesPlausibleCountsForAllThreeCommands) {
    NewFrame();
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("photo.png", PhotoImage(640, 480))));
    auto regionsField = [&] {
        long value = -1;
        EXPECT_TRUE(Field(4).AfterFirst(' ').ToLong(&value)) << Field(4);
        return static_cast<int>(value);
    };
    // Region counts level by level, read back through the level slider.
    auto levelCounts = [&] {
        std::vector<int> counts;
        wxSlider* slider = m_frame->GetLevelSlider();
        for (int k = 0; k <= slider->GetMax(); ++k) {
            MoveSlider(slider, k);
            counts.push_back(regionsField());
        }
        return counts;
    };

    CommandOutput(ID_WATERSHED_ONLY);
    const int basins = regionsField();

    CommandOutput(ID_PYRAMID_ONLY);
    const int pixelRegions = regionsField();
    const std::vector<int> pixelCounts = levelCounts();

    CommandOutput(ID_WATERSHED_PYRAMID);
    const int regions = regionsField();
    const std::vector<int> counts = levelCounts();

    EXPECT_GT(basins, 100);
    EXPECT_LT(regions, basins / 4);
    EXPECT_GE(regions, 2);
    EXPECT_GE(pixelRegions, 2);
    EXPECT_LT(pixelRegions, 640 * 480 / 100);
    ASSERT_FALSE(pixelCounts.empty());
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(pixelCounts.front(), 640 * 480);
    EXPECT_EQ(counts.front(), basins);
    for (const auto* levelCounts : {&pixelCounts, &counts}) {
        for (size_t k = 1; k < levelCounts->size(); ++k)
            EXPECT_LE((*levelCounts)[k], (*levelCounts)[k - 1]) << "level " << k;
        EXPECT_LT(levelCounts->back(), levelCounts->front());
    }
    // Level N - 2, the slider's last, is no coarser than the shown top level N - 1.
    EXPECT_GE(pixelCounts.back(), pixelRegions);
    EXPECT_GE(counts.back(), regions);
}

}  // namespace
