// The background run of a segmentation command and what the window shows around it.
#include "SegmentationRun.h"

#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "EngineThread.h"
#include "MainFrame.h"
#include "MyCanvas.h"
#include "ProcessClock.h"

namespace {

// How often the window looks whether the engine has returned, and how often the progress
// text changes: four times a second is as often as anyone reads it.
constexpr int kPollMs = 50;
// Checked only on poll ticks, so the text changes on the first tick at least 250 ms after the
// previous change.
constexpr int64_t kProgressMs = 250;

const char* CommandName(SegmentationMethod method) {
    switch (method) {
        case SegmentationMethod::Watershed: return "Watershed only";
        case SegmentationMethod::Pyramid: return "Pyramid only";
        case SegmentationMethod::WatershedPyramid: break;
    }
    // Outside the switch so that every path returns a string; with no default label, a compiler
    // can still warn about an enumerator that has no case.
    return "Watershed + pyramid";
}

}  // namespace

// The list is built on the first call and shared afterwards. ID_RELOAD_SEGMENTATION is left out
// because SetCommandsEnabled(true) enables every entry, while that command has to return to the
// state it had before a cancelled run.
const std::vector<int>& SegmentationRun::ConflictingCommands() {
    static const std::vector<int> ids = {ID_OPEN_IMAGE,   ID_RELOAD_IMAGE,   ID_WATERSHED_PYRAMID,
                                         ID_PYRAMID_ONLY, ID_WATERSHED_ONLY, ID_SAVE_IMAGE};
    return ids;
}

// Runs on the window's thread in a fixed order: record what is shown, disable the controls, show
// the opened image, then start the engine. The snapshot has to come first, because the later steps
// change the very state that Restore needs.
SegmentationRun::SegmentationRun(MainFrame* frame, MyCanvas* canvas, SegmentationMethod method,
                                 bool keepsPyramid)
    : m_frame(frame), m_canvas(canvas), m_keepsPyramid(keepsPyramid) {
    // Widened before multiplying: 30000 x 30000 x 3 is 2.7 billion bytes, more than a 32-bit int
    // holds.
    const size_t bytes = static_cast<size_t>(canvas->GetImageWidth()) *
                         static_cast<size_t>(canvas->GetImageHeight()) * 3;
    m_before.display.assign(canvas->GetDisplay(), canvas->GetDisplay() + bytes);
    m_before.regions = canvas->GetRegions();
    const wxStatusBar* bar = frame->GetStatusBar();
    m_before.menuHelp = bar->GetStatusText(kFieldMenuHelp);
    for (int i = 0; i < 3; ++i) m_before.fields[i] = bar->GetStatusText(kFieldTime + i);
    m_before.reloadSegmentation = frame->GetFileMenu()->IsEnabled(ID_RELOAD_SEGMENTATION);
    m_before.scaleSlider = frame->GetScaleSlider()->IsEnabled();
    m_before.levelSlider = frame->GetLevelSlider()->IsEnabled();
    m_before.exportRegions = frame->GetFileMenu()->IsEnabled(ID_EXPORT_LABELS);
    m_before.exportLevels = frame->GetFileMenu()->IsEnabled(ID_EXPORT_LEVELS);
    m_before.shown = canvas->GetShown();

    // The previous result stays retained until this run has completed, but nothing may
    // reach it meanwhile.
    frame->GetScaleSlider()->Disable();
    frame->GetLevelSlider()->Disable();
    frame->GetFileMenu()->Enable(ID_RELOAD_SEGMENTATION, false);
    frame->EnableExports(false, false);
    SetCommandsEnabled(false);
    canvas->ReloadImage();
    canvas->SetCursor(wxCursor(wxCURSOR_WAIT));
    canvas->Update();  // sends the cursor to the display before the engine starts

    // The job must be complete before Post, since the engine thread works on this same record.
    m_job = canvas->PrepareSegmentation(method);
    m_startMs = ProcessClockMs();
    m_lastProgressMs = m_startMs;
    // The task holds a bare pointer to this object, which is why the destructor waits for it.
    // m_finished is set last, so a tick that sees it true also sees everything the engine wrote
    // into m_job.
    m_done = EngineThread::Post([this] {
        RunSegmentationJob(&m_job, &m_control);
        m_finished = true;
    });
    frame->SetStatusText(ProgressText(), kFieldMenuHelp);
    m_timer.Bind(wxEVT_TIMER, &SegmentationRun::OnTimer, this);
    m_timer.Start(kPollMs);
}

// m_done is still valid only if Complete has not collected it, so a finished run skips the wait.
// The job is released after the wait because the engine may be writing to its records until then.
SegmentationRun::~SegmentationRun() {
    m_timer.Stop();
    if (m_done.valid()) {
        m_control.cancelRequested = true;
        m_done.wait();
    }
    ReleaseSegmentationJob(&m_job);
}

// Only raises a flag; the controls come back when OnTimer sees that the engine has returned. If
// the engine finishes before noticing the flag, Complete goes by the job's outcome, and the result
// can still be shown.
void SegmentationRun::Cancel() {
    if (m_completed) return;
    m_control.cancelRequested = true;
    m_frame->SetStatusText("Cancelling...", kFieldMenuHelp);
}

// Gives, for example, "Watershed + pyramid: pyramid level 3, 120 regions - 2.3 s (Esc cancels)"
// after 2345 ms.
wxString SegmentationRun::ProgressText() const {
    const double elapsed = static_cast<double>(ProcessClockMs() - m_startMs) / 1000.0;
    const int level = m_control.level.load();
    const int regions = m_control.regions.load();
    wxString doing;
    switch (static_cast<RunStage>(m_control.stage.load(std::memory_order_acquire))) {
        case RunStage::Starting: doing = "starting"; break;
        case RunStage::Watershed: doing = "watershed"; break;
        case RunStage::PyramidBase: doing = "pyramid base"; break;
        case RunStage::PyramidLevel:
            doing.Printf("pyramid level %d, %d regions", level, regions);
            break;
        case RunStage::Rendering: doing.Printf("rendering level %d", level); break;
    }
    return wxString::Format("%s: %s - %.1f s (Esc cancels)", CommandName(m_job.method), doing,
                            elapsed);
}

// The cancel command gets the opposite state, so it is available just while the others are not.
// Tools are looked up first because the frame may have no tool bar, or the bar no tool for a
// command.
void SegmentationRun::SetCommandsEnabled(bool enabled) {
    wxMenu* menu = m_frame->GetFileMenu();
    wxToolBar* tools = m_frame->GetToolBar();
    for (int id : ConflictingCommands()) {
        menu->Enable(id, enabled);
        if (tools && tools->FindById(id)) tools->EnableTool(id, enabled);
    }
    menu->Enable(ID_CANCEL_RUN, !enabled);
    if (tools && tools->FindById(ID_CANCEL_RUN)) tools->EnableTool(ID_CANCEL_RUN, !enabled);
}

void SegmentationRun::OnTimer(wxTimerEvent&) {
    // Tested before the cancel flag below, or a cancelled run would never reach Complete.
    if (m_finished) {
        Complete();
        return;
    }
    const int64_t now = ProcessClockMs();
    // After a cancel request the progress text stops, so that "Cancelling..." stays readable.
    if (now - m_lastProgressMs < kProgressMs || m_control.cancelRequested) return;
    m_lastProgressMs = now;
    m_frame->SetStatusText(ProgressText(), kFieldMenuHelp);
}

// The conflicting commands come back whatever the outcome. The sliders return only after a
// completed run that keeps its pyramid, or through Restore after a cancel; a failed run does not
// call Restore.
void SegmentationRun::Complete() {
    m_timer.Stop();
    // Collecting the result leaves m_done invalid, which tells the destructor there is nothing to
    // wait for.
    m_done.get();
    m_completed = true;
    m_canvas->SetCursor(wxCursor(wxCURSOR_ARROW));
    // Status and method are copied before FinishSegmentation receives the job by pointer, so the
    // branches below do not depend on what it leaves there.
    const int status = m_job.status;
    const SegmentationMethod method = m_job.method;
    const bool completed = m_canvas->FinishSegmentation(&m_job);
    SetCommandsEnabled(true);
    if (completed) {
        m_frame->GetFileMenu()->Enable(ID_RELOAD_SEGMENTATION, true);
        m_frame->NoteCompletedRun(method, m_keepsPyramid);
        if (m_keepsPyramid) {
            m_frame->GetScaleSlider()->Enable();
            m_frame->GetLevelSlider()->Enable();
        }
        m_frame->SetStatusText(m_before.menuHelp, kFieldMenuHelp);
    } else if (status == kRunCancelled) {
        Restore();
        m_frame->SetStatusText("Segmentation cancelled", kFieldMenuHelp);
    } else {
        // The window hands the engine a usable image, so only memory can have run out.
        m_frame->SetStatusText("Segmentation failed: not enough memory", kFieldMenuHelp);
    }
    m_before = Shown{};  // the copy of the display can be large
}

// Field 0 is not restored here, because Complete writes the cancel message into it right
// afterwards.
void SegmentationRun::Restore() {
    m_canvas->RestoreShown(m_before.display, m_before.regions, m_before.shown);
    for (int i = 0; i < 3; ++i) m_frame->SetStatusText(m_before.fields[i], kFieldTime + i);
    m_frame->GetFileMenu()->Enable(ID_RELOAD_SEGMENTATION, m_before.reloadSegmentation);
    m_frame->GetScaleSlider()->Enable(m_before.scaleSlider);
    m_frame->GetLevelSlider()->Enable(m_before.levelSlider);
    m_frame->EnableExports(m_before.exportRegions, m_before.exportLevels);
}
