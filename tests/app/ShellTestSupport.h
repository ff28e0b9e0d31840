// Shared pieces of the window tests: a fixture that answers the shell's dialogs and collects
// the toolkit's log instead of showing modal boxes, temporary image files, and a bounded wait
// for the toolkit to catch up with size and paint requests.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/string.h>

#include "MainFrame.h"

// Collects error and warning messages so that a test can read them and nothing blocks.
class CollectingLog : public wxLog {
public:
    std::vector<wxString> messages;

protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override {
        if (level <= wxLOG_Warning) messages.push_back(msg);
    }
};

struct FileRequest {
    wxString title, extension, filter;
    int flags;
    wxString folder, name;  // where the selector starts and the name it offers
};

struct MessageShown {
    wxString text, caption;
    long style;
};

class ShellTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A shown main window as the application opens it.
    MainFrame* NewFrame();
    // Runs a command as the menu, a tool or an accelerator would, and waits for a
    // segmentation it starts to end.
    void Command(int id);
    // Processes events until done() holds or a few seconds have passed; returns done().
    static bool WaitFor(const std::function<bool()>& done);
    // Lets the toolkit finish pending size and paint work.
    static void Settle();
    // Waits up to a minute, processing events, for a large image opening in the background
    // to end; returns whether it did.
    bool WaitForOpening() const;

    // A path inside this test's own temporary folder.
    wxString TempPath(const std::string& name) const;
    // Saves the image under TempPath(name) and returns the path.
    wxString WriteImage(const std::string& name, const wxImage& image) const;
    wxString WriteBytes(const std::string& name, const std::string& bytes) const;

    CollectingLog* m_log = nullptr;
    std::deque<wxString> m_answers;  // paths the file selector returns, in order
    int m_filterAnswer = -1;         // the filter entry chosen: -1, the one preselected
    std::vector<FileRequest> m_fileRequests;
    std::vector<MessageShown> m_messages;
    MainFrame* m_frame = nullptr;

private:
    wxLog* m_oldLog = nullptr;
    std::string m_dir;
};

// What the engine itself gives for an image under the window's constant parameters, run
// straight through its entry points and released again, for comparison with the window.
struct EngineReference {
    int basins = 0;
    std::vector<unsigned char> watershedImage;
    int levels = 0;
    std::vector<int> regionCounts;
    std::vector<std::vector<unsigned char>> levelImages;  // levels 0 to levels - 1
    float maxDeviation = 0.0f;
    struct Cut {
        int regions;
        std::vector<unsigned char> image;
    };
    std::vector<Cut> cuts;  // one per scale asked for, in order

    static EngineReference WatershedOnly(const wxImage& image);
    static EngineReference PyramidOnly(const wxImage& image, int threshold,
                                       const std::vector<float>& scales = {});
    static EngineReference WatershedPyramid(const wxImage& image, int threshold,
                                            const std::vector<float>& scales = {});
};

// An image whose every pixel differs from its neighbours, so shifted or swapped samples show.
wxImage PatternImage(int width, int height);
// The deterministic photograph-like picture of the engine tests as a toolkit image.
wxImage PhotoImage(int width, int height);
// RGB samples of an image as a byte vector.
std::vector<unsigned char> Samples(const wxImage& image);
std::vector<unsigned char> Samples(const unsigned char* data, int width, int height);
// The canvas's client size after Open or Best size of an image that fits the screen: the
// image's size, but at least 538 wide and as wide as the tool bar holds the window.
wxSize FittedCanvasClientSize(const MainFrame* frame, int width, int height);
// Items of the menu in order: the label, or "-" for a separator.
std::vector<wxString> MenuLabels(const wxMenu* menu);
