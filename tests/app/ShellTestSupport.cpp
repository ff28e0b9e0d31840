// Shared pieces of the window tests.
#include "ShellTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "Dialogs.h"
#include "MyCanvas.h"
#include "Segmentation.h"
#include "engine/support/PhotoLikeImage.h"

// Puts recording hooks in place of the shell's dialogs and log, drives a real main window through
// its event loop, and computes expected results by calling the engine directly. SetUp installs the
// hooks and a temporary folder, and TearDown undoes both; in between, a test queues paths in
// m_answers, runs commands and reads what was recorded. The EngineReference functions free the
// engine's retained state before and after their run, so they also drop whatever a window's run
// had left there.
void ShellTest::SetUp() {
    m_log = new CollectingLog;
    m_oldLog = wxLog::SetActiveTarget(m_log);

    // The hooks capture this, so TearDown must clear them before the fixture goes. Answers are
    // used up front to back; with none left the selector returns an empty path.
    Dialogs::fileSelector = [this](const wxString& title, const wxString& folder,
                                   const wxString& name, const wxString& extension,
                                   const wxString& filter, int flags, int* filterIndex) {
        m_fileRequests.push_back({title, extension, filter, flags, folder, name});
        if (filterIndex) *filterIndex = m_filterAnswer;
        if (m_answers.empty()) return wxString();
        wxString path = m_answers.front();
        m_answers.pop_front();
        return path;
    };
    Dialogs::messageBox = [this](const wxString& text, const wxString& caption, long style) {
        m_messages.push_back({text, caption, style});
        return wxOK;
    };

    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "orlimo-app-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Set only once the folder exists: a failed assertion leaves SetUp early, and the empty m_dir
    // keeps TearDown from removing anything.
    m_dir = pattern;
}

void ShellTest::TearDown() {
    // A test may have closed the window already. Find only compares pointers, so a stale m_frame
    // is not dereferenced.
    if (m_frame && wxTopLevelWindows.Find(m_frame)) m_frame->Destroy();
    // Destroy defers deleting a top-level window to idle time; these rounds let that happen while
    // the hooks and the log are still installed.
    Settle();
    Dialogs::fileSelector = nullptr;
    Dialogs::messageBox = nullptr;
    // SetActiveTarget hands back the log it replaces, here the one made in SetUp, which the
    // fixture must delete itself.
    delete wxLog::SetActiveTarget(m_oldLog);
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
}

MainFrame* ShellTest::NewFrame() {
    m_frame = new MainFrame(kAppTitle, wxDefaultPosition, wxSize(538, 300));
    m_frame->Show(true);
    Settle();
    return m_frame;
}

void ShellTest::Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(m_frame);
    m_frame->ProcessWindowEvent(event);
    // Segmentation commands run in the background; the tests read their outcome.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Running out of time is not reported here; a test that depends on the end of the run has to
    // check IsSegmenting itself.
    while (m_frame->IsSegmenting() && std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Settle();
}

bool ShellTest::WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the clock, so one that already holds returns without
    // sleeping, and one that comes true during the last sleep still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool ShellTest::WaitForOpening() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_frame->IsOpening() && std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asks the window rather than the clock, so an opening that ends right at the deadline counts
    // as done.
    return !m_frame->IsOpening();
}

void ShellTest::Settle() {
    // Handling one event can queue others, such as a paint after a resize, hence repeated rounds;
    // they take at least 100 ms in total.
    for (int i = 0; i < 20; ++i) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

wxString ShellTest::TempPath(const std::string& name) const {
    // The name may contain subfolders, which are created, but it must be relative: an absolute one
    // would replace m_dir.
    const std::filesystem::path path = std::filesystem::path(m_dir) / name;
    std::filesystem::create_directories(path.parent_path());
    return wxString::FromUTF8(path.string());
}

wxString ShellTest::WriteImage(const std::string& name, const wxImage& image) const {
    const wxString path = TempPath(name);
    // SaveFile picks the format from the name's extension. A failure is recorded, but the path is
    // still returned.
    EXPECT_TRUE(image.SaveFile(path)) << name;
    return path;
}

wxString ShellTest::WriteBytes(const std::string& name, const std::string& bytes) const {
    const wxString path = TempPath(name);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path.ToStdString(), std::ios::binary) << bytes;
    return path;
}

namespace {

// The window's parameters, written out here rather than taken from the window's code.
WatershedParams WindowWatershedParams() { return WatershedParams{1, 2, 5.0}; }
// The fourth value is a quarter of the threshold and keeps its fraction: 30 gives 7.5.
PyramidParams WindowPyramidParams(int threshold) {
    return PyramidParams{0, 0, threshold, static_cast<float>(threshold * 0.25), 10, 99, 0};
}

// Must run before FreeSegmentation, since it reads the engine's own buffers; bytes is the size of
// one whole image.
void ReadPyramid(EngineReference& ref, const LevelOutputs& outputs, const Pyramid& pyramid,
                 size_t bytes, const std::vector<float>& scales) {
    ref.levels = outputs.levelCount;
    ref.maxDeviation = pyramid.maxDeviation;
    for (int k = 0; k < outputs.levelCount; ++k) {
        ref.regionCounts.push_back(outputs.regionCounts[k]);
        // Every level shares one image: each is rendered before it is read.
        SelectLevel(k);
        ref.levelImages.emplace_back(outputs.images[k], outputs.images[k] + bytes);
    }
    // Each cut is read from the last level's image, so it is copied before the next scale is
    // selected. Asking for scales needs at least one level.
    for (float scale : scales) {
        const int regions = SelectScale(scale);
        const unsigned char* cut = outputs.images[outputs.levelCount - 1];
        ref.cuts.push_back({regions, std::vector<unsigned char>(cut, cut + bytes)});
    }
}

}  // namespace

EngineReference EngineReference::WatershedOnly(const wxImage& image) {
    // Plain wxImage copies share their pixels; Copy gives the engine, which takes a writable
    // pointer, a buffer apart from the caller's.
    wxImage copy = image.Copy();
    SegImage seg{copy.GetData(), 3, copy.GetWidth(), copy.GetHeight(),
                 copy.GetWidth() * copy.GetHeight()};
    const WatershedParams params = WindowWatershedParams();
    WatershedResult result{};
    EngineReference ref;
    FreeSegmentation();
    EXPECT_EQ(WatershedSegmentation(&seg, &params, &result), 0);
    // With nothing retained, the reference keeps its zero and empty defaults.
    if (WatershedRetained()) {
        ref.basins = result.basinCount;
        ref.watershedImage = Samples(result.image, seg.width, seg.height);
    }
    FreeSegmentation();
    return ref;
}

EngineReference EngineReference::PyramidOnly(const wxImage& image, int threshold,
                                             const std::vector<float>& scales) {
    wxImage copy = image.Copy();
    SegImage seg{copy.GetData(), 3, copy.GetWidth(), copy.GetHeight(),
                 copy.GetWidth() * copy.GetHeight()};
    const PyramidParams params = WindowPyramidParams(threshold);
    LevelOutputs outputs{};
    Pyramid pyramid{};
    EngineReference ref;
    FreeSegmentation();
    EXPECT_EQ(PyramidSegmentation(&seg, &params, &outputs, &pyramid), 0);
    // The byte count is widened before multiplying; 400 x 300 pixels make 360000 bytes.
    if (PyramidRetained())
        ReadPyramid(ref, outputs, pyramid, static_cast<size_t>(seg.pixelCount) * 3, scales);
    FreeSegmentation();
    return ref;
}

EngineReference EngineReference::WatershedPyramid(const wxImage& image, int threshold,
                                                  const std::vector<float>& scales) {
    wxImage copy = image.Copy();
    SegImage seg{copy.GetData(), 3, copy.GetWidth(), copy.GetHeight(),
                 copy.GetWidth() * copy.GetHeight()};
    const WatershedParams watershedParams = WindowWatershedParams();
    const PyramidParams pyramidParams = WindowPyramidParams(threshold);
    WatershedResult result{};
    LevelOutputs outputs{};
    Pyramid pyramid{};
    EngineReference ref;
    FreeSegmentation();
    EXPECT_EQ(WatershedPyramidSegmentation(&seg, &watershedParams, &pyramidParams, &result,
                                           &outputs, &pyramid),
              0);
    // The basins and watershed image are also filled in only if the pyramid was retained.
    if (PyramidRetained()) {
        ref.basins = result.basinCount;
        ref.watershedImage = Samples(result.image, seg.width, seg.height);
        ReadPyramid(ref, outputs, pyramid, static_cast<size_t>(seg.pixelCount) * 3, scales);
    }
    FreeSegmentation();
    return ref;
}

wxImage PhotoImage(int width, int height) {
    const std::vector<uint8_t> rgb = MakePhotoLikeImage(width, height);
    // Passing false skips clearing the pixels, as the copy below overwrites them.
    wxImage image(width, height, false);
    std::copy(rgb.begin(), rgb.end(), image.GetData());
    return image;
}

wxImage PatternImage(int width, int height) {
    // One step right adds 7 to red and one step down adds 1, modulo 256, so adjacent pixels differ
    // even where red wraps: x = 36 gives 252, x = 37 gives 3.
    wxImage image(width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetRGB(x, y, (x * 7 + y) & 0xFF, (y * 13 + 2 * x) & 0xFF, (x * y + 91) & 0xFF);
    return image;
}

std::vector<unsigned char> Samples(const wxImage& image) {
    return Samples(image.GetData(), image.GetWidth(), image.GetHeight());
}

std::vector<unsigned char> Samples(const unsigned char* data, int width, int height) {
    if (!data) return {};
    // Expects three bytes per pixel with no padding between rows.
    return std::vector<unsigned char>(data, data + static_cast<size_t>(width) * height * 3);
}

wxSize FittedCanvasClientSize(const MainFrame* frame, int width, int height) {
    const MyCanvas* canvas = frame->GetCanvas();
    // The tool bar's width applies to the canvas with its border, so the border comes off: image
    // 300, tool bar 600 and border 4 give 596.
    const int border = canvas->GetSize().x - canvas->GetClientSize().x;
    return wxSize(std::max({width, 538, frame->ToolBarWidth() - border}), height);
}

// GetItemLabel keeps the mnemonic ampersand and the accelerator text after the tab, so expected
// labels must include them.
std::vector<wxString> MenuLabels(const wxMenu* menu) {
    std::vector<wxString> labels;
    for (const wxMenuItem* item : menu->GetMenuItems())
        labels.push_back(item->IsSeparator() ? wxString("-") : item->GetItemLabel());
    return labels;
}
