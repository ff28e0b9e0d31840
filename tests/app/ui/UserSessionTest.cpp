// The program driven as a user drives it: keys go through the display server to the window's
// accelerators, and what is checked is read back from the screen. These tests own the screen
// and the pointer, so they run alone.
#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/uiaction.h>

#include "App.h"
#include "MyCanvas.h"
#include "ScreenGrab.h"
#include "Segmentation.h"
#include "ShellTestSupport.h"

namespace {

using UserSessionTest = ShellTest;

// Whether the image's bottom row is on screen up to the theme's rounded corners: the canvas's
// border must not cover it.
bool BottomRowShows(const MyCanvas* canvas, const std::vector<unsigned char>& samples) {
    const int width = canvas->GetImageWidth() - 2 * kInset;
    const int y = canvas->GetImageHeight() - 1;
    const wxImage row = Grab(wxRect(canvas->ClientToScreen(wxPoint(kInset, y)), wxSize(width, 1)));
    const size_t start = (static_cast<size_t>(y) * canvas->GetImageWidth() + kInset) * 3;
    return std::memcmp(samples.data() + start, row.GetData(), static_cast<size_t>(width) * 3) == 0;
}

// Whether the canvas right of the image shows one plain colour over its full height.
bool StripIsPlain(const MyCanvas* canvas) {
    const int left = canvas->GetImageWidth() + kInset;
    const wxSize size(canvas->GetClientSize().x - kInset - left,
                      canvas->GetClientSize().y - 2 * kInset);
    const wxImage strip = Grab(wxRect(canvas->ClientToScreen(wxPoint(left, kInset)), size));
    const unsigned char* data = strip.GetData();
    for (size_t i = 3; i < static_cast<size_t>(size.x) * size.y * 3; ++i)
        if (data[i] != data[i % 3]) return false;
    return true;
}

TEST_F(UserSessionTest, KeysOpenShowReloadAndSaveTheImageThenExit) {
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
    const wxSize fitted = FittedCanvasClientSize(m_frame, 300, 60);
    ASSERT_TRUE(WaitFor([&] { return canvas->GetClientSize() == fitted; }));

    // The painted canvas holds the image's pixels at its top-left corner, and the strip to
    // the right of this narrow image is the plain panel background.
    const std::vector<unsigned char> original = Samples(image);
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, original); }));
    EXPECT_TRUE(WaitFor([&] { return BottomRowShows(canvas, original); }));
    EXPECT_TRUE(WaitFor([&] { return StripIsPlain(canvas); }));

    // A left click repaints what the buffer holds (here a stand-in for a result) ...
    std::vector<unsigned char> inverted = original;
    for (unsigned char& v : inverted) v = static_cast<unsigned char>(255 - v);
    std::memcpy(const_cast<unsigned char*>(canvas->GetDisplay()), inverted.data(), inverted.size());
    user.MouseMove(canvas->ClientToScreen(wxPoint(100, 30)));
    user.MouseClick();
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, inverted); }));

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
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, original); }));

    // F1 paints every region in its mean colour: the engine's own rendering of the last
    // level, with no more colours than regions.
    const EngineReference ref = EngineReference::WatershedPyramid(image, 20);
    const int n = ref.levels;
    ASSERT_GE(n, 3);
    user.Char(WXK_F1);
    ASSERT_TRUE(WaitFor([&] { return !m_frame->GetStatusBar()->GetStatusText(3).empty(); }));
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(3), wxString::Format("levels: %d", n));
    const std::vector<unsigned char>& top = ref.levelImages[n - 1];
    EXPECT_EQ(Samples(canvas->GetDisplay(), 300, 60), top);
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, top); }));
    std::set<std::array<unsigned char, 3>> colours;
    for (size_t i = 0; i < top.size(); i += 3) colours.insert({top[i], top[i + 1], top[i + 2]});
    EXPECT_LE(static_cast<int>(colours.size()), ref.regionCounts[n - 1]);
    EXPECT_LT(ref.regionCounts[n - 1], 300 * 60 / 10);

    // The level slider, given the focus by a click (the window is widened first if the tool
    // bar runs past it) and moved by keys, shows each level it lands on.
    wxSlider* level = m_frame->GetLevelSlider();
    ASSERT_TRUE(level->IsEnabled());
    const wxRect sliderRect = level->GetScreenRect();
    const wxRect frameRect = m_frame->GetScreenRect();
    if (sliderRect.GetRight() >= frameRect.GetRight() - 8)
        m_frame->SetSize(sliderRect.GetRight() - frameRect.x + 60, frameRect.height);
    Settle();
    const wxRect target = level->GetScreenRect();
    user.MouseMove(wxPoint(target.x + target.width / 2, target.y + target.height / 2));
    user.MouseClick();
    Settle();
    const struct { int key, level; } moves[] = {{WXK_HOME, 0}, {WXK_RIGHT, 1}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.level);
        user.Char(move.key);
        const wxString text = wxString::Format("level: %d", move.level);
        ASSERT_TRUE(WaitFor([&] { return m_frame->GetStatusBar()->GetStatusText(3) == text; }))
            << m_frame->GetStatusBar()->GetStatusText(3);
        EXPECT_EQ(level->GetValue(), move.level);
        EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(4),
                  wxString::Format("regions: %d", ref.regionCounts[move.level]));
        EXPECT_EQ(level->GetToolTipText(), wxString::Format("%d", move.level));
        EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, ref.levelImages[move.level]); }));
    }

    // Ctrl-Y brings the run's final image back.
    user.MouseMove(canvas->ClientToScreen(wxPoint(20, 20)));
    user.Char('y', wxMOD_CONTROL);
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, top); }));
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(3), wxString::Format("levels: %d", n));

    // File menu by its mnemonic, then Exit by its own.
    user.Char('f', wxMOD_ALT);
    Settle();
    user.Char('e');
    EXPECT_TRUE(WaitFor([&] { return wxTopLevelWindows.Find(m_frame) == nullptr; }));
    if (!wxTopLevelWindows.Find(m_frame)) m_frame = nullptr;
    EXPECT_FALSE(PyramidRetained());
    EXPECT_FALSE(WatershedRetained());
}

}  // namespace
