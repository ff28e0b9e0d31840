// The main window as the program opens it: its menu, tool bar, status bar and enable states,
// and the commands About, Best size, Exit and the close box.
#include <algorithm>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include "App.h"
#include "MyCanvas.h"
#include "Resources.h"
#include "ShellTestSupport.h"

namespace {

using MainFrameTest = ShellTest;

TEST_F(MainFrameTest, OpensOneCentredWindowWithTitleAndSize) {
    // OnInit is called directly, in place of NewFrame, so that the window examined is the one the
    // program itself builds. The cast to MyApp holds only while this test program's application
    // object is a MyApp.
    ASSERT_TRUE(static_cast<MyApp*>(wxTheApp)->OnInit());
    // The cast gives null when the top window is missing or of another class, and the assertion
    // below then ends the test before m_frame is used.
    m_frame = dynamic_cast<MainFrame*>(wxTheApp->GetTopWindow());
    ASSERT_NE(m_frame, nullptr);
    Settle();
    EXPECT_TRUE(m_frame->IsShown());
    EXPECT_EQ(m_frame->GetTitle(), "Orlimo 2.0");
    // 538 x 300, widened to show the whole tool bar.
    const int frameExtra = m_frame->GetSize().x - m_frame->GetClientSize().x;
    // 538 is an outer width while ToolBarWidth is compared with client widths, so the frame's
    // extra width is added to the latter before the two are compared. With a tool bar of 600
    // pixels and 2 extra, the expected width is 602; with one of 500, it stays 538.
    EXPECT_EQ(m_frame->GetSize(), wxSize(std::max(538, m_frame->ToolBarWidth() + frameExtra), 300));
    // Centred on the display the window opened on (up to the rounding of an odd margin).
    const wxRect screen = wxDisplay(m_frame).GetClientArea();
    const wxRect rect = m_frame->GetRect();
    // Left margin minus right margin. GetRight is the last pixel inside a rectangle, for window
    // and screen alike, so the two offsets cancel. On a screen 1000 pixels wide a window of 539
    // leaves 461 to share, 230 on the left and 231 on the right, a difference of 1.
    EXPECT_LE(std::abs((rect.x - screen.x) - (screen.GetRight() - rect.GetRight())), 1);
    EXPECT_LE(std::abs((rect.y - screen.y) - (screen.GetBottom() - rect.GetBottom())), 1);
    EXPECT_FALSE(m_frame->IsImageLoaded());
    const wxIcon icon = m_frame->GetIcon();
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 32);
}

TEST_F(MainFrameTest, FileMenuHoldsTheCommandsInOrderWithAcceleratorsAndSeparators) {
    NewFrame();
    const wxMenuBar* bar = m_frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    // A comparison of pointers: GetFileMenu must hand out the very menu on the bar, or tests that
    // read enable states through it would look at a menu the user never sees.
    EXPECT_EQ(bar->GetMenu(0), m_frame->GetFileMenu());
    EXPECT_EQ(bar->GetMenuLabel(1), "&View");
    EXPECT_EQ(bar->GetMenu(1), m_frame->GetViewMenu());

    const std::vector<wxString> expected = {"&Open image...\tCtrl-O",
                                            "&Reload image\tCtrl-Z",
                                            "&Reload segmentation\tCtrl-Y",
                                            "-",
                                            "&Watershed + pyramid\tF1",
                                            "&Pyramid only\tF2",
                                            "&Watershed only\tF3",
                                            "&Cancel segmentation\tEsc",
                                            "-",
                                            "&Save image as...\tCtrl-S",
                                            "Export &label map...",
                                            "Export region &table...",
                                            "Export every le&vel...",
                                            "&Best size",
                                            "-",
                                            "&About...",
                                            "-",
                                            "&Exit"};
    // Labels are compared with their mnemonics and accelerators, the part after the tab, so a
    // changed shortcut fails here just as a changed word or order does.
    EXPECT_EQ(MenuLabels(m_frame->GetFileMenu()), expected);

    // The ids are written as numbers, not as the ID_ constants, so that renumbering a constant
    // fails here. Each -1 stands where the label list above has a separator.
    const std::vector<int> ids = {3, 4, 5, -1, 9, 8, 7, 40, -1, 6, 20, 21, 22, 10, -1, 2, -1, 1};
    const wxMenuItemList& items = m_frame->GetFileMenu()->GetMenuItems();
    // Both lists must be equally long before the loop indexes ids with the position of a menu
    // item.
    ASSERT_EQ(items.size(), ids.size());
    size_t i = 0;
    for (const wxMenuItem* item : items) {
        if (ids[i] > 0) {
            EXPECT_EQ(item->GetId(), ids[i]) << i;
            EXPECT_FALSE(item->IsCheckable()) << i;
            EXPECT_TRUE(item->GetHelp().empty()) << i;
        }
        // Separators advance the index too; otherwise every id after the first -1 would be
        // compared with the wrong item.
        ++i;
    }
}

TEST_F(MainFrameTest, ViewMenuHoldsZoomBordersAndOriginalWithTheirKeys) {
    NewFrame();
    // The key is what follows the last joining hyphen, so "Ctrl--" is Ctrl with the minus key.
    const std::vector<wxString> expected = {"Zoom &in\tCtrl-+",
                                            "Zoom &out\tCtrl--",
                                            "&Actual pixels (1:1)\tCtrl-0",
                                            "&Fit in window\tCtrl-F",
                                            "-",
                                            "Region &borders\tCtrl-B",
                                            "Show &original\tCtrl-Shift-O"};
    EXPECT_EQ(MenuLabels(m_frame->GetViewMenu()), expected);
    const wxMenu* view = m_frame->GetViewMenu();
    // The labels compared above cannot show whether an item carries a tick, so that is asked of
    // the two toggles separately. Both must start unticked.
    EXPECT_TRUE(view->FindItem(ID_SHOW_BORDERS)->IsCheckable());
    EXPECT_TRUE(view->FindItem(ID_SHOW_ORIGINAL)->IsCheckable());
    EXPECT_FALSE(view->IsChecked(ID_SHOW_BORDERS));
    EXPECT_FALSE(view->IsChecked(ID_SHOW_ORIGINAL));
}

TEST_F(MainFrameTest, OnlyOpenBestSizeAboutAndExitAreUsableAtStart) {
    NewFrame();
    const struct {
        int id;
        bool enabled;
    } menuStates[] = {{ID_OPEN_IMAGE, true},
                      {ID_RELOAD_IMAGE, false},
                      {ID_RELOAD_SEGMENTATION, false},
                      {ID_WATERSHED_PYRAMID, false},
                      {ID_PYRAMID_ONLY, false},
                      {ID_WATERSHED_ONLY, false},
                      {ID_SAVE_IMAGE, false},
                      {ID_CANCEL_RUN, false},
                      {ID_BEST_SIZE, true},
                      {ID_ABOUT, true},
                      {ID_EXIT, true}};
    for (const auto& s : menuStates)
        EXPECT_EQ(m_frame->GetFileMenu()->IsEnabled(s.id), s.enabled) << "menu item " << s.id;

    // A tool keeps its own enable state, apart from the menu item with the same id, so agreement
    // between the two has to be checked on both sides.
    const wxToolBar* tools = m_frame->GetToolBar();
    EXPECT_TRUE(tools->GetToolEnabled(ID_OPEN_IMAGE));
    EXPECT_FALSE(tools->GetToolEnabled(ID_WATERSHED_PYRAMID));
    EXPECT_FALSE(tools->GetToolEnabled(ID_SAVE_IMAGE));
    EXPECT_FALSE(tools->GetToolEnabled(ID_CANCEL_RUN));

    // Unlike the two sliders below, the threshold can be set before any image is open.
    EXPECT_TRUE(m_frame->GetThresholdSpin()->IsEnabled());
    EXPECT_EQ(m_frame->GetThresholdSpin()->GetValue(), 20);
    EXPECT_EQ(m_frame->GetThresholdSpin()->GetMin(), 0);
    EXPECT_EQ(m_frame->GetThresholdSpin()->GetMax(), 60);
    const struct {
        const wxSlider* slider;
        int id, value;
    } sliders[] = {{m_frame->GetScaleSlider(), ID_SCALE, 10},
                   {m_frame->GetLevelSlider(), ID_LEVEL, 0}};
    for (const auto& s : sliders) {
        EXPECT_EQ(s.slider->GetId(), s.id);
        EXPECT_FALSE(s.slider->IsEnabled()) << s.id;
        EXPECT_EQ(s.slider->GetValue(), s.value) << s.id;
        EXPECT_EQ(s.slider->GetMin(), 0) << s.id;
        EXPECT_EQ(s.slider->GetMax(), 50) << s.id;
        // The hints for the sliders sit on the labels beside them, as the tool bar test below
        // expects; only the threshold control carries its own.
        EXPECT_TRUE(s.slider->GetToolTipText().empty()) << s.id;
    }
}

TEST_F(MainFrameTest, ToolBarShowsToolsThenLabelledControlsWithTooltips) {
    NewFrame();
    const wxToolBar* bar = m_frame->GetToolBar();
    EXPECT_EQ(bar->GetId(), ID_TOOLBAR);
    const long style = bar->GetWindowStyle();
    // Each of these styles is a bit of its own, so a single mask tests it. Horizontal and vertical
    // are separate bits as well, which is why the absence of the vertical one is checked on its
    // own.
    for (long flag : {wxTB_FLAT, wxTB_DOCKABLE, wxTB_TEXT, wxTB_HORIZONTAL})
        EXPECT_TRUE(style & flag) << flag;
    EXPECT_FALSE(style & wxTB_VERTICAL);

    // Each position: tool id and label, or a control (its label text if a static text), or
    // a separator; then the tooltip.
    enum Kind { Tool, Label, Control, Separator };
    // Entries are matched by position, so their order is the order on the bar. The text is
    // compared for tools and labels only; for a control the id identifies it, and for a separator
    // nothing but the kind is checked.
    const struct {
        Kind kind;
        int id;
        const char* text;
        const char* tip;
    } expected[] = {
        {Tool, ID_OPEN_IMAGE, "Open", "Open image..."},
        {Tool, ID_WATERSHED_PYRAMID, "Segment", "Segment (watershed + pyramid)"},
        {Tool, ID_SAVE_IMAGE, "Save as", "Save current image as..."},
        {Tool, ID_CANCEL_RUN, "Cancel", "Cancel the segmentation (Esc)"},
        {Separator, 0, "", ""},
        {Label, 0, "Color thresh. ", "low value = more details"},
        {Control, ID_THRESHOLD, "", "low value = more details"},
        {Label, 0, " Scale ", "Change the scale to have more or less details"},
        {Control, ID_SCALE, "", ""},
        {Label, 0, "Level ", "Change the level to have more or less details"},
        {Control, ID_LEVEL, "", ""},
        {Separator, 0, "", ""},
    };
    // An extra or missing tool ends the test here, before GetToolByPos is asked for a position the
    // bar may not have.
    ASSERT_EQ(bar->GetToolsCount(), std::size(expected));
    for (size_t pos = 0; pos < std::size(expected); ++pos) {
        const auto& e = expected[pos];
        const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(pos));
        SCOPED_TRACE(pos);
        switch (e.kind) {
            case Tool:
                EXPECT_TRUE(tool->IsButton());
                EXPECT_EQ(tool->GetId(), e.id);
                EXPECT_EQ(tool->GetLabel(), e.text);
                EXPECT_EQ(tool->GetShortHelp(), e.tip);
                EXPECT_TRUE(tool->GetNormalBitmap().IsOk());
                break;
            case Label: {
                // GetControl is meaningful only for a tool that holds a control, hence an
                // assertion that leaves the test rather than an expectation that carries on.
                ASSERT_TRUE(tool->IsControl());
                // The cast tells a label from a spin control or slider, since all of them are
                // control tools to the bar.
                const auto* label = dynamic_cast<wxStaticText*>(tool->GetControl());
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->GetLabel(), e.text);
                EXPECT_EQ(label->GetToolTipText(), e.tip);
                break;
            }
            case Control:
                ASSERT_TRUE(tool->IsControl());
                EXPECT_EQ(tool->GetControl()->GetId(), e.id);
                EXPECT_EQ(tool->GetControl()->GetToolTipText(), e.tip);
                break;
            case Separator: EXPECT_TRUE(tool->IsSeparator()); break;
        }
    }
}

TEST_F(MainFrameTest, FixedStatusFieldsHoldTheirLongestTextsAndTheFirstAndTheReadoutTheRest) {
    NewFrame();
    wxStatusBar* status = m_frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->GetFieldsCount(), 7);
    // A negative width marks a field that stretches, and its size is its share of the space the
    // fixed fields leave. Equal weights of -1 here and for the readout split that space evenly.
    EXPECT_EQ(status->GetStatusWidth(0), -1);
    EXPECT_EQ(status->GetStatusWidth(kFieldReadout), -1);
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(status->GetStatusText(i).empty()) << i;
    EXPECT_TRUE(status->HasFlag(wxSTB_SIZEGRIP));

    // Each fixed field shows its longest texts uncut: the bar draws a text 5 pixels inside
    // its field and cuts it with an ellipsis where it would not fit.
    const struct {
        // A field may appear several times, once for each kind of text it shows; field 3 holds
        // levels, a level or a scale.
        int field;
        const char* text;
        bool widest;  // the field's widest text
    } longest[] = {{1, "99999 x 99999", true},       {2, "99999.999 sec.", true},
                   {3, "levels: 149 (limit)", true}, {3, "levels: 150", false},
                   {3, "level: 148", false},         {3, "scale: 255", false},
                   {4, "regions: 99999999", true},   {5, "zoom: 1/8x", true},
                   {5, "zoom: 99.9%", true}};
    wxClientDC dc(status);
    // The widths mean something only in the font the bar draws with, so it is selected before
    // anything is measured.
    dc.SetFont(status->GetFont());
    for (const auto& l : longest) {
        SCOPED_TRACE(l.text);
        EXPECT_GT(status->GetStatusWidth(l.field), 0);
        wxRect rect;
        ASSERT_TRUE(status->GetFieldRect(l.field, rect));
        const wxString text = wxString::FromUTF8(l.text);
        // Ellipsize returns its input unchanged when it fits, so equality means the text is shown
        // whole. A field 100 pixels wide has 90 for its text once both margins are taken off.
        EXPECT_EQ(wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, rect.width - 2 * 5), text);
        // Measured, not generous: no field is more than a few characters wider than needed.
        if (l.widest) {
            // A text 100 pixels wide allows a field of at most 139. Shorter texts are exempt
            // because they share a field sized for a longer one: "level: 148" would fail against
            // the room that "levels: 149 (limit)" needs.
            EXPECT_LT(rect.width, status->GetTextExtent(l.text).x + 40);
        }
    }
    // The first field and the readout share the rest, and the last ends before the size grip,
    // even in the narrowest window.
    wxRect first;
    wxRect last;
    ASSERT_TRUE(status->GetFieldRect(0, first));
    ASSERT_TRUE(status->GetFieldRect(kFieldCount - 1, last));
    EXPECT_GT(first.width, 20);
    wxRect readout;
    ASSERT_TRUE(status->GetFieldRect(kFieldReadout, readout));
    // The tolerance covers an odd remainder: 301 pixels can only be split into 150 and 151.
    EXPECT_NEAR(readout.width, first.width, 1);  // they share the rest alike
    EXPECT_LE(last.GetRight(), status->GetClientSize().x);
}

TEST_F(MainFrameTest, ResourcesGiveTheToolPicturesAndTheIconByName) {
    const struct {
        const char* name;
        int size;
    } bitmaps[] = {{"IDB_LOAD", 15}, {"IDB_SAVE", 14}, {"IDB_SEGMENT", 15}};
    for (const auto& b : bitmaps) {
        const wxBitmap bitmap = LoadBitmapResource(b.name);
        ASSERT_TRUE(bitmap.IsOk()) << b.name;
        EXPECT_EQ(bitmap.GetWidth(), b.size) << b.name;
        EXPECT_EQ(bitmap.GetHeight(), b.size) << b.name;
    }
    EXPECT_FALSE(LoadBitmapResource("IDB_NONE").IsOk());
    // Bitmaps and icons are looked up apart: an icon's name finds no bitmap, and further down a
    // bitmap's name finds no icon. A failed lookup gives an object whose IsOk is false.
    EXPECT_FALSE(LoadBitmapResource("IDI_APPLICATION").IsOk());
    const wxIcon icon = LoadIconResource("IDI_APPLICATION");
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 32);
    EXPECT_EQ(icon.GetHeight(), 32);
    EXPECT_FALSE(LoadIconResource("IDB_LOAD").IsOk());

    // The segment picture: the diagonals cut the square into blue top, yellow right,
    // green bottom and red left, on grey.
    const wxImage segment = LoadBitmapResource("IDB_SEGMENT").ConvertToImage();
    // The picture is 15 pixels square, so its diagonals are y = x and y = 14 - x. (7, 2) has y
    // below both 7 and 14 - 7 and lies in the top triangle; (12, 7) has x above both 7 and 14 - 7
    // and lies in the right one. (0, 0) and (7, 7) are on a diagonal itself, hence grey.
    const struct {
        int x, y;
        wxColour colour;
    } samples[] = {
        {7, 2, *wxBLUE}, {12, 7, wxColour(255, 255, 0)},  {7, 12, wxColour(0, 192, 0)},
        {2, 7, *wxRED},  {0, 0, wxColour(192, 192, 192)}, {7, 7, wxColour(192, 192, 192)}};
    for (const auto& s : samples) {
        EXPECT_EQ(wxColour(segment.GetRed(s.x, s.y), segment.GetGreen(s.x, s.y),
                           segment.GetBlue(s.x, s.y)),
                  s.colour)
            << s.x << "," << s.y;
    }
}

TEST_F(MainFrameTest, AboutNamesTheMethodThenABlankLineThenFourIndentedLines) {
    NewFrame();
    Command(ID_ABOUT);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].caption, "Orlimo 2.0");
    EXPECT_EQ(m_messages[0].style, wxOK | wxICON_INFORMATION);
    // The last argument switches off wxSplit's escape character, which is a backslash by default,
    // so that every newline splits.
    const wxArrayString lines = wxSplit(m_messages[0].text, '\n', 0);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[0].Find("watershed"), wxNOT_FOUND);
    EXPECT_NE(lines[0].Find("irregular pyramid"), wxNOT_FOUND);
    // The blank line holds one space; an empty string would not match.
    EXPECT_EQ(lines[1], " ");
    for (size_t i = 2; i < 6; ++i) {
        EXPECT_TRUE(lines[i].StartsWith(" ")) << i;
        // Trim changes the string it is called on, so it works on a copy. A line of nothing but
        // spaces passes the check above and fails this one.
        EXPECT_FALSE(wxString(lines[i]).Trim().empty()) << i;
    }
    EXPECT_NE(lines[4].Find("README"), wxNOT_FOUND);
    EXPECT_NE(lines[5].Find("2026"), wxNOT_FOUND);
}

TEST_F(MainFrameTest, BestSizeBeforeAnyImageGivesAnEmptyCanvasOfMinimumWidth) {
    NewFrame();
    Settle();
    // The height to be kept is noted before the command runs, once the new window has settled.
    const wxSize before = m_frame->GetSize();
    Command(ID_BEST_SIZE);
    // With no image to fit, the window keeps its height rather than shrink to its bars.
    EXPECT_EQ(m_frame->GetSize().y, before.y);
    EXPECT_GE(m_frame->GetSize().y, 300);
    EXPECT_TRUE(m_frame->GetFileMenu()->IsEnabled(ID_BEST_SIZE));
    MyCanvas* canvas = m_frame->GetCanvas();
    EXPECT_EQ(canvas->GetImageWidth(), 0);
    EXPECT_EQ(canvas->GetImageHeight(), 0);
    // Only the width is taken: with an image of 0 x 0 it is the canvas's minimum, while the height
    // follows the window as it was.
    const int width = FittedCanvasClientSize(m_frame, 0, 0).x;
    EXPECT_TRUE(WaitFor([&] { return canvas->GetClientSize().x == width; }))
        << canvas->GetClientSize().x << ", not " << width;
    // The canvas's outer size includes its border, so it is this size, not its client size, that
    // must fill the window's client area.
    EXPECT_TRUE(WaitFor([&] { return m_frame->GetClientSize().x == canvas->GetSize().x; }))
        << m_frame->GetClientSize().x;
    EXPECT_EQ(canvas->GetDisplay(), nullptr);
}

// Every control of the tool bar lies inside the window: at start, after opening an image
// narrower than the tool bar, and after Best size.
TEST_F(MainFrameTest, ToolBarControlsStayInsideTheWindow) {
    NewFrame();
    const auto controlsInside = [&](const char* when) {
        // The stage is added to each failure message, since the same checks run three times.
        SCOPED_TRACE(when);
        const wxRect client(m_frame->GetClientAreaOrigin(), m_frame->GetClientSize());
        const wxToolBar* bar = m_frame->GetToolBar();
        // The first width is what the tools need and the second what the bar was given; together
        // with the next check this puts the needed width inside the window.
        EXPECT_LE(m_frame->ToolBarWidth(), bar->GetSize().x);
        EXPECT_LE(bar->GetSize().x, m_frame->GetClientSize().x);
        int controls = 0;
        for (size_t pos = 0; pos < bar->GetToolsCount(); ++pos) {
            const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(pos));
            // Buttons and separators have no control whose rectangle could be asked for.
            if (!tool->IsControl()) continue;
            ++controls;
            const wxRect rect = tool->GetControl()->GetScreenRect();
            const wxRect frame = m_frame->GetScreenRect();
            EXPECT_GE(rect.x, frame.x) << pos;
            // Control and frame are both taken in screen coordinates, and the client area's right
            // edge is moved there by adding the frame's x. With a frame at 100 and a client area
            // 600 wide starting at 0, the last pixel allowed is 100 + 599 = 699.
            EXPECT_LE(rect.GetRight(), frame.x + client.GetRight()) << pos;
            EXPECT_TRUE(tool->GetControl()->IsShownOnScreen()) << pos;
        }
        // Three labels and the three controls they name. The count also keeps the loop from
        // passing because it found nothing to check.
        EXPECT_EQ(controls, 6);
    };
    controlsInside("at start");
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("small.png", PatternImage(100, 100))));
    // The new size arrives some time after OpenImageFile returns, so the controls are measured
    // only once the canvas has reached it.
    ASSERT_TRUE(WaitFor([&] {
        return m_frame->GetCanvas()->GetClientSize() == FittedCanvasClientSize(m_frame, 100, 100);
    })) << m_frame->GetCanvas()->GetClientSize().x;
    controlsInside("after Open");
    Command(ID_BEST_SIZE);
    controlsInside("after Best size");
    // The user cannot make the window narrower than its tool bar either.
    EXPECT_GE(m_frame->GetMinSize().x, m_frame->ToolBarWidth());
}

// The window goes away the same way whether Exit is chosen or the close box is used.
class ClosingTest : public ShellTest, public testing::WithParamInterface<bool> {};

TEST_P(ClosingTest, WindowIsDestroyed) {
    NewFrame();
    bool destroyed = false;
    m_frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        // Destroy events of child windows travel up to the frame's handler as well, so only the
        // one sent by the frame itself counts. Skip passes the event on to the handlers that would
        // have had it without this one.
        if (event.GetEventObject() == m_frame) destroyed = true;
        event.Skip();
    });
    if (GetParam())
        Command(ID_EXIT);
    else
        m_frame->Close(false);  // what the close box sends
    // Closing only schedules the deletion, which the event loop carries out later. Find compares
    // the pointer without following it, so the question can still be asked when the window is
    // gone.
    EXPECT_TRUE(WaitFor([&] { return wxTopLevelWindows.Find(m_frame) == nullptr; }));
    EXPECT_TRUE(destroyed);
    // The pointer now refers to a deleted window and must not be used again.
    m_frame = nullptr;
}

INSTANTIATE_TEST_SUITE_P(ByExitAndByCloseBox, ClosingTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             // These become the last part of the test names, so they must differ
                             // from each other and hold only characters allowed there.
                             return info.param ? "Exit" : "CloseBox";
                         });

}  // namespace
