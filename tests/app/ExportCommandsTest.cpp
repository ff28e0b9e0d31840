// Save as and the exports of the File menu: the names and folder the dialog offers, the
// extension a chosen filter adds, and exported files equal to the tool's for the same level
// or cut.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/slider.h>
#include <wx/statusbr.h>

#include "MyCanvas.h"
#include "ShellTestSupport.h"

namespace {

std::string FileBytes(const wxString& path) {
    std::ifstream in(std::string(path.utf8_str()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ExportCommandsTest : public ShellTest {
protected:
    // A window with the photograph-like picture open as NAME.png, segmented by the command.
    wxString OpenAndSegment(int command) {
        NewFrame();
        const wxString input = WriteImage("photo.png", PhotoImage(150, 110));
        EXPECT_TRUE(m_frame->OpenImageFile(input));
        Command(command);
        return input;
    }

    // Runs the tool with these arguments before the input; the outputs go to tool-*.
    void RunTool(const std::string& arguments, const wxString& input) {
        const std::string command = std::string(ORLIMO_SEGMENT_TOOL) + " -q " + arguments + " -o " +
                                    Path("tool-out.png") + " " + std::string(input.utf8_str());
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::string Path(const std::string& name) const {
        return std::string(TempPath(name).utf8_str());
    }

    void MoveSlider(wxSlider* slider, int value) {
        slider->SetValue(value);
        wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
        event.SetEventObject(slider);
        event.SetInt(value);
        slider->GetEventHandler()->ProcessEvent(event);
        Settle();
    }

    // Answers the next dialog with this path and runs the command.
    void ExportTo(int command, const wxString& path) {
        m_fileRequests.clear();
        m_answers.push_back(path);
        Command(command);
        EXPECT_TRUE(m_messages.empty()) << (m_messages.empty() ? "" : m_messages[0].text);
    }

    wxString Status0() const { return m_frame->GetStatusBar()->GetStatusText(0); }
};

TEST_F(ExportCommandsTest, SaveOffersTheImagesFolderANameAfterWhatIsShownAndAddsTheExtension) {
    const wxString input = OpenAndSegment(ID_PYRAMID_ONLY);
    const wxString folder = wxFileName(input).GetPath();
    Command(ID_SAVE_IMAGE);  // cancelled
    ASSERT_EQ(m_fileRequests.size(), 1u);
    EXPECT_EQ(m_fileRequests[0].folder, folder);
    EXPECT_EQ(m_fileRequests[0].name, "photo-pyramid.png");
    MoveSlider(m_frame->GetLevelSlider(), 1);
    Command(ID_SAVE_IMAGE);
    EXPECT_EQ(m_fileRequests.back().name, "photo-level-1.png");
    MoveSlider(m_frame->GetScaleSlider(), 5);
    Command(ID_SAVE_IMAGE);
    EXPECT_EQ(m_fileRequests.back().name, "photo-scale-5.png");

    // A name typed without an extension takes the chosen filter's: PNG as preselected, PPM
    // when chosen; the status bar says what was saved.
    m_answers.push_back(TempPath("typed"));
    Command(ID_SAVE_IMAGE);
    EXPECT_TRUE(m_messages.empty());
    ASSERT_TRUE(wxFileName::FileExists(TempPath("typed.png")));
    EXPECT_FALSE(wxFileName::FileExists(TempPath("typed")));
    EXPECT_EQ(Status0(), "Saved typed.png");
    wxImage back;
    ASSERT_TRUE(back.LoadFile(TempPath("typed.png")));
    EXPECT_EQ(Samples(back), Samples(m_frame->GetCanvas()->GetDisplay(), 150, 110));
    m_filterAnswer = 4;
    m_answers.push_back(TempPath("typed"));
    Command(ID_SAVE_IMAGE);
    EXPECT_TRUE(wxFileName::FileExists(TempPath("typed.ppm")));
    EXPECT_EQ(Status0(), "Saved typed.ppm");
    // A name with an extension keeps it.
    m_filterAnswer = -1;
    m_answers.push_back(TempPath("kept.bmp"));
    Command(ID_SAVE_IMAGE);
    EXPECT_TRUE(wxFileName::FileExists(TempPath("kept.bmp")));
    EXPECT_FALSE(wxFileName::FileExists(TempPath("kept.bmp.png")));
}

TEST_F(ExportCommandsTest, ExportsAreUsableOnlyAfterARunAndLevelsOnlyAfterAPyramid) {
    NewFrame();
    const wxMenu* file = m_frame->GetFileMenu();
    const auto states = [&] {
        return std::vector<bool>{file->IsEnabled(ID_EXPORT_LABELS),
                                 file->IsEnabled(ID_EXPORT_REGIONS),
                                 file->IsEnabled(ID_EXPORT_LEVELS)};
    };
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("photo.png", PhotoImage(40, 30))));
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));
    Command(ID_WATERSHED_ONLY);
    EXPECT_EQ(states(), (std::vector<bool>{true, true, false}));
    Command(ID_WATERSHED_PYRAMID);
    EXPECT_EQ(states(), (std::vector<bool>{true, true, true}));
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("other.png", PhotoImage(30, 40))));
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));
}

// The label map, the region table and every level, exported from the window, equal the
// tool's files for the same method and the same level or cut, byte for byte.
TEST_F(ExportCommandsTest, ExportedFilesEqualTheToolsForTheSameLevelOrCut) {
    const struct {
        const char* name;
        int command;
        std::string method;
        int level;  // moved to with the slider; -1: none
        int scale;  // -1: none
        std::string toolChoice;
    } cases[] = {
        {"watershed", ID_WATERSHED_ONLY, "watershed", -1, -1, ""},
        {"pyramid", ID_PYRAMID_ONLY, "pyramid", -1, -1, ""},
        {"pyramid level 2", ID_PYRAMID_ONLY, "pyramid", 2, -1, "--level 2"},
        {"combined cut 7", ID_WATERSHED_PYRAMID, "watershed-pyramid", -1, 7, "--scale 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString input = OpenAndSegment(c.command);
        if (c.level >= 0) MoveSlider(m_frame->GetLevelSlider(), c.level);
        if (c.scale >= 0) MoveSlider(m_frame->GetScaleSlider(), c.scale);
        const bool pyramid = c.method != "watershed";
        RunTool(c.toolChoice + " --labels " + Path("tool-labels.png") + " --regions " +
                    Path("tool-regions.csv") + " " + c.method,
                input);
        ExportTo(ID_EXPORT_LABELS, TempPath("window-labels.png"));
        EXPECT_EQ(Status0(), "Saved window-labels.png");
        EXPECT_EQ(FileBytes(TempPath("window-labels.png")), FileBytes(TempPath("tool-labels.png")));
        ExportTo(ID_EXPORT_REGIONS, TempPath("window-regions"));  // the .csv is added
        const std::string table = FileBytes(TempPath("window-regions.csv"));
        EXPECT_EQ(table, FileBytes(TempPath("tool-regions.csv")));
        EXPECT_EQ(table.substr(0, table.find('\n')),
                  "label,pixels,min_x,min_y,max_x,max_y,centroid_x,centroid_y,r_mean,g_mean,"
                  "b_mean,r_shown,g_shown,b_shown,level");
        if (!pyramid) continue;
        // A TIFF by its extension, as the tool writes it.
        RunTool(c.toolChoice + " --labels " + Path("tool-labels.tif") + " " + c.method, input);
        ExportTo(ID_EXPORT_LABELS, TempPath("window-labels.tif"));
        EXPECT_EQ(FileBytes(TempPath("window-labels.tif")), FileBytes(TempPath("tool-labels.tif")));
    }
}

TEST_F(ExportCommandsTest, EveryLevelGoesIntoAFolderAsTheToolWritesThem) {
    const wxString input = OpenAndSegment(ID_WATERSHED_PYRAMID);
    // A scale cut on display must not replace the last level in the folder.
    MoveSlider(m_frame->GetScaleSlider(), 4);
    RunTool("--levels-dir " + Path("tool-levels") + " watershed-pyramid", input);
    ExportTo(ID_EXPORT_LEVELS, TempPath("window-levels"));
    EXPECT_EQ(m_fileRequests.at(0).name, "photo-watershed-pyramid-levels");
    const int levels = m_frame->GetCanvas()->GetLevels();
    ASSERT_GT(levels, 2);
    for (int k = 0; k < levels; ++k) {
        const wxString name = wxString::Format("level-%03d.png", k);
        SCOPED_TRACE(name);
        const std::string tool = FileBytes(TempPath("tool-levels/" + std::string(name.utf8_str())));
        ASSERT_FALSE(tool.empty());
        EXPECT_EQ(FileBytes(TempPath("window-levels/" + std::string(name.utf8_str()))), tool);
    }
    EXPECT_FALSE(wxFileName::FileExists(TempPath(
        "window-levels/" + std::string(wxString::Format("level-%03d.png", levels).utf8_str()))));
    // The cut stays on display.
    EXPECT_EQ(m_frame->GetCanvas()->GetShown().kind, ShownSelection::Scale);
}

}  // namespace
