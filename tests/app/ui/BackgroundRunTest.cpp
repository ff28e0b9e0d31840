// A segmentation command as the user meets it while the engine works in the background: the
// window repaints, its menu opens, the status bar follows the run, the commands that would
// disturb it do nothing, and Escape brings back what was shown before. A run left to finish
// gives the command-line tool's image byte for byte.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "EngineCalls.h"
#include "MyCanvas.h"
#include "ScreenGrab.h"
#include "Segmentation.h"
#include "ShellTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

class BackgroundRunTest : public ShellTest {
protected:
    void TearDown() override {
        EngineCalls::pyramid = nullptr;
        FreeSegmentation();
        ShellTest::TearDown();
    }

    wxString Field(int i) const { return m_frame->GetStatusBar()->GetStatusText(i); }
    std::vector<wxString> Fields() const {
        std::vector<wxString> fields;
        for (int i = 2; i <= 4; ++i) fields.push_back(Field(i));
        return fields;
    }
};

// The real pyramid, held back a little at each level it reports so that the run lasts
// long enough to be watched on any machine; a cancel request ends the wait at once.
void HoldEachLevel(RunControl* control, void*) {
    for (int i = 0; i < 15 && !control->cancelRequested; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(BackgroundRunTest, WindowStaysAliveDuringARunAndEscapeBringsBackWhatWasShown) {
    NewFrame();
    MyCanvas* canvas = m_frame->GetCanvas();
    const int width = 640, height = 420;
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("photo.png", PhotoImage(width, height))));
    testing::internal::CaptureStdout();
    Command(ID_WATERSHED_ONLY);  // something to come back to
    const std::vector<unsigned char> before = Samples(canvas->GetDisplay(), width, height);
    const std::vector<wxString> fieldsBefore = Fields();
    ASSERT_EQ(fieldsBefore[1], "levels: 0");
    const int regionsBefore = canvas->GetRegions();

    int levelsSeen = 0;
    EngineCalls::pyramid = [&](SegImage* image, const PyramidParams* params, LevelOutputs* outputs,
                               Pyramid* pyramid, RunControl* control) {
        control->onProgress = &HoldEachLevel;
        const int status = OwnedPyramidSegmentation(image, params, outputs, pyramid, control);
        levelsSeen = control->level.load();
        return status;
    };
    int menusOpened = 0;
    m_frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        ++menusOpened;
        event.Skip();
    });

    wxUIActionSimulator user;
    user.MouseMove(canvas->ClientToScreen(wxPoint(50, 50)));
    m_frame->Raise();
    Settle();
    user.Char(WXK_F2);
    ASSERT_TRUE(WaitFor([&] { return m_frame->IsSegmenting(); }));

    // Commands that would disturb the run are off, and their keys are not kept for later.
    EXPECT_FALSE(m_frame->GetFileMenu()->IsEnabled(ID_OPEN_IMAGE));
    EXPECT_FALSE(m_frame->GetToolBar()->GetToolEnabled(ID_OPEN_IMAGE));
    EXPECT_FALSE(m_frame->GetFileMenu()->IsEnabled(ID_PYRAMID_ONLY));
    EXPECT_FALSE(m_frame->GetFileMenu()->IsEnabled(ID_SAVE_IMAGE));
    EXPECT_TRUE(m_frame->GetFileMenu()->IsEnabled(ID_CANCEL_RUN));
    m_answers.push_back(TempPath("never.png"));
    user.Char('o', wxMOD_CONTROL);

    // The progress text changes as the run goes on.
    std::vector<wxString> progress;
    const Clock::time_point watchEnd = Clock::now() + std::chrono::milliseconds(1200);
    while (Clock::now() < watchEnd && m_frame->IsSegmenting()) {
        wxTheApp->Yield(true);
        if (progress.empty() || progress.back() != Field(0)) progress.push_back(Field(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(m_frame->IsSegmenting()) << "the run ended too soon to be watched";
    EXPECT_GE(progress.size(), 3u);
    for (const wxString& text : progress) EXPECT_TRUE(text.StartsWith("Pyramid only: ")) << text;

    // The window lays itself out when resized: the status bar follows its lower edge.
    const wxSize size = m_frame->GetSize();
    m_frame->SetSize(size + wxSize(40, 30));
    EXPECT_TRUE(WaitFor([&] {
        const wxRect bar = m_frame->GetStatusBar()->GetScreenRect();
        const wxRect client(m_frame->ClientToScreen(wxPoint(0, 0)), m_frame->GetClientSize());
        return bar.GetBottom() == client.GetBottom() + bar.height &&
               m_frame->GetSize() == size + wxSize(40, 30);
    }));

    // A window laid over the canvas and taken away again: the canvas paints itself anew.
    wxFrame* cover = new wxFrame(nullptr, wxID_ANY, "cover", canvas->ClientToScreen(wxPoint(0, 0)),
                                 wxSize(300, 200), wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP);
    cover->SetBackgroundColour(*wxRED);
    cover->Show();
    const std::vector<unsigned char>& opened = Samples(canvas->GetOriginal(), width, height);
    EXPECT_TRUE(WaitFor([&] { return !ScreenShowsView(canvas, opened); }));
    cover->Destroy();
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, opened); }));

    // The File menu opens, and closes again.
    user.Char('f', wxMOD_ALT);
    EXPECT_TRUE(WaitFor([&] { return menusOpened > 0; }));
    user.Char(WXK_ESCAPE);
    Settle();
    ASSERT_TRUE(m_frame->IsSegmenting()) << "the run ended before it could be cancelled";

    // Escape cancels; the figure is printed, not asserted (the machine may be busy).
    user.MouseMove(canvas->ClientToScreen(wxPoint(60, 60)));
    const Clock::time_point asked = Clock::now();
    user.Char(WXK_ESCAPE);
    EXPECT_TRUE(WaitFor([&] { return !m_frame->IsSegmenting(); }));
    const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    RecordProperty("cancel_seconds", std::to_string(seconds));
    const std::string out = testing::internal::GetCapturedStdout();
    std::printf("cancelled at level %d, %.3f s after Escape; %zu progress texts seen\n", levelsSeen,
                seconds, progress.size());

    EXPECT_EQ(Samples(canvas->GetDisplay(), width, height), before);
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, before); }));
    EXPECT_EQ(Fields(), fieldsBefore);
    EXPECT_EQ(Field(0), "Segmentation cancelled");
    EXPECT_EQ(canvas->GetRegions(), regionsBefore);
    EXPECT_TRUE(m_frame->GetFileMenu()->IsEnabled(ID_RELOAD_SEGMENTATION));
    EXPECT_FALSE(m_frame->GetScaleSlider()->IsEnabled());
    EXPECT_TRUE(WatershedRetained());
    EXPECT_TRUE(m_frame->GetFileMenu()->IsEnabled(ID_OPEN_IMAGE));
    EXPECT_FALSE(m_frame->GetFileMenu()->IsEnabled(ID_CANCEL_RUN));
    // Nothing of the run on the console; Ctrl-O pressed during it opened no dialog.
    EXPECT_EQ(out.find("nbBasins IR"), std::string::npos) << out;
    Settle();
    EXPECT_TRUE(m_fileRequests.empty());
}

// Closing the window during a run cancels it: the window goes at once and nothing is left.
TEST_F(BackgroundRunTest, ClosingTheWindowCancelsTheRun) {
    NewFrame();
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("photo.png", PhotoImage(400, 300))));
    bool cancelled = false;
    EngineCalls::pyramid = [&](SegImage* image, const PyramidParams* params, LevelOutputs* outputs,
                               Pyramid* pyramid, RunControl* control) {
        control->onProgress = &HoldEachLevel;
        const int status = OwnedPyramidSegmentation(image, params, outputs, pyramid, control);
        cancelled = status == kRunCancelled;
        return status;
    };
    testing::internal::CaptureStdout();
    wxCommandEvent event(wxEVT_MENU, ID_PYRAMID_ONLY);
    m_frame->ProcessWindowEvent(event);
    ASSERT_TRUE(m_frame->IsSegmenting());
    Settle();

    const Clock::time_point asked = Clock::now();
    m_frame->Close(true);
    const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_TRUE(WaitFor([&] { return !wxTopLevelWindows.Find(m_frame); }));
    testing::internal::GetCapturedStdout();
    m_frame = nullptr;
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(PyramidRetained());
    std::printf("the close waited %.3f s for the engine\n", seconds);
}

#ifdef ORLIMO_SEGMENT_TOOL
// A run in the background left to finish shows the tool's image, byte for byte.
TEST_F(BackgroundRunTest, CompletedRunShowsTheToolsImage) {
    NewFrame();
    MyCanvas* canvas = m_frame->GetCanvas();
    const int width = 300, height = 200;
    const wxString input = WriteImage("photo.png", PhotoImage(width, height));
    ASSERT_TRUE(m_frame->OpenImageFile(input));
    wxUIActionSimulator user;
    user.MouseMove(canvas->ClientToScreen(wxPoint(50, 50)));
    m_frame->Raise();
    Settle();

    struct Case {
        int key;
        const char* method;
    } cases[] = {{WXK_F1, "watershed-pyramid"}, {WXK_F2, "pyramid"}, {WXK_F3, "watershed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        m_frame->SetStatusText("", 3);
        testing::internal::CaptureStdout();
        user.Char(c.key);
        ASSERT_TRUE(WaitFor([&] { return m_frame->IsSegmenting(); }));
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (m_frame->IsSegmenting() && Clock::now() < end) wxTheApp->Yield(true);
        testing::internal::GetCapturedStdout();
        ASSERT_FALSE(m_frame->IsSegmenting());

        const wxString tool = TempPath(std::string("tool-") + c.method + ".png");
        const std::string command = std::string("'") + ORLIMO_SEGMENT_TOOL + "' -q -o '" +
                                    std::string(tool.utf8_str()) + "' " + c.method + " '" +
                                    std::string(input.utf8_str()) + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        wxImage written;
        ASSERT_TRUE(written.LoadFile(tool));
        EXPECT_EQ(Samples(canvas->GetDisplay(), width, height), Samples(written));
        EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, Samples(written)); }));
    }
}
#endif

}  // namespace
