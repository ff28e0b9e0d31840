// The wait cursor of a segmentation command as the display server shows it: over the canvas
// while the engine runs in the background, and nowhere else, so the rest of the window stays
// as usable as it is.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "EngineCalls.h"
#include "MyCanvas.h"
#include "Segmentation.h"
#include "ShellTestSupport.h"

namespace {

using WaitCursorTest = ShellTest;

// The name of the cursor the server shows now, asked over a connection of our own.
std::string ShownCursorName() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return "no display";
    std::string name = "none";
    if (XFixesCursorImage* cursor = XFixesGetCursorImage(display)) {
        name = cursor->name ? cursor->name : "";
        XFree(cursor);
    }
    XCloseDisplay(display);
    return name;
}

// Moves the pointer over a connection of our own (the hooks run on the engine's thread) and
// gives the window a moment to set the cursor of what lies under it.
void MovePointer(const wxPoint& screen) {
    if (Display* display = XOpenDisplay(nullptr)) {
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, screen.x, screen.y);
        XCloseDisplay(display);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST_F(WaitCursorTest, ShowsOverTheCanvasWhileTheEngineRunsAndTheArrowAfterwards) {
    NewFrame();
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("cursor.png", PhotoImage(120, 80))));
    const wxPoint overCanvas = m_frame->GetCanvas()->ClientToScreen(wxPoint(40, 40));
    const wxRect bar = m_frame->GetStatusBar()->GetScreenRect();
    const wxPoint overStatusBar(bar.x + bar.width / 2, bar.y + bar.height / 2);
    wxUIActionSimulator user;
    user.MouseMove(overCanvas);
    Settle();

    std::vector<std::string> canvas, statusBar;
    auto look = [&] {
        canvas.push_back(ShownCursorName());
        MovePointer(overStatusBar);
        statusBar.push_back(ShownCursorName());
        MovePointer(overCanvas);
    };
    EngineCalls::watershed = [&](const SegImage* image, const WatershedParams* params,
                                 WatershedResult* result, RunControl* control) {
        look();
        return OwnedWatershedSegmentation(image, params, result, control);
    };
    EngineCalls::watershedPyramid = [&](SegImage* image, const WatershedParams* wp,
                                        const PyramidParams* pp, WatershedResult* result,
                                        LevelOutputs* outputs, Pyramid* pyramid,
                                        RunControl* control) {
        look();
        return OwnedWatershedPyramidSegmentation(image, wp, pp, result, outputs, pyramid, control);
    };
    testing::internal::CaptureStdout();
    Command(ID_WATERSHED_ONLY);
    Command(ID_WATERSHED_PYRAMID);
    testing::internal::GetCapturedStdout();
    EngineCalls::watershed = nullptr;
    EngineCalls::watershedPyramid = nullptr;
    FreeSegmentation();

    EXPECT_EQ(canvas, (std::vector<std::string>{"watch", "watch"}));
    ASSERT_EQ(statusBar.size(), 2u);
    for (const std::string& name : statusBar) EXPECT_NE(name, "watch");
    Settle();
    const std::string after = ShownCursorName();
    EXPECT_NE(after, "watch");
    EXPECT_FALSE(after.empty());
}

}  // namespace
