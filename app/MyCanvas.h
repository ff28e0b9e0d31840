// The panel that shows one image and owns the shell's three RGB buffers: the opened image,
// the image on display and the last segmentation result. An image larger than the panel
// scrolls; a zoom enlarges it by whole pixels for looking at region boundaries, or shrinks it
// to see the whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/string.h>

#include "EngineRecords.h"
#include "RgbImage.h"
#include "SegmentationJob.h"
#include "ShownRegions.h"
#include "ViewZoom.h"
#include "pyramid/PyramidRecords.h"

class MainFrame;

class MyCanvas : public wxScrolled<wxPanel> {
public:
    MyCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    ~MyCanvas() override;

    void SetFrame(MainFrame* frame) { m_frame = frame; }

    // Reads the file and, only if it is an image with pixels and its buffers can be made,
    // replaces the current image with it. Returns false (and changes nothing) otherwise.
    bool LoadImageFile(const wxString& path);
    // The second half of LoadImageFile, for an image decoded elsewhere (taken over): false,
    // after saying so, when its buffers cannot be made.
    bool ShowDecodedImage(const std::string& name, RgbImage* image);
    // The message of a file that could not be read, as LoadImageFile gives it.
    static void ReportFileError(const std::string& name, const std::string& error);
    // Writes the shown image; returns an error message, empty on success.
    std::string SaveImageFile(const wxString& path);
    void ReloadImage();
    void BestSize();

    // The engine records of a run of the method on the opened image (the caller has just
    // shown it again), parameters filled as the commands fill them.
    SegmentationJob PrepareSegmentation(SegmentationMethod method);
    // Takes a finished run over: a completed one replaces the retained results and shows its
    // final image; returns false when the engine failed (the display then keeps the opened
    // image and the last successful run's outcome is kept) or the run was cancelled (nothing
    // changes).
    bool FinishSegmentation(SegmentationJob* job);
    // Puts back an image and region count shown before a run that was then cancelled.
    void RestoreShown(const std::vector<unsigned char>& display, int regions,
                      const ShownSelection& shown);
    void ReloadSegmentation();
    // Re-render from the pyramid the engine retains; only valid after a successful pyramid run.
    void ShowScale(float scale);
    void ShowLevel(int level);

    // The display scale steps through the zoom steps; the image point under the anchor (a
    // point of the client area) stays where it is. Nothing happens before an image is open.
    void ZoomIn(const wxPoint& anchor);
    void ZoomOut(const wxPoint& anchor);
    void SetZoom(const ViewZoom& zoom, const wxPoint& anchor);
    // The whole image in the client area as it is now.
    void FitToWindow();
    const ViewZoom& GetZoom() const { return m_zoom; }

    // Borders between the shown regions, and the opened image in place of the result; both
    // on screen only.
    void ShowBorders(bool show);
    void ShowOriginal(bool show);
    bool BordersShown() const { return m_showBorders; }
    bool OriginalShown() const { return m_showOriginal; }
    // What the display holds, and the regions of it numbered as --labels numbers them (made
    // on first use; null when nothing segmented is shown or memory ran out).
    const ShownSelection& GetShown() const { return m_shown; }
    const ShownRegions* GetShownRegions();
    // The image pixel under a point of the client area; false off the image.
    bool ImagePixelAt(const wxPoint& point, wxPoint* pixel) const;
    // The readout of the status bar for the pixel under this point of the client area.
    void UpdateReadout(const wxPoint& point);

    // Exports of the segmentation on display, written atomically as the tool writes them.
    // Each returns an error message, empty on success.
    std::string ExportLabelMap(const std::string& path);
    std::string ExportRegionTable(const std::string& path);
    // Every level of the pyramid, as the tool's --levels-dir writes them.
    std::string ExportLevels(const std::string& folder);

    int GetImageWidth() const { return m_width; }
    int GetImageHeight() const { return m_height; }
    const unsigned char* GetDisplay() const { return m_display; }
    const unsigned char* GetOriginal() const { return m_original; }
    const unsigned char* GetResult() const { return m_result; }
    int GetLevels() const { return m_levels; }
    int GetRegions() const { return m_regions; }
    int GetResultRegions() const { return m_resultRegions; }
    double GetSeconds() const { return m_seconds; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    // The readout again for the pointer where it is, when it is over the canvas.
    void RefreshReadout();
    // The shown image changed to this selection: its regions are numbered afresh when needed.
    void SetShown(ShownSelection shown);
    void ZoomBy(int steps, const wxPoint& anchor);
    // Scrolls so that this point of the zoomed image is at the client area's top-left corner,
    // as far as the scroll bars go.
    void ScrollToPixel(const wxPoint& origin);
    void SetStatus(int field, const wxString& text);
    void ReleaseBuffers();
    size_t BufferBytes() const;
    void FillSegImage();
    void FillWatershedParams();
    void FillPyramidParams();
    // Status fields 2 to 4 from the run's duration, a level count and a region count.
    void ShowRunStatus(int levels, int regions);
    // Sets the level and scale sliders from the pyramid run just finished.
    void SetSlidersFromRun();
    // The display, status and console lines of a completed run.
    void ShowWatershedRun();
    void ShowPyramidRun(bool printLines);

    ViewZoom m_zoom;
    ShownSelection m_shown;
    ShownRegions m_shownRegions;
    bool m_showBorders = false;
    bool m_showOriginal = false;
    MainFrame* m_frame = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_levels = 0;
    int m_regions = 0;
    int m_resultRegions = 0;  // region count of the image in m_result
    int m_wheelRotation = 0;  // wheel turns not yet worth a whole step
    wxBitmap m_bitmap;
    wxImage* m_image = nullptr;
    unsigned char* m_display = nullptr;
    unsigned char* m_result = nullptr;
    unsigned char* m_original = nullptr;

    // What the segmentation commands hand to the engine and get back from it.
    WatershedResult m_watershedResult{};
    WatershedParams m_watershedParams{};
    LevelOutputs m_levelOutputs{};
    SegImage m_segImage{};
    PyramidParams m_pyramidParams{};
    Pyramid m_pyramid{};

    wxString m_text;
    int64_t m_startClock = 0;
    int64_t m_endClock = 0;
    double m_seconds = 0.0;

    wxDECLARE_EVENT_TABLE();
};
