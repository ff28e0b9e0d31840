// The main window: one menu, a tool bar with the segmentation controls, a five-field status
// bar and the image canvas; every command arrives as an identifier through the event table.
#pragma once

#include <memory>

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/string.h>
#include <wx/toolbar.h>

#include "MemoryEstimate.h"

class ImageOpening;
class MyCanvas;
class SegmentationRun;

extern const char kAppTitle[];

// Menu items and tools that share an identifier run the same handler.
enum {
    ID_EXIT = 1,
    ID_ABOUT = 2,
    ID_OPEN_IMAGE = 3,
    ID_RELOAD_IMAGE = 4,
    ID_RELOAD_SEGMENTATION = 5,
    ID_SAVE_IMAGE = 6,
    ID_WATERSHED_ONLY = 7,
    ID_PYRAMID_ONLY = 8,
    ID_WATERSHED_PYRAMID = 9,
    ID_BEST_SIZE = 10,
    ID_THRESHOLD = 11,
    ID_SCALE = 12,
    ID_LEVEL = 13,
    ID_ZOOM_IN = 14,
    ID_ZOOM_OUT = 15,
    ID_ZOOM_RESET = 16,
    ID_ZOOM_FIT = 17,
    ID_SHOW_BORDERS = 18,
    ID_SHOW_ORIGINAL = 19,
    ID_EXPORT_LABELS = 20,
    ID_EXPORT_REGIONS = 21,
    ID_EXPORT_LEVELS = 22,
    ID_CANCEL_RUN = 40,
    ID_TOOLBAR = 500
};

// Status bar fields.
enum {
    kFieldMenuHelp = 0,
    kFieldSize = 1,
    kFieldTime = 2,
    kFieldLevels = 3,
    kFieldRegions = 4,
    kFieldZoom = 5,
    kFieldReadout = 6,  // what lies under the mouse
    kFieldCount = 7
};

class MainFrame : public wxFrame {
public:
    MainFrame(const wxString& title, const wxPoint& pos, const wxSize& size);
    ~MainFrame() override;

    // The part of Open after the file selector, so a path can be opened without the dialog.
    // Returns false when the file was refused; nothing has changed then. A large image opens
    // in the background: true then says the opening has started.
    bool OpenImageFile(const wxString& path);
    // The window after the canvas has taken a new image: title, sizes, commands.
    void ShowOpenedImage(const wxString& path);
    // The part of Save as after the file selector. Returns whether the file was written.
    bool SaveImageAs(const wxString& path);
    // Files dropped onto the window: the first is opened as Open would open it.
    void OpenDroppedFiles(const wxArrayString& paths);

    // Gives the client area this size as far as the display's work area allows, never
    // narrower than the tool bar, and keeps the window on the work area.
    void FitClientSize(const wxSize& size);
    // The largest client area that keeps the whole window on the display's work area.
    wxSize LargestClientSize() const;
    // The width the tool bar needs to show every tool and control.
    int ToolBarWidth() const;

    bool IsImageLoaded() const { return m_imageLoaded; }
    // Whether a segmentation command is running in the background.
    bool IsSegmenting() const;
    // Whether an image file is opening in the background.
    bool IsOpening() const;
    bool IsBusy() const { return IsSegmenting() || IsOpening(); }
    // The export commands are usable while a segmentation result of this image exists.
    void EnableExports(bool segmented, bool pyramid);
    // After a run has completed: its method names saved files, and its result can be exported.
    void NoteCompletedRun(SegmentationMethod method, bool keepsPyramid);
    MyCanvas* GetCanvas() const { return m_canvas; }
    wxMenu* GetFileMenu() const { return m_fileMenu; }
    wxMenu* GetViewMenu() const { return m_viewMenu; }
    wxSpinCtrl* GetThresholdSpin() const { return m_thresholdSpin; }
    wxSlider* GetScaleSlider() const { return m_scaleSlider; }
    wxSlider* GetLevelSlider() const { return m_levelSlider; }

private:
    void BuildToolBar();
    void SetStatusFieldWidths();
    // Widens the window to its tool bar's width and keeps the user from making it narrower.
    void KeepToolBarVisible();
    void KeepOnWorkArea();

    void OnOpenImage(wxCommandEvent& event);
    void OnReloadImage(wxCommandEvent& event);
    void OnSaveImageAs(wxCommandEvent& event);
    void OnBestSize(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnReloadSegmentation(wxCommandEvent& event);
    void OnWatershedPyramid(wxCommandEvent& event);
    void OnPyramidOnly(wxCommandEvent& event);
    void OnWatershedOnly(wxCommandEvent& event);
    void OnScaleSlider(wxCommandEvent& event);
    void OnLevelSlider(wxCommandEvent& event);
    void OnZoomIn(wxCommandEvent& event);
    void OnZoomOut(wxCommandEvent& event);
    void OnZoomReset(wxCommandEvent& event);
    void OnCancelRun(wxCommandEvent& event);
    void OnZoomFit(wxCommandEvent& event);
    void OnShowBorders(wxCommandEvent& event);
    void OnShowOriginal(wxCommandEvent& event);
    // Tab and Shift-Tab through the tool bar, its controls and the canvas.
    void OnCharHook(wxKeyEvent& event);
    void OnExportLabels(wxCommandEvent& event);
    void OnExportRegions(wxCommandEvent& event);
    void OnExportLevels(wxCommandEvent& event);
    // Asks for a file (or folder) to export to, offering a name after what is shown.
    wxString AskExportPath(const wxString& title, const wxString& suffix, const wxString& extension,
                           const wxString& filter);
    // Reports the outcome of a save or export of this path.
    void ReportWrite(const wxString& path, const std::string& error);
    void OnClose(wxCloseEvent& event);

    // Starts one of the three segmentation commands in the background. A run that the memory
    // estimate says cannot fit is refused with a message box before anything changes.
    void RunSegmentation(bool keepsPyramid, SegmentationMethod method);

    wxSlider* m_scaleSlider = nullptr;
    wxSlider* m_levelSlider = nullptr;
    bool m_imageLoaded = false;
    MyCanvas* m_canvas = nullptr;
    wxMenu* m_fileMenu = nullptr;
    wxMenu* m_viewMenu = nullptr;
    wxToolBar* m_toolBar = nullptr;
    wxStaticText* m_thresholdLabel = nullptr;
    wxSpinCtrl* m_thresholdSpin = nullptr;
    wxStaticText* m_scaleLabel = nullptr;
    wxStaticText* m_levelLabel = nullptr;
    wxString m_fileName;
    wxString m_openedPath;                    // the file of the image on display, for messages
    const char* m_runMethod = nullptr;        // the tool's name of the last run's method, for names
    std::unique_ptr<SegmentationRun> m_run;   // the last run started, running or not
    std::unique_ptr<ImageOpening> m_opening;  // the last background opening, going or not

    wxDECLARE_EVENT_TABLE();
};
