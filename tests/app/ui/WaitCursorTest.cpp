// The wait cursor of a segmentation command as the display server shows it: the engine runs
// inside the command handler, so the cursor must reach the server before the run starts.
#include <string>

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "EngineCalls.h"
#include "MyCanvas.h"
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

TEST_F(WaitCursorTest, ShowsWhileTheEngineRunsAndTheArrowAfterwards) {
    NewFrame();
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("cursor.png", PhotoImage(120, 80))));
    wxUIActionSimulator user;
    user.MouseMove(m_frame->GetCanvas()->ClientToScreen(wxPoint(40, 40)));
    Settle();

    std::vector<std::string> during;
    EngineCalls::watershed = [&](const SegImage* image, const WatershedParams* params,
                                 WatershedResult* result) {
        during.push_back(ShownCursorName());
        return WatershedSegmentation(image, params, result);
    };
    EngineCalls::watershedPyramid = [&](SegImage* image, const WatershedParams* wp,
                                        const PyramidParams* pp, WatershedResult* result,
                                        LevelOutputs* outputs, Pyramid* pyramid) {
        during.push_back(ShownCursorName());
        return WatershedPyramidSegmentation(image, wp, pp, result, outputs, pyramid);
    };
    testing::internal::CaptureStdout();
    Command(ID_WATERSHED_ONLY);
    Command(ID_WATERSHED_PYRAMID);
    testing::internal::GetCapturedStdout();
    EngineCalls::watershed = nullptr;
    EngineCalls::watershedPyramid = nullptr;
    FreeSegmentation();

    EXPECT_EQ(during, (std::vector<std::string>{"watch", "watch"}));
    const std::string after = ShownCursorName();
    EXPECT_NE(after, "watch");
    EXPECT_FALSE(after.empty());
}

}  // namespace
