// The panel that shows one image and owns the shell's three RGB buffers: the opened image,
// the image on display and the last segmentation result.
#pragma once

#include <cstdint>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/string.h>

#include "EngineRecords.h"
#include "pyramid/PyramidRecords.h"

class MainFrame;

class MyCanvas : public wxPanel {
public:
    MyCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    ~MyCanvas() override;

    void SetFrame(MainFrame* frame) { m_frame = frame; }

    // Reads the file and, only if it is an image with pixels and its buffers can be made,
    // replaces the current image with it. Returns false (and changes nothing) otherwise.
    bool LoadImageFile(const wxString& path);
    void SaveImageFile(const wxString& path);
    void ReloadImage();
    void BestSize();

    int GetImageWidth() const { return m_width; }
    int GetImageHeight() const { return m_height; }
    const unsigned char* GetDisplay() const { return m_display; }
    const unsigned char* GetOriginal() const { return m_original; }
    const unsigned char* GetResult() const { return m_result; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void SetStatus(int field, const wxString& text);
    void ReleaseBuffers();
    size_t BufferBytes() const;

    int m_zoom = 1;
    MainFrame* m_frame = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_levels = 0;
    int m_regions = 0;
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
