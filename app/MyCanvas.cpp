// The image canvas: reads and writes image files, keeps the opened, shown and segmented
// images as plain RGB buffers and paints the shown one.
#include "MyCanvas.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "Dialogs.h"
#include "FileErrorSentence.h"
#include "ImageFiles.h"
#include "MainFrame.h"
#include "PrintableText.h"
#include "Readout.h"
#include "RegionBorders.h"
#include "SegmentationJob.h"
#include "Segmentation.h"
#include "StandardParams.h"

namespace {
constexpr int kMinCanvasWidth = 538;  // the tool bar's width: narrower images keep it
constexpr int kScrollStep = 16;       // pixels per arrow key or wheel line

// Written as its UTF-8 bytes so the console line does not depend on the source's encoding.
constexpr char kRunFailed[] = "Petit probl\xC3\xA8me\n";

// Every console line is flushed so it shows while the window waits for the next event.
void PrintLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}
}  // namespace

wxBEGIN_EVENT_TABLE(MyCanvas, wxScrolled<wxPanel>)
    EVT_PAINT(MyCanvas::OnPaint)
    EVT_LEFT_DOWN(MyCanvas::OnLeftDown)
    EVT_MOUSEWHEEL(MyCanvas::OnMouseWheel)
    EVT_KEY_DOWN(MyCanvas::OnKeyDown)
    EVT_MOTION(MyCanvas::OnMotion)
    EVT_LEAVE_WINDOW(MyCanvas::OnLeaveWindow)
wxEND_EVENT_TABLE()

MyCanvas::MyCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxScrolled<wxPanel>(parent, id, pos, size, wxSUNKEN_BORDER | wxHSCROLL | wxVSCROLL) {
    // Scrolled by the pixel: with coarser units the toolkit's rounding can keep the image's
    // last rows and columns out of reach. Keys are then ours to map to sensible steps.
    SetScrollRate(1, 1);
    DisableKeyboardScrolling();
    SetVirtualSize(0, 0);
}

MyCanvas::~MyCanvas() { ReleaseBuffers(); }

void MyCanvas::ReleaseBuffers() {
    std::free(m_display);
    std::free(m_result);
    std::free(m_original);
    m_display = m_result = m_original = nullptr;
    delete m_image;
    m_image = nullptr;
}

size_t MyCanvas::BufferBytes() const {
    return static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 3;
}

bool MyCanvas::LoadImageFile(const wxString& path) {
    // Read into a new image first: a refused file must leave the current one untouched.
    // The file goes through the checked decoders, never the toolkit's own.
    const std::string name(path.utf8_str());
    RgbImage decoded;
    std::string error;
    const int64_t maxPixels = MaxPixelsFromEnvironment(&error);
    if (error.empty()) error = ReadImageFile(name, &decoded, maxPixels);
    if (!error.empty()) {
        ReportFileError(name, error);
        return false;
    }
    return ShowDecodedImage(name, &decoded);
}

void MyCanvas::ReportFileError(const std::string& name, const std::string& error) {
    wxLogError("%s", wxString::FromUTF8(PrintableText(FileErrorSentence(name, error))));
}

bool MyCanvas::ShowDecodedImage(const std::string& name, RgbImage* image) {
    RgbImage& decoded = *image;
    const int width = decoded.width;
    const int height = decoded.height;

    const size_t bytes = decoded.Bytes();
    auto* display = static_cast<unsigned char*>(std::malloc(bytes));
    auto* original = static_cast<unsigned char*>(std::malloc(bytes));
    // Zeroed so that showing it before any segmentation shows black, not stale heap.
    auto* result = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (!display || !original || !result) {
        std::free(display);
        std::free(original);
        std::free(result);
        wxLogError("%s", wxString::FromUTF8(PrintableText("Not enough memory to open image file '" +
                                                          name + "'.")));
        return false;
    }

    ReleaseBuffers();
    // The toolkit image takes the decoded buffer over; it frees it with the plain allocator.
    m_image = new wxImage(width, height, decoded.pixels.release(), false);
    m_width = width;
    m_height = height;
    std::memcpy(display, m_image->GetData(), bytes);
    std::memcpy(original, m_image->GetData(), bytes);
    m_display = display;
    m_original = original;
    m_result = result;
    SetShown(ShownSelection{});
    // Each image starts whole on screen: at 1 when the screen holds it, fitted otherwise.
    m_zoom = ViewZoom();
    if (m_frame) {
        const wxSize largest = m_frame->LargestClientSize() - GetWindowBorderSize();
        if (width > largest.x || height > largest.y)
            m_zoom = ViewZoom::Fit(width, height, largest.x, largest.y);
    }
    SetStatus(kFieldZoom, wxString(m_zoom.Text()));
    SetStatus(kFieldReadout, wxEmptyString);
    Scroll(0, 0);
    BestSize();
    return true;
}

std::string MyCanvas::SaveImageFile(const wxString& path) {
    if (!m_display) return "no image is open";
    // Encoded in memory and put in place atomically: a failed save keeps the earlier file.
    return SaveRgbImage(std::string(path.utf8_str()), m_display, m_width, m_height);
}

void MyCanvas::ReloadImage() {
    if (m_original) std::memcpy(m_display, m_original, BufferBytes());
    SetShown(ShownSelection{});
    SetStatus(kFieldTime, wxEmptyString);
    SetStatus(kFieldLevels, wxEmptyString);
    SetStatus(kFieldRegions, wxEmptyString);
    // Repainted before returning, so the opened image is on screen while a segmentation runs.
    Refresh(false);
    Update();
}

void MyCanvas::BestSize() {
    // Without an image there is no size to fit: the window keeps its own.
    if (!m_display) return;
    const wxSize image(m_zoom.ScreenLength(m_width), m_zoom.ScreenLength(m_height));
    SetVirtualSize(image);
    // The client area, not the whole panel, gets the image's size: the sunken border lies
    // outside it and would otherwise hide the image's last rows and columns.
    wxSize size = wxSize(wxMax(image.x, kMinCanvasWidth), image.y) + GetWindowBorderSize();
    if (m_frame) {
        // An image larger than the screen scrolls; the scroll bar across one side takes room
        // from the other, which then needs it too.
        const wxSize largest = m_frame->LargestClientSize();
        if (size.y > largest.y) size.x += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
        if (size.x > largest.x) size.y += wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this);
        m_frame->FitClientSize(size);
    } else {
        SetSize(size);
    }
    ClearBackground();
    Refresh(false);
}

void MyCanvas::FillSegImage() {
    // m_display holds the opened image: the command has just reloaded it.
    m_segImage.data = m_display;
    m_segImage.channels = 3;
    m_segImage.width = m_width;
    m_segImage.height = m_height;
    m_segImage.pixelCount = m_width * m_height;
}

void MyCanvas::FillWatershedParams() { m_watershedParams = StandardWatershedParams(); }

void MyCanvas::FillPyramidParams() {
    const int threshold = m_frame ? m_frame->GetThresholdSpin()->GetValue() : 0;
    m_pyramidParams = StandardPyramidParams(threshold);
}

void MyCanvas::ShowRunStatus(int levels, int regions) {
    m_text.Printf("%2.3f sec.", m_seconds);
    SetStatus(kFieldTime, m_text);
    // A pyramid stopped by the level limit rather than by its own rule says so.
    m_text.Printf(levels == kMaxLevels - 1 ? "levels: %d (limit)" : "levels: %d", levels);
    SetStatus(kFieldLevels, m_text);
    m_text.Printf("regions: %d", regions);
    SetStatus(kFieldRegions, m_text);
}

void MyCanvas::SetSlidersFromRun() {
    if (!m_frame) return;
    // Image N - 1 is the one scale cuts overwrite, so the level slider stops below it.
    const int top = m_levelOutputs.levelCount - 2;
    m_frame->GetLevelSlider()->SetRange(0, top);
    m_frame->GetLevelSlider()->SetValue(top);
    const int scale = static_cast<int>(static_cast<double>(m_pyramid.maxDeviation) + 0.5);
    m_frame->GetScaleSlider()->SetRange(0, scale);
    m_frame->GetScaleSlider()->SetValue(scale);
}

SegmentationJob MyCanvas::PrepareSegmentation(SegmentationMethod method) {
    FillSegImage();
    FillWatershedParams();
    FillPyramidParams();
    SegmentationJob job;
    job.method = method;
    job.image = m_segImage;
    job.watershedParams = m_watershedParams;
    job.pyramidParams = m_pyramidParams;
    return job;
}

bool MyCanvas::FinishSegmentation(SegmentationJob* job) {
    if (job->status != 0) {
        const bool cancelled = job->status == kRunCancelled;
        ReleaseSegmentationJob(job);
        if (cancelled) return false;
        // A failed run leaves nothing for the sliders or Reload segmentation to reach, as
        // when the retained results were released before it.
        FreeSegmentation();
        PrintLine("%s", kRunFailed);
        return false;
    }
    // The run's results replace the retained ones only now that they are whole.
    FreeSegmentation();
    const SegmentationMethod method = job->method;
    m_watershedResult = job->watershed;
    m_levelOutputs = job->outputs;
    m_pyramid = job->pyramid;
    RetainOwnedResults(method != SegmentationMethod::Pyramid ? &m_watershedResult : nullptr,
                       method != SegmentationMethod::Watershed ? &m_levelOutputs : nullptr,
                       &m_pyramid);
    m_startClock = job->startClock;
    m_endClock = job->endClock;
    m_seconds = static_cast<double>(m_endClock - m_startClock) / 1000.0;
    *job = SegmentationJob{};  // its buffers are the engine's now
    if (method == SegmentationMethod::Watershed)
        ShowWatershedRun();
    else
        ShowPyramidRun(method == SegmentationMethod::Pyramid);
    return true;
}

void MyCanvas::ShowWatershedRun() {
    PrintLine("nbBasins : %d\n", m_watershedResult.basinCount);
    m_regions = m_watershedResult.basinCount;
    m_levels = 0;
    m_resultRegions = m_regions;
    SetShown(ShownSelection{ShownSelection::Watershed});
    std::memcpy(m_display, m_watershedResult.image, BufferBytes());
    std::memcpy(m_result, m_watershedResult.image, BufferBytes());
    PrintLine("%2.3f seconds\n", m_seconds);
    ShowRunStatus(m_levels, m_regions);
    Refresh(false);
}

void MyCanvas::ShowPyramidRun(bool printLines) {
    const int levels = m_levelOutputs.levelCount;
    if (printLines) {
        PrintLine("nbBasins IR : %d\n", m_levelOutputs.regionCounts[levels - 1]);
        PrintLine("pyramid height IR : %d\n", levels);
    }
    m_levels = levels;
    m_regions = m_levelOutputs.regionCounts[levels - 1];
    m_resultRegions = m_regions;
    SetShown(ShownSelection{ShownSelection::Level, levels - 1});
    SetSlidersFromRun();
    std::memcpy(m_display, m_levelOutputs.images[levels - 1], BufferBytes());
    std::memcpy(m_result, m_levelOutputs.images[levels - 1], BufferBytes());
    if (printLines) PrintLine("%2.3f seconds\n", m_seconds);
    ShowRunStatus(m_levels, m_regions);
    Refresh(false);
}

void MyCanvas::RestoreShown(const std::vector<unsigned char>& display, int regions,
                            const ShownSelection& shown) {
    if (!m_display || display.size() != BufferBytes()) return;
    std::memcpy(m_display, display.data(), display.size());
    m_regions = regions;
    SetShown(shown);
    RefreshReadout();
    Refresh(false);
}

void MyCanvas::ReloadSegmentation() {
    if (!m_result) return;
    std::memcpy(m_display, m_result, BufferBytes());
    SetShown(m_levels > 0 ? ShownSelection{ShownSelection::Level, m_levels - 1}
                          : ShownSelection{ShownSelection::Watershed});
    // The count of the image brought back, not of a level or cut a slider showed since.
    m_regions = m_resultRegions;
    ShowRunStatus(m_levels, m_regions);
    Refresh(false);
    Update();
}

void MyCanvas::ShowScale(float scale) {
    // The level images belong to the retained pyramid; without one they are gone.
    if (!PyramidRetained()) return;
    m_regions = SelectScale(scale);
    SetShown(ShownSelection{ShownSelection::Scale, 0, scale});
    std::memcpy(m_display, m_levelOutputs.images[m_levelOutputs.levelCount - 1], BufferBytes());
    m_text.Printf("scale: %d", static_cast<int>(scale));
    SetStatus(kFieldLevels, m_text);
    m_text.Printf("regions: %d", m_regions);
    SetStatus(kFieldRegions, m_text);
    RefreshReadout();
    Refresh(false);
}

void MyCanvas::ShowLevel(int level) {
    if (!PyramidRetained() || level < 0 || level >= m_levelOutputs.levelCount) return;
    SelectLevel(level);
    SetShown(ShownSelection{ShownSelection::Level, level});
    std::memcpy(m_display, m_levelOutputs.images[level], BufferBytes());
    m_regions = m_levelOutputs.regionCounts[level];
    m_text.Printf("level: %d", level);
    SetStatus(kFieldLevels, m_text);
    m_text.Printf("regions: %d", m_regions);
    SetStatus(kFieldRegions, m_text);
    RefreshReadout();
    Refresh(false);
}

void MyCanvas::SetStatus(int field, const wxString& text) {
    if (m_frame) m_frame->SetStatusText(text, field);
}

void MyCanvas::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (!m_display) return;
    // Only the part of the view that needs painting is built: at a large zoom the whole would
    // not fit in memory. Each screen pixel takes one image pixel's exact colour.
    const wxPoint origin = CalcUnscrolledPosition(wxPoint(0, 0));
    const wxSize view(m_zoom.ScreenLength(m_width), m_zoom.ScreenLength(m_height));
    wxRect area = GetUpdateRegion().GetBox();
    area.Intersect(wxRect(-origin.x, -origin.y, view.x, view.y));
    if (area.IsEmpty()) return;
    // The image column and row of each screen column and row, and of the one just past.
    std::vector<int> columns(area.width + 1);
    std::vector<int> rows(area.height + 1);
    for (int x = 0; x <= area.width; ++x) {
        const int screen = origin.x + area.x + x;
        columns[x] = screen < view.x ? m_zoom.ImageCoordinate(screen, m_width) : -1;
    }
    for (int y = 0; y <= area.height; ++y) {
        const int screen = origin.y + area.y + y;
        rows[y] = screen < view.y ? m_zoom.ImageCoordinate(screen, m_height) : -1;
    }
    const unsigned char* source = m_showOriginal ? m_original : m_display;
    wxImage part(area.width, area.height, false);
    unsigned char* out = part.GetData();
    for (int y = 0; y < area.height; ++y) {
        const unsigned char* row = source + static_cast<size_t>(rows[y]) * m_width * 3;
        for (int x = 0; x < area.width; ++x, out += 3)
            std::memcpy(out, row + static_cast<size_t>(columns[x]) * 3, 3);
    }
    if (m_showBorders) {
        const ShownRegions* regions = GetShownRegions();
        if (regions)
            PaintRegionBorders(regions->Labels().data(), m_width, columns, rows, part.GetData());
    }
    m_bitmap = wxBitmap(part);
    dc.DrawBitmap(m_bitmap, area.x, area.y, false);
}

void MyCanvas::OnLeftDown(wxMouseEvent&) {
    // The focus lets the arrow and page keys scroll the image.
    SetFocus();
    if (m_frame && m_frame->IsImageLoaded()) Refresh(false);
}

void MyCanvas::OnMouseWheel(wxMouseEvent& event) {
    // Fine-grained wheels send parts of a step; they add up to whole steps.
    m_wheelRotation += event.GetWheelRotation();
    const int steps = m_wheelRotation / event.GetWheelDelta();
    m_wheelRotation -= steps * event.GetWheelDelta();
    if (steps == 0) return;
    if (event.ControlDown()) {
        ZoomBy(steps, event.GetPosition());
        return;
    }
    // Turning the wheel up (or, for a tilting wheel, right) gives a positive rotation.
    const int lines = steps * event.GetLinesPerAction();
    wxPoint shift(0, -lines);
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
        shift = wxPoint(lines, 0);
    else if (event.ShiftDown())
        shift = wxPoint(-lines, 0);
    ScrollToPixel(GetViewStart() + shift * kScrollStep);
}

void MyCanvas::OnKeyDown(wxKeyEvent& event) {
    const wxSize page = GetClientSize() - wxSize(kScrollStep, kScrollStep);
    const wxPoint start = GetViewStart();
    const int far = 1 << 30;  // beyond any end; the scroll bars stop it
    wxPoint to = start;
    switch (event.GetKeyCode()) {
        case WXK_LEFT: to.x -= kScrollStep; break;
        case WXK_RIGHT: to.x += kScrollStep; break;
        case WXK_UP: to.y -= kScrollStep; break;
        case WXK_DOWN: to.y += kScrollStep; break;
        case WXK_PAGEUP: to.y -= page.y; break;
        case WXK_PAGEDOWN: to.y += page.y; break;
        // Home and End go to the row's ends; with Ctrl, to the image's.
        case WXK_HOME: to = event.ControlDown() ? wxPoint(0, 0) : wxPoint(0, start.y); break;
        case WXK_END: to = event.ControlDown() ? wxPoint(far, far) : wxPoint(far, start.y); break;
        default: event.Skip(); return;
    }
    ScrollToPixel(to);
}

void MyCanvas::ZoomIn(const wxPoint& anchor) { ZoomBy(1, anchor); }

void MyCanvas::ZoomOut(const wxPoint& anchor) { ZoomBy(-1, anchor); }

void MyCanvas::ZoomBy(int steps, const wxPoint& anchor) { SetZoom(m_zoom.Stepped(steps), anchor); }

void MyCanvas::SetZoom(const ViewZoom& zoom, const wxPoint& anchor) {
    if (!m_display) return;
    if (zoom != m_zoom) {
        // The image point under the anchor stays under it.
        const wxPoint point = CalcUnscrolledPosition(anchor);
        const double x = m_zoom.ImagePosition(point.x + 0.5);
        const double y = m_zoom.ImagePosition(point.y + 0.5);
        m_zoom = zoom;
        SetVirtualSize(m_zoom.ScreenLength(m_width), m_zoom.ScreenLength(m_height));
        ScrollToPixel(wxPoint(static_cast<int>(m_zoom.ScreenPosition(x)) - anchor.x,
                              static_cast<int>(m_zoom.ScreenPosition(y)) - anchor.y));
        Refresh(false);
    }
    SetStatus(kFieldZoom, wxString(m_zoom.Text()));
}

void MyCanvas::FitToWindow() {
    if (!m_display) return;
    // The scroll bars go once the image fits, so the fit is to the area without them.
    wxSize area = GetClientSize();
    if (HasScrollbar(wxVERTICAL) && GetVirtualSize().y > area.y)
        area.x += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    if (HasScrollbar(wxHORIZONTAL) && GetVirtualSize().x > area.x)
        area.y += wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this);
    SetZoom(ViewZoom::Fit(m_width, m_height, area.x, area.y), wxPoint(0, 0));
    Scroll(0, 0);
}

void MyCanvas::ShowBorders(bool show) {
    m_showBorders = show;
    Refresh(false);
}

void MyCanvas::ShowOriginal(bool show) {
    m_showOriginal = show;
    Refresh(false);
}

void MyCanvas::SetShown(ShownSelection shown) {
    m_shown = shown;
    m_shownRegions.Clear();
}

const ShownRegions* MyCanvas::GetShownRegions() {
    if (!m_display || !m_shown.HasRegions()) return nullptr;
    if (!m_shownRegions.Make(m_shown, m_watershedResult, &m_pyramid, m_levelOutputs,
                             static_cast<size_t>(m_width) * m_height))
        return nullptr;
    return &m_shownRegions;
}

bool MyCanvas::ImagePixelAt(const wxPoint& point, wxPoint* pixel) const {
    if (!m_display) return false;
    const wxPoint screen = CalcUnscrolledPosition(point);
    if (screen.x < 0 || screen.y < 0 || screen.x >= m_zoom.ScreenLength(m_width) ||
        screen.y >= m_zoom.ScreenLength(m_height))
        return false;
    *pixel = wxPoint(m_zoom.ImageCoordinate(screen.x, m_width),
                     m_zoom.ImageCoordinate(screen.y, m_height));
    return true;
}

void MyCanvas::UpdateReadout(const wxPoint& point) {
    wxPoint pixel;
    if (!ImagePixelAt(point, &pixel)) {
        SetStatus(kFieldReadout, wxEmptyString);
        return;
    }
    const size_t index = static_cast<size_t>(pixel.y) * m_width + pixel.x;
    uint32_t region = 0;
    uint64_t pixels = 0;
    if (const ShownRegions* regions = GetShownRegions()) {
        region = regions->Labels()[index];
        pixels = regions->Pixels(region);
    }
    SetStatus(kFieldReadout,
              wxString::FromUTF8(ReadoutText(pixel.x, pixel.y, m_original + index * 3,
                                             m_display + index * 3, region, pixels)));
}

void MyCanvas::RefreshReadout() {
    // A slider changes what lies under a pointer that has not moved.
    const wxPoint pointer = ScreenToClient(wxGetMousePosition());
    if (wxRect(GetClientSize()).Contains(pointer)) UpdateReadout(pointer);
}

void MyCanvas::OnMotion(wxMouseEvent& event) {
    UpdateReadout(event.GetPosition());
    event.Skip();
}

void MyCanvas::OnLeaveWindow(wxMouseEvent& event) {
    SetStatus(kFieldReadout, wxEmptyString);
    event.Skip();
}

void MyCanvas::ScrollToPixel(const wxPoint& origin) {
    // Scroll() takes -1 for "this direction unchanged"; the toolkit stops it at the far end.
    Scroll(wxMax(origin.x, 0), wxMax(origin.y, 0));
}
