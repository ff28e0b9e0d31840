// What the canvas shows of an image larger than the screen and of a zoomed image, read back
// from the screen while keys and the wheel go through the display server.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include "MyCanvas.h"
#include "ScreenGrab.h"
#include "ShellTestSupport.h"

namespace {

// Where the pointer rests on the canvas: inside the smallest image of these tests.
const wxPoint kPointer(60, 40);

class CanvasViewTest : public ShellTest {
protected:
    // A window with the image opened, the pointer over the canvas and the keyboard's focus
    // in the canvas (given by a click, as the user gives it).
    MyCanvas* OpenAndFocus(const std::string& name, const wxImage& image) {
        NewFrame();
        EXPECT_TRUE(m_frame->OpenImageFile(WriteImage(name, image)));
        EXPECT_TRUE(WaitForOpening());
        Settle();
        MyCanvas* canvas = m_frame->GetCanvas();
        m_user.MouseMove(canvas->ClientToScreen(kPointer));
        m_frame->Raise();
        m_user.MouseClick();
        Settle();
        return canvas;
    }

    static wxPoint Origin(const MyCanvas* canvas) {
        return canvas->CalcUnscrolledPosition(wxPoint(0, 0));
    }

    // Whether an image pixel in the view shows as a zoom x zoom block of its colour, framed by
    // its neighbours' colours (every pixel of the test pattern differs from its neighbours).
    static bool ShowsBlock(const MyCanvas* canvas, const wxImage& image) {
        const int zoom = static_cast<int>(canvas->GetZoom().Numerator());
        const wxPoint pixel = (Origin(canvas) + wxPoint(kInset, kInset)) / zoom + wxPoint(1, 1);
        const wxPoint at = canvas->CalcScrolledPosition(pixel * zoom) - wxPoint(1, 1);
        const wxImage shown = Grab(wxRect(canvas->ClientToScreen(at), wxSize(zoom + 2, zoom + 2)));
        for (int y = 0; y < zoom + 2; ++y)
            for (int x = 0; x < zoom + 2; ++x) {
                const bool inside = x > 0 && y > 0 && x <= zoom && y <= zoom;
                const bool same = shown.GetRed(x, y) == image.GetRed(pixel.x, pixel.y) &&
                                  shown.GetGreen(x, y) == image.GetGreen(pixel.x, pixel.y) &&
                                  shown.GetBlue(x, y) == image.GetBlue(pixel.x, pixel.y);
                if (same != inside) return false;
            }
        return true;
    }

    wxString Field(int field) const { return m_frame->GetStatusBar()->GetStatusText(field); }

    wxUIActionSimulator m_user;
};

TEST_F(CanvasViewTest, LargeImageStaysOnTheScreenAndScrollsToItsLastPixels) {
    const wxImage image = PatternImage(4000, 3000);
    const std::vector<unsigned char> samples = Samples(image);
    MyCanvas* canvas = OpenAndFocus("large.bmp", image);
    const wxRect area = wxDisplay(m_frame).GetClientArea();
    ASSERT_LE(area.width, 1280);  // the test screen
    ASSERT_LE(area.height, 1024);

    // The image opens fitted; at 1:1 the window fills the work area and no more and the
    // canvas scrolls over the whole image.
    EXPECT_TRUE(canvas->GetZoom() < ViewZoom());
    m_user.Char('0', wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return canvas->GetZoom() == ViewZoom(); }));
    m_user.Char(WXK_HOME, wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return Origin(canvas) == wxPoint(0, 0); }));
    ASSERT_TRUE(WaitFor([&] { return canvas->GetClientSize().x > 1000; }));
    EXPECT_TRUE(area.Contains(m_frame->GetScreenRect()))
        << m_frame->GetScreenRect().x << "," << m_frame->GetScreenRect().y << " "
        << m_frame->GetScreenRect().width << " x " << m_frame->GetScreenRect().height;
    EXPECT_EQ(canvas->GetVirtualSize(), wxSize(4000, 3000));
    EXPECT_LT(canvas->GetClientSize().x, 4000);
    EXPECT_LT(canvas->GetClientSize().y, 3000);
    EXPECT_EQ(Origin(canvas), wxPoint(0, 0));
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, samples); }));

    // Down by a wheel notch, right by Shift and the wheel, then by keys.
    TurnWheel(-1);
    ASSERT_TRUE(WaitFor([&] { return Origin(canvas).y > 0; }));
    EXPECT_EQ(Origin(canvas).x, 0);
    TurnWheel(-1, "Shift_L");
    ASSERT_TRUE(WaitFor([&] { return Origin(canvas).x > 0; }));
    const wxPoint wheeled = Origin(canvas);
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, samples); }));
    TurnWheel(1);
    ASSERT_TRUE(WaitFor([&] { return Origin(canvas).y == 0; })) << Origin(canvas).y;
    EXPECT_EQ(Origin(canvas).x, wheeled.x);
    m_user.Char(WXK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return Origin(canvas).y > 0; }));
    m_user.Char(WXK_RIGHT);
    ASSERT_TRUE(WaitFor([&] { return Origin(canvas).x > wheeled.x; }));
    m_user.Char(WXK_PAGEDOWN);
    ASSERT_TRUE(WaitFor([&] { return Origin(canvas).y > wheeled.y + 100; }));

    // Ctrl-End goes to the far end: the last row and column are on screen, pixel for pixel,
    // with no scroll bar over them.
    m_user.Char(WXK_END, wxMOD_CONTROL);
    const auto atEnd = [&] {
        const wxPoint end = Origin(canvas) + canvas->GetClientSize();
        return end.x == 4000 && end.y == 3000;
    };
    ASSERT_TRUE(WaitFor(atEnd)) << Origin(canvas).x << ", " << Origin(canvas).y;
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, samples); }));
    const wxPoint last = canvas->CalcScrolledPosition(wxPoint(3999, 2999));
    EXPECT_EQ(last + wxPoint(1, 1), wxPoint(canvas->GetClientSize().x, canvas->GetClientSize().y));
    const wxImage lastRow =
        Grab(wxRect(canvas->ClientToScreen(wxPoint(last.x - 99, last.y)), wxSize(100, 1)));
    EXPECT_EQ(Samples(lastRow), std::vector<unsigned char>(samples.end() - 300, samples.end()));
    const wxImage lastColumn =
        Grab(wxRect(canvas->ClientToScreen(wxPoint(last.x, last.y - 99)), wxSize(1, 100)));
    for (int y = 0; y < 100; ++y)
        EXPECT_EQ(
            wxColour(lastColumn.GetRed(0, y), lastColumn.GetGreen(0, y), lastColumn.GetBlue(0, y)),
            wxColour(image.GetRed(3999, 2900 + y), image.GetGreen(3999, 2900 + y),
                     image.GetBlue(3999, 2900 + y)))
            << y;

    // A click repaints what the buffer holds, at the scrolled place.
    std::vector<unsigned char> inverted = samples;
    for (unsigned char& v : inverted) v = static_cast<unsigned char>(255 - v);
    std::memcpy(const_cast<unsigned char*>(canvas->GetDisplay()), inverted.data(), inverted.size());
    m_user.MouseClick();
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, inverted); }));
}

TEST_F(CanvasViewTest, ZoomShowsEveryImagePixelAsABlockOfItsColourAndChangesNoBuffer) {
    const wxImage image = PatternImage(150, 100);
    const std::vector<unsigned char> samples = Samples(image);
    MyCanvas* canvas = OpenAndFocus("zoom.png", image);
    EXPECT_EQ(canvas->GetZoom(), ViewZoom());
    EXPECT_EQ(Field(kFieldZoom), "zoom: 1x");
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, samples); }));

    // Ctrl and '+' (or '=', the same key) steps up, Ctrl and '-' down, through 1, 2, 3, 4, 6, 8.
    const struct {
        int key;
        int zoom;
    } steps[] = {{'+', 2}, {'=', 3}, {'+', 4}, {'+', 6}, {'+', 8},
                 {'+', 8}, {'-', 6}, {'-', 4}, {'-', 3}, {'-', 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.zoom);
        m_user.Char(step.key, wxMOD_CONTROL);
        ASSERT_TRUE(WaitFor([&] { return canvas->GetZoom() == ViewZoom(step.zoom, 1); }))
            << canvas->GetZoom().Text();
        EXPECT_EQ(Field(kFieldZoom), wxString::Format("zoom: %dx", step.zoom));
        // The toolkit's virtual size is never smaller than the client area.
        const wxSize client = canvas->GetClientSize();
        EXPECT_EQ(canvas->GetVirtualSize(),
                  wxSize(std::max(150 * step.zoom, client.x), std::max(100 * step.zoom, client.y)));
        if (step.zoom == 2 || step.zoom == 8) {
            EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, samples); }));
            EXPECT_TRUE(ShowsBlock(canvas, image));
        }
    }
    // Ctrl and the wheel zoom too, keeping the image point under the pointer in place.
    const wxPoint pointer = kPointer;
    const wxPoint before = canvas->CalcUnscrolledPosition(pointer) / 2;
    TurnWheel(3, "Control_L");
    ASSERT_TRUE(WaitFor([&] { return canvas->GetZoom() == ViewZoom(6, 1); }))
        << canvas->GetZoom().Text();
    const wxPoint after = canvas->CalcUnscrolledPosition(pointer) / 6;
    // The image is as narrow as the window even at zoom 6, so only its row can stay put.
    EXPECT_LE(std::abs(after.y - before.y), 1);
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, samples); }));

    // A zoom changes no buffer and not what Save as writes.
    EXPECT_EQ(Samples(canvas->GetDisplay(), 150, 100), samples);
    EXPECT_EQ(Samples(canvas->GetOriginal(), 150, 100), samples);
    const wxString saved = TempPath("zoomed.png");
    m_frame->SaveImageAs(saved);
    wxImage back;
    ASSERT_TRUE(back.LoadFile(saved));
    EXPECT_EQ(Samples(back), samples);

    // Ctrl and 0 go back to 1, where the image is drawn as before any zoom.
    m_user.Char('0', wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return canvas->GetZoom() == ViewZoom(); }));
    EXPECT_EQ(Field(kFieldZoom), "zoom: 1x");
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, samples); }));
}

TEST_F(CanvasViewTest, ZoomKeysDoNothingBeforeAnImageIsOpen) {
    NewFrame();
    m_user.MouseMove(m_frame->GetCanvas()->ClientToScreen(wxPoint(50, 50)));
    m_frame->Raise();
    Settle();
    m_user.Char('+', wxMOD_CONTROL);
    TurnWheel(1, "Control_L");
    Settle();
    EXPECT_EQ(m_frame->GetCanvas()->GetZoom(), ViewZoom());
    EXPECT_TRUE(Field(kFieldZoom).empty());
}

}  // namespace
