// A segmentation command running in the background: the engine works on the engine thread
// while the window goes on painting, scrolling, zooming and opening menus. The commands that
// would disturb the run are disabled meanwhile, the status bar follows its progress, and a
// cancel brings back exactly what the window showed before it.
#pragma once

#include <atomic>
#include <future>
#include <vector>

#include <wx/string.h>
#include <wx/timer.h>

#include "RunControl.h"
#include "SegmentationJob.h"
#include "ShownRegions.h"

class MainFrame;
class MyCanvas;

class SegmentationRun {
public:
    // Shows the opened image again and starts the run of the method; keepsPyramid says whether
    // a completed run enables the sliders.
    SegmentationRun(MainFrame* frame, MyCanvas* canvas, SegmentationMethod method,
                    bool keepsPyramid);
    // Cancels a run still going and waits for the engine to return (within half a second);
    // the window is then left alone, as when it is being closed.
    ~SegmentationRun();
    SegmentationRun(const SegmentationRun&) = delete;
    SegmentationRun& operator=(const SegmentationRun&) = delete;

    // Asks the engine to stop; the window changes when it has.
    void Cancel();
    // Whether the run is over and the window shows its outcome.
    bool Completed() const { return m_completed; }
    // The progress text of the status bar: the command, what the engine is doing, the time.
    wxString ProgressText() const;

    // Identifiers of the commands disabled while a run goes on.
    static const std::vector<int>& ConflictingCommands();

private:
    // What the window showed before the run, for a cancel to bring back.
    struct Shown {
        std::vector<unsigned char> display;
        int regions = 0;
        wxString menuHelp;   // status field 0
        wxString fields[3];  // status fields 2 to 4
        bool reloadSegmentation = false;
        bool scaleSlider = false;
        bool levelSlider = false;
        bool exportRegions = false;  // the label map and the region table
        bool exportLevels = false;
        ShownSelection shown;
    };

    void SetCommandsEnabled(bool enabled);
    void OnTimer(wxTimerEvent& event);
    // On the window's thread once the engine has returned.
    void Complete();
    void Restore();

    MainFrame* m_frame;
    MyCanvas* m_canvas;
    bool m_keepsPyramid;
    Shown m_before;
    SegmentationJob m_job;
    RunControl m_control;
    std::atomic<bool> m_finished{false};
    bool m_completed = false;
    int64_t m_startMs = 0;
    int64_t m_lastProgressMs = 0;
    wxTimer m_timer;
    std::future<void> m_done;  // the run on the engine thread
};
