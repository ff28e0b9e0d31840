// The image canvas: reads and writes image files, keeps the opened, shown and segmented
// images as plain RGB buffers and paints the shown one.
#include "MyCanvas.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <wx/dcclient.h>
#include <wx/log.h>

#include "Dialogs.h"
#include "MainFrame.h"

namespace {
constexpr int kMinCanvasWidth = 538;  // the tool bar's width: narrower images keep it
}

wxBEGIN_EVENT_TABLE(MyCanvas, wxPanel)
    EVT_PAINT(MyCanvas::OnPaint)
    EVT_LEFT_DOWN(MyCanvas::OnLeftDown)
wxEND_EVENT_TABLE()

MyCanvas::MyCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxSUNKEN_BORDER)
{
}

MyCanvas::~MyCanvas()
{
    ReleaseBuffers();
}

void MyCanvas::ReleaseBuffers()
{
    std::free(m_display);
    std::free(m_result);
    std::free(m_original);
    m_display = m_result = m_original = nullptr;
    delete m_image;
    m_image = nullptr;
}

size_t MyCanvas::BufferBytes() const
{
    return static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 3;
}

bool MyCanvas::LoadImageFile(const wxString& path)
{
    // Read into a new image first: a refused file must leave the current one untouched.
    // The toolkit has already reported why it could not read the file.
    auto image = std::make_unique<wxImage>();
    if (!image->LoadFile(path, wxBITMAP_TYPE_ANY)) return false;
    const int width = image->GetWidth();
    const int height = image->GetHeight();
    if (width <= 0 || height <= 0) {
        wxLogError("Image file '%s' holds no pixels.", path);
        return false;
    }

    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    auto* display = static_cast<unsigned char*>(std::malloc(bytes));
    auto* original = static_cast<unsigned char*>(std::malloc(bytes));
    // Zeroed so that showing it before any segmentation shows black, not stale heap.
    auto* result = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (!display || !original || !result) {
        std::free(display);
        std::free(original);
        std::free(result);
        wxLogError("Not enough memory to open image file '%s'.", path);
        return false;
    }

    ReleaseBuffers();
    m_image = image.release();
    m_width = width;
    m_height = height;
    std::memcpy(display, m_image->GetData(), bytes);
    std::memcpy(original, m_image->GetData(), bytes);
    m_display = display;
    m_original = original;
    m_result = result;
    BestSize();
    return true;
}

void MyCanvas::SaveImageFile(const wxString& path)
{
    if (!m_display) return;
    // Borrows the shown buffer; the image does not free it.
    wxImage shown(m_width, m_height, m_display, true);
    if (!shown.SaveFile(path))
        Dialogs::ShowMessage("A problem occured during saving", "Message", wxOK | wxCENTRE);
}

void MyCanvas::ReloadImage()
{
    if (m_original) std::memcpy(m_display, m_original, BufferBytes());
    SetStatus(kFieldTime, wxEmptyString);
    SetStatus(kFieldLevels, wxEmptyString);
    SetStatus(kFieldRegions, wxEmptyString);
    // Repainted before returning, so the opened image is on screen while a segmentation runs.
    Refresh(false);
    Update();
}

void MyCanvas::BestSize()
{
    SetSize(wxSize(wxMax(m_width, kMinCanvasWidth), m_height));
    if (m_frame) m_frame->SetClientSize(GetSize());
    ClearBackground();
    Refresh(false);
}

void MyCanvas::SetStatus(int field, const wxString& text)
{
    if (m_frame) m_frame->SetStatusText(text, field);
}

void MyCanvas::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (!m_display) return;
    wxImage shown(m_width, m_height, m_display, true);
    m_bitmap = wxBitmap(shown.Scale(m_zoom * m_width, m_zoom * m_height, wxIMAGE_QUALITY_NORMAL));
    dc.DrawBitmap(m_bitmap, 0, 0, false);
}

void MyCanvas::OnLeftDown(wxMouseEvent&)
{
    if (m_frame && m_frame->IsImageLoaded()) Refresh(false);
}
