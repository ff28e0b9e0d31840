// The View menu, the readout and the region borders, read back from the screen and checked
// against the label maps the command-line tool writes for the same level or cut.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include "LabelFileReader.h"
#include "MyCanvas.h"
#include "RegionBorders.h"
#include "ScreenGrab.h"
#include "ShellTestSupport.h"

namespace {

class ViewMenuTest : public ShellTest {
protected:
    MyCanvas* Open(const std::string& name, const wxImage& image) {
        NewFrame();
        EXPECT_TRUE(m_frame->OpenImageFile(WriteImage(name, image)));
        EXPECT_TRUE(WaitForOpening());
        Settle();
        return m_frame->GetCanvas();
    }

    wxString Field(int field) const { return m_frame->GetStatusBar()->GetStatusText(field); }

    // The tool's label map of the input for the given method and options.
    LabelFile ToolLabels(const wxString& input, const std::string& arguments) {
        const std::string labels = std::string(TempPath("tool-labels.png").utf8_str());
        const std::string command = std::string(ORLIMO_SEGMENT_TOOL) + " -q " + arguments + " -o " +
                                    std::string(TempPath("tool-out.png").utf8_str()) +
                                    " --labels " + labels + " " + std::string(input.utf8_str());
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        LabelFile file;
        std::string error;
        EXPECT_TRUE(ReadLabelPng(labels, &file, &error)) << error;
        return file;
    }

    void MoveSlider(wxSlider* slider, int value) {
        slider->SetValue(value);
        wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
        event.SetEventObject(slider);
        event.SetInt(value);
        slider->GetEventHandler()->ProcessEvent(event);
        Settle();
    }

    // The client area's pixels that show the image at 1:1, less the inset, from the screen.
    wxImage GrabImageArea(const MyCanvas* canvas, wxRect* area) const {
        const wxSize client = canvas->GetClientSize();
        *area = wxRect(kInset, kInset, client.x - 2 * kInset, client.y - 2 * kInset)
                    .Intersect(wxRect(0, 0, canvas->GetImageWidth(), canvas->GetImageHeight()));
        return Grab(wxRect(canvas->ClientToScreen(area->GetTopLeft()), area->GetSize()));
    }

    wxUIActionSimulator m_user;
};

TEST_F(ViewMenuTest, ALargeImageOpensFittedAndAQuarterShowsEveryFourthPixel) {
    const wxImage image = PatternImage(6000, 4000);
    const std::vector<unsigned char> samples = Samples(image);
    MyCanvas* canvas = Open("large.bmp", image);
    const auto wholeInWindow = [&] {
        const wxSize client = canvas->GetClientSize();
        return canvas->GetZoom().ScreenLength(6000) <= client.x &&
               canvas->GetZoom().ScreenLength(4000) <= client.y;
    };
    EXPECT_TRUE(canvas->GetZoom() < ViewZoom(1, 4));
    ASSERT_TRUE(WaitFor(wholeInWindow)) << canvas->GetZoom().Text();
    // Nearly filling one side of the window, with no scroll offset.
    EXPECT_GT(canvas->GetZoom().ScreenLength(6000), canvas->GetClientSize().x * 9 / 10);
    EXPECT_EQ(canvas->CalcUnscrolledPosition(wxPoint(0, 0)), wxPoint(0, 0));
    EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, samples); }));
    EXPECT_TRUE(Field(kFieldZoom).StartsWith("zoom: ")) << Field(kFieldZoom);

    // One step in from the fit is a quarter: screen pixel (x, y) shows image pixel
    // (4x + 2, 4y + 2), the one under its centre.
    Command(ID_ZOOM_IN);
    ASSERT_EQ(canvas->GetZoom(), ViewZoom(1, 4));
    EXPECT_EQ(Field(kFieldZoom), "zoom: 1/4x");
    const wxSize client = canvas->GetClientSize();
    EXPECT_EQ(canvas->GetVirtualSize(), wxSize(std::max(1500, client.x), std::max(1000, client.y)));
    const auto showsQuarter = [&] {
        const wxPoint origin = canvas->CalcUnscrolledPosition(wxPoint(0, 0));
        const wxRect area(kInset, kInset, client.x - 2 * kInset, client.y - 2 * kInset);
        const wxImage shown =
            Grab(wxRect(canvas->ClientToScreen(area.GetTopLeft()), area.GetSize()));
        for (int y = 0; y < area.height; y += 7)
            for (int x = 0; x < area.width; ++x) {
                const int ix = 4 * (origin.x + area.x + x) + 2;
                const int iy = 4 * (origin.y + area.y + y) + 2;
                if (shown.GetRed(x, y) != image.GetRed(ix, iy) ||
                    shown.GetGreen(x, y) != image.GetGreen(ix, iy) ||
                    shown.GetBlue(x, y) != image.GetBlue(ix, iy))
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(WaitFor(showsQuarter));

    // Fit brings the whole back; the next image starts at its own zoom, 1 for a small one.
    Command(ID_ZOOM_FIT);
    EXPECT_TRUE(canvas->GetZoom() < ViewZoom(1, 4));
    EXPECT_TRUE(WaitFor(wholeInWindow));
    EXPECT_TRUE(m_frame->OpenImageFile(WriteImage("small.png", PatternImage(200, 100))));
    EXPECT_EQ(canvas->GetZoom(), ViewZoom());
    EXPECT_EQ(Field(kFieldZoom), "zoom: 1x");
}

TEST_F(ViewMenuTest, ReadoutGivesPositionColoursAndTheToolsRegionNumberUnderThePointer) {
    const wxImage image = PhotoImage(160, 120);
    MyCanvas* canvas = Open("photo.png", image);
    const wxString input = TempPath("photo.png");
    Command(ID_PYRAMID_ONLY);
    ASSERT_TRUE(m_frame->GetLevelSlider()->IsEnabled());
    m_frame->Raise();
    Settle();

    // The last level as the run shows it, a lower level, and a scale cut, each against the
    // tool's map for the same choice.
    const struct {
        const char* name;
        int level;  // -1: a scale cut
        int scale;
        std::string arguments;
    } shown[] = {{"final", -2, 0, "pyramid"},
                 {"level 1", 1, 0, "--level 1 pyramid"},
                 {"scale 6", -1, 6, "--scale 6 pyramid"}};
    for (const auto& s : shown) {
        SCOPED_TRACE(s.name);
        if (s.level >= 0) MoveSlider(m_frame->GetLevelSlider(), s.level);
        if (s.level == -1) MoveSlider(m_frame->GetScaleSlider(), s.scale);
        const LabelFile tool = ToolLabels(input, s.arguments);
        ASSERT_EQ(tool.labels.size(), 160u * 120u);
        const ShownRegions* regions = canvas->GetShownRegions();
        ASSERT_NE(regions, nullptr);
        EXPECT_EQ(regions->Labels(), tool.labels);

        // The pointer rests on the last pixel between choices: the readout follows a slider
        // without the pointer moving.
        const wxPoint pixels[] = {{83, 41}, {0, 0}, {159, 119}, {83, 41}};
        bool resting = s.level != -2;  // the pointer is already on the first pixel
        for (const wxPoint& p : pixels) {
            SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
            const uint32_t region = tool.labels[p.y * 160 + p.x];
            const auto count = std::count(tool.labels.begin(), tool.labels.end(), region);
            const unsigned char* shownRgb = canvas->GetDisplay() + (p.y * 160 + p.x) * 3;
            const wxString expected = wxString::Format(
                wxString::FromUTF8(
                    "x %d y %d  RGB %d %d %d \xE2\x86\x92 %d %d %d  region %u: %d px"),
                p.x, p.y, image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y),
                shownRgb[0], shownRgb[1], shownRgb[2], region, static_cast<int>(count));
            if (!resting) m_user.MouseMove(canvas->ClientToScreen(canvas->CalcScrolledPosition(p)));
            resting = false;
            EXPECT_TRUE(WaitFor([&] { return Field(kFieldReadout) == expected; }))
                << Field(kFieldReadout) << "\nexpected " << expected;
        }
    }
    // Off the image, to the right of a narrow one, the readout is empty.
    m_user.MouseMove(canvas->ClientToScreen(wxPoint(300, 60)));
    EXPECT_TRUE(WaitFor([&] { return Field(kFieldReadout).empty(); })) << Field(kFieldReadout);
}

TEST_F(ViewMenuTest, BordersChangeExactlyTheBorderPixelsOverTheResultAndOverTheOriginal) {
    const wxImage image = PhotoImage(200, 150);
    MyCanvas* canvas = Open("photo.png", image);
    Command(ID_WATERSHED_PYRAMID);
    MoveSlider(m_frame->GetLevelSlider(), 2);
    const ShownRegions* regions = canvas->GetShownRegions();
    ASSERT_NE(regions, nullptr);
    const std::vector<uint32_t> labels = regions->Labels();
    const auto border = [&](int x, int y) {
        const uint32_t here = labels[y * 200 + x];
        return (x + 1 < 200 && labels[y * 200 + x + 1] != here) ||
               (y + 1 < 150 && labels[(y + 1) * 200 + x] != here);
    };
    const std::vector<unsigned char> result = Samples(canvas->GetDisplay(), 200, 150);
    ASSERT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, result); }));

    for (const bool overOriginal : {false, true}) {
        SCOPED_TRACE(overOriginal ? "over the original" : "over the result");
        if (overOriginal) {
            m_frame->GetViewMenu()->Check(ID_SHOW_ORIGINAL, true);
            Command(ID_SHOW_ORIGINAL);
        }
        const std::vector<unsigned char> under = overOriginal ? Samples(image) : result;
        ASSERT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, under); }));
        m_frame->GetViewMenu()->Check(ID_SHOW_BORDERS, true);
        Command(ID_SHOW_BORDERS);
        int borderPixels = 0;
        const auto bordersDrawn = [&] {
            wxRect area;
            const wxImage shown = GrabImageArea(canvas, &area);
            borderPixels = 0;
            for (int y = 0; y < area.height; ++y)
                for (int x = 0; x < area.width; ++x) {
                    const int ix = area.x + x;
                    const int iy = area.y + y;
                    const unsigned char* want =
                        border(ix, iy) ? kBorderColour : &under[(iy * 200 + ix) * 3];
                    if (std::memcmp(shown.GetData() + (y * area.width + x) * 3, want, 3) != 0)
                        return false;
                    borderPixels += border(ix, iy);
                }
            return true;
        };
        EXPECT_TRUE(WaitFor(bordersDrawn));
        EXPECT_GT(borderPixels, 100);
        // On screen only: the buffers and what Save as writes keep the result.
        EXPECT_EQ(Samples(canvas->GetDisplay(), 200, 150), result);
        m_frame->GetViewMenu()->Check(ID_SHOW_BORDERS, false);
        Command(ID_SHOW_BORDERS);
        EXPECT_TRUE(WaitFor([&] { return ScreenShowsView(canvas, under); }));
    }
}

}  // namespace
