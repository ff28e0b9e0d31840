// The background opening of a large image file and what the window shows around it.
#include "ImageOpening.h"

#include <new>
#include <string>
#include <thread>

#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "MainFrame.h"
#include "MyCanvas.h"
#include "ProcessClock.h"
#include "SegmentationRun.h"

namespace {

// As for a segmentation: how often the window looks whether the decoder has returned, and
// how often the progress text changes.
constexpr int kPollMs = 50;
// Five polls long, so most timer ticks only look at the finished flag.
constexpr int64_t kProgressMs = 250;

// Global and atomic: an abandoned thread outlives its ImageOpening and still has to count itself
// out.
std::atomic<int> g_decodesRunning{0};

// The commands off while an opening goes on: those of a run, and the exports.
std::vector<int> OpeningCommands() {
    std::vector<int> ids = SegmentationRun::ConflictingCommands();
    for (int id : {ID_EXPORT_LABELS, ID_EXPORT_REGIONS, ID_EXPORT_LEVELS}) ids.push_back(id);
    return ids;
}

}  // namespace

// What the decoding thread shares with the window; whichever lets go last frees it.
struct ImageOpening::Decode {
    // The image and error are plain fields without a lock. The decoding thread writes them before
    // it sets finished, and the window reads them only after it has seen finished.
    std::unique_ptr<ImageInput> input;
    std::function<void(const std::atomic<bool>&)> before;
    RgbImage image;
    std::string error;
    std::atomic<bool> finished{false};
    std::atomic<bool> abandoned{false};
};

std::function<void(const std::atomic<bool>&)> ImageOpening::beforeDecode;

int ImageOpening::DecodesRunning() { return g_decodesRunning.load(); }

std::unique_ptr<ImageInput> ImageOpening::OpenLarge(const wxString& path) {
    std::string error;
    const int64_t maxPixels = MaxPixelsFromEnvironment(&error);
    if (!error.empty()) return nullptr;
    auto input = std::make_unique<ImageInput>();
    if (!input->Open(std::string(path.utf8_str()), maxPixels).empty()) return nullptr;
    const auto& size = input->Dimensions();
    // The limit itself still opens in the foreground: 2000 x 2000 is exactly 4,000,000 and gives
    // null, 2001 x 2000 goes to the background.
    if (!size || size->width * size->height <= kBackgroundPixels) return nullptr;
    return input;
}

ImageOpening::ImageOpening(MainFrame* frame, MyCanvas* canvas, const wxString& path,
                           std::unique_ptr<ImageInput> input)
    : m_frame(frame), m_canvas(canvas), m_path(path), m_decode(std::make_shared<Decode>()) {
    m_menuHelp = frame->GetStatusBar()->GetStatusText(kFieldMenuHelp);
    for (int id : OpeningCommands()) {
        const wxToolBar* tools = frame->GetToolBar();
        // A command without a tool is recorded as off; the restore looks for the tool again before
        // touching it.
        const bool tool = tools && tools->FindById(id) && tools->GetToolEnabled(id);
        m_enabled.push_back({id, frame->GetFileMenu()->IsEnabled(id), tool});
    }
    m_scaleSlider = frame->GetScaleSlider()->IsEnabled();
    m_levelSlider = frame->GetLevelSlider()->IsEnabled();
    // Must follow the recording above, or the states saved would all be "off".
    SetCommandsEnabled(false);
    canvas->SetCursor(wxCursor(wxCURSOR_WAIT));

    if (const auto& size = input->Dimensions())
        m_sizeText = wxString::Format(" (%lld x %lld)", static_cast<long long>(size->width),
                                      static_cast<long long>(size->height));
    m_decode->input = std::move(input);
    m_decode->before = beforeDecode;
    m_startMs = ProcessClockMs();
    m_lastProgressMs = m_startMs;
    // Counted before the thread exists, so DecodesRunning cannot miss one that is just starting.
    ++g_decodesRunning;
    // The thread captures the shared record and not this object, so the ImageOpening may be
    // destroyed while the decoder works.
    std::thread([decode = m_decode] {
        if (decode->before) decode->before(decode->abandoned);
        // An opening cancelled before this point skips the decoder altogether.
        if (!decode->abandoned) {
            try {
                decode->error = decode->input->Decode(&decode->image);
            } catch (const std::bad_alloc&) {
                // An exception leaving a thread's function ends the program, so running out of
                // memory becomes an error text for Complete to report.
                decode->error = "not enough memory to decode it";
            }
        }
        // Releases the input on this thread, before the window can learn that decoding is over.
        decode->input.reset();
        // Nobody will take an abandoned image: its memory goes back at once.
        if (decode->abandoned) decode->image = RgbImage{};
        // Comes after the last write to the record, since from here on the window may move the
        // image out.
        decode->finished = true;
        --g_decodesRunning;
    }).detach();
    frame->SetStatusText(ProgressText(), kFieldMenuHelp);
    m_timer.Bind(wxEVT_TIMER, &ImageOpening::OnTimer, this);
    m_timer.Start(kPollMs);
}

ImageOpening::~ImageOpening() {
    m_timer.Stop();
    m_decode->abandoned = true;
}

// Does nothing once the opening is over. Otherwise it does not wait for the decoder: the thread
// keeps its share of the record, and with the timer stopped its result is never looked at.
void ImageOpening::Cancel() {
    if (m_completed) return;
    m_decode->abandoned = true;
    End();
    RestoreCommands();
    m_frame->SetStatusText("Opening cancelled", kFieldMenuHelp);
}

// An empty text leaves the status bar as Complete's other steps set it.
void ImageOpening::SetEndTexts(const wxString& shown, const wxString& refused) {
    m_shownText = shown;
    m_refusedText = refused;
}

wxString ImageOpening::ProgressText() const {
    // The division is done in floating point to keep the tenths: 2500 ms shows as "2.5 s".
    const double elapsed = static_cast<double>(ProcessClockMs() - m_startMs) / 1000.0;
    return "Opening " + wxFileName(m_path).GetFullName() + m_sizeText +
           wxString::Format("... - %.1f s (Esc cancels)", elapsed);
}

void ImageOpening::SetCommandsEnabled(bool enabled) {
    wxMenu* menu = m_frame->GetFileMenu();
    wxToolBar* tools = m_frame->GetToolBar();
    for (const Enabled& command : m_enabled) {
        menu->Enable(command.id, enabled);
        if (tools && tools->FindById(command.id)) tools->EnableTool(command.id, enabled);
    }
    m_frame->GetScaleSlider()->Enable(enabled);
    m_frame->GetLevelSlider()->Enable(enabled);
    // Cancelling is the one command that goes the other way: on while the rest are off.
    menu->Enable(ID_CANCEL_RUN, !enabled);
    if (tools && tools->FindById(ID_CANCEL_RUN)) tools->EnableTool(ID_CANCEL_RUN, !enabled);
}

void ImageOpening::RestoreCommands() {
    // Switches everything on first because this also turns the cancel command off; the loop then
    // puts each command back, so an export that was off before ends up off again.
    SetCommandsEnabled(true);
    wxMenu* menu = m_frame->GetFileMenu();
    wxToolBar* tools = m_frame->GetToolBar();
    for (const Enabled& command : m_enabled) {
        menu->Enable(command.id, command.menu);
        if (tools && tools->FindById(command.id)) tools->EnableTool(command.id, command.tool);
    }
    m_frame->GetScaleSlider()->Enable(m_scaleSlider);
    m_frame->GetLevelSlider()->Enable(m_levelSlider);
}

void ImageOpening::OnTimer(wxTimerEvent&) {
    if (m_decode->finished) {
        Complete();
        return;
    }
    const int64_t now = ProcessClockMs();
    // Measured from the last change of the text, so a late tick delays the next update instead of
    // causing several.
    if (now - m_lastProgressMs < kProgressMs) return;
    m_lastProgressMs = now;
    m_frame->SetStatusText(ProgressText(), kFieldMenuHelp);
}

void ImageOpening::End() {
    m_timer.Stop();
    m_completed = true;
    m_canvas->SetCursor(wxCursor(wxCURSOR_ARROW));
}

// Failure has two ways, a decoder error or a canvas that does not take the image, and both bring
// the old command states back. Success returns early, so the refusal text at the end is reached
// only by failures.
void ImageOpening::Complete() {
    // Done first, so that Cancel has no effect on an opening whose result is already being
    // handled.
    End();
    const std::string name(m_path.utf8_str());
    RgbImage image = std::move(m_decode->image);
    const std::string error = m_decode->error;
    // The earlier help text goes back before the outcome is known, so texts set further down
    // replace it and are not overwritten.
    m_frame->SetStatusText(m_menuHelp, kFieldMenuHelp);
    if (!error.empty()) {
        RestoreCommands();
        MyCanvas::ReportFileError(name, error);
    } else if (!m_canvas->ShowDecodedImage(name, &image)) {
        RestoreCommands();
    } else {
        // The states saved belong to the image before, so they are not restored here. Everything
        // is switched on, and what ShowOpenedImage then sets has the last word.
        SetCommandsEnabled(true);
        m_frame->ShowOpenedImage(m_path);
        if (!m_shownText.empty()) m_frame->SetStatusText(m_shownText, kFieldMenuHelp);
        return;
    }
    if (!m_refusedText.empty()) m_frame->SetStatusText(m_refusedText, kFieldMenuHelp);
}
