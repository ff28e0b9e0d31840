// The program driven as a user drives it: keys go through the display server to the window's
// accelerators, and what is checked is read back from the screen. These tests own the screen
// and the pointer, so they run alone.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/uiaction.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "App.h"
#include "MyCanvas.h"
#include "ShellTestSupport.h"

namespace {

using UserSessionTest = ShellTest;

// What the display server shows in a rectangle, read straight from the root window (the
// toolkit's screen device context may hand back an outdated picture).
wxImage Grab(const wxRect& rect)
{
    wxImage image(rect.width, rect.height, false);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return image;
    XImage* shot = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y,
                             static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height),
                             AllPlanes, ZPixmap);
    if (shot) {
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x) {
                const unsigned long pixel = XGetPixel(shot, x, y);
                image.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
            }
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return image;
}

// The theme draws the canvas's sunken border and its rounded corners over the outermost
// pixels of the client area, so only pixels this far inside it are compared.
constexpr int kInset = 4;

// Whether the screen shows the given RGB samples of the canvas's image wherever the canvas's
// client area shows the image.
bool ScreenShows(const MyCanvas* canvas, const std::vector<unsigned char>& samples)
{
    const int width = std::min(canvas->GetImageWidth(), canvas->GetClientSize().x) - 2 * kInset;
    const int height = std::min(canvas->GetImageHeight(), canvas->GetClientSize().y) - 2 * kInset;
    const wxImage shown =
        Grab(wxRect(canvas->ClientToScreen(wxPoint(kInset, kInset)), wxSize(width, height)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t expected = (static_cast<size_t>(y + kInset) * canvas->GetImageWidth() + x + kInset) * 3;
            const size_t seen = (static_cast<size_t>(y) * width + x) * 3;
            if (std::memcmp(samples.data() + expected, shown.GetData() + seen, 3) != 0) return false;
        }
    return true;
}

// Whether the canvas right of the image shows one plain colour over its full height.
bool StripIsPlain(const MyCanvas* canvas)
{
    const int left = canvas->GetImageWidth() + kInset;
    const wxSize size(canvas->GetClientSize().x - kInset - left,
                      canvas->GetClientSize().y - 2 * kInset);
    const wxImage strip = Grab(wxRect(canvas->ClientToScreen(wxPoint(left, kInset)), size));
    const unsigned char* data = strip.GetData();
    for (size_t i = 3; i < static_cast<size_t>(size.x) * size.y * 3; ++i)
        if (data[i] != data[i % 3]) return false;
    return true;
}

TEST_F(UserSessionTest, KeysOpenShowReloadAndSaveTheImageThenExit)
{
    ASSERT_TRUE(static_cast<MyApp*>(wxTheApp)->OnInit());
    m_frame = dynamic_cast<MainFrame*>(wxTheApp->GetTopWindow());
    ASSERT_NE(m_frame, nullptr);
    Settle();
    MyCanvas* canvas = m_frame->GetCanvas();
    wxUIActionSimulator user;
    // Without a window manager the keyboard follows the pointer.
    user.MouseMove(canvas->ClientToScreen(wxPoint(20, 20)));
    m_frame->Raise();
    Settle();

    // Before an image: the disabled commands' keys do nothing.
    for (int key : {int(WXK_F1), int(WXK_F2), int(WXK_F3)}) user.Char(key);
    for (int key : {'z', 'y', 's'}) user.Char(key, wxMOD_CONTROL);
    Settle();
    EXPECT_TRUE(m_fileRequests.empty());
    EXPECT_EQ(m_frame->GetTitle(), "Orlimo 2.0");

    const wxImage image = PatternImage(300, 60);
    m_answers.push_back(WriteImage("seen/shown.png", image));
    user.Char('o', wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return m_frame->IsImageLoaded(); }));
    EXPECT_EQ(m_frame->GetTitle(), "Orlimo 2.0 - [shown.png]");
    ASSERT_TRUE(WaitFor([&] { return m_frame->GetClientSize() == wxSize(538, 60); }));

    // The painted canvas holds the image's pixels at its top-left corner, and the strip to
    // the right of this narrow image is the plain panel background.
    const std::vector<unsigned char> original = Samples(image);
    EXPECT_TRUE(WaitFor([&] { return ScreenShows(canvas, original); }));
    EXPECT_TRUE(WaitFor([&] { return StripIsPlain(canvas); }));

    // A left click repaints what the buffer holds (here a stand-in for a result) ...
    std::vector<unsigned char> inverted = original;
    for (unsigned char& v : inverted) v = static_cast<unsigned char>(255 - v);
    std::memcpy(const_cast<unsigned char*>(canvas->GetDisplay()), inverted.data(), inverted.size());
    user.MouseMove(canvas->ClientToScreen(wxPoint(100, 30)));
    user.MouseClick();
    EXPECT_TRUE(WaitFor([&] { return ScreenShows(canvas, inverted); }));

    // ... Ctrl-S saves it ...
    const wxString saved = TempPath("saved.bmp");
    m_answers.push_back(saved);
    user.Char('s', wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return wxFileExists(saved); }));
    wxImage back;
    ASSERT_TRUE(back.LoadFile(saved));
    EXPECT_EQ(Samples(back), inverted);

    // ... and Ctrl-Z brings the opened image back on screen.
    user.Char('z', wxMOD_CONTROL);
    EXPECT_TRUE(WaitFor([&] { return ScreenShows(canvas, original); }));

    // File menu by its mnemonic, then Exit by its own.
    user.Char('f', wxMOD_ALT);
    Settle();
    user.Char('e');
    EXPECT_TRUE(WaitFor([&] { return wxTopLevelWindows.Find(m_frame) == nullptr; }));
    if (!wxTopLevelWindows.Find(m_frame)) m_frame = nullptr;
}

}  // namespace
