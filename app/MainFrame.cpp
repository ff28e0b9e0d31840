// The main window: builds the menu, tool bar, status bar and canvas, and handles the
// commands that concern files and the window itself.
#include "MainFrame.h"

#include <wx/accel.h>
#include <wx/artprov.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "Dialogs.h"
#include "ImageDropTarget.h"
#include "ImageOpening.h"
#include "MyCanvas.h"
#include "PrintableText.h"
#include "Resources.h"
#include "SaveNames.h"
#include "Segmentation.h"
#include "SegmentationRun.h"

// Commands arrive by identifier and mostly end in a call on the canvas, which holds the pixels;
// the frame keeps what surrounds them: the opened path, the last run's method and which commands
// are enabled. Opening a file either finishes at once in ShowOpenedImage or starts an
// ImageOpening, and the three segmentation commands meet in RunSegmentation, which starts a
// SegmentationRun. IsBusy covers both background jobs, and the open, reload, save and run commands
// do nothing while it holds. OnClose ends the jobs before it deletes the canvas they were given.
const char kAppTitle[] = "Orlimo " ORLIMO_VERSION;

// Tool clicks and accelerator keys reach EVT_MENU too, so a tool with a menu item's identifier
// needs no entry of its own. The threshold control has none because the canvas reads its value
// when it prepares a run.
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_MENU(ID_OPEN_IMAGE, MainFrame::OnOpenImage)
    EVT_MENU(ID_RELOAD_IMAGE, MainFrame::OnReloadImage)
    EVT_MENU(ID_RELOAD_SEGMENTATION, MainFrame::OnReloadSegmentation)
    EVT_MENU(ID_SAVE_IMAGE, MainFrame::OnSaveImageAs)
    EVT_MENU(ID_WATERSHED_ONLY, MainFrame::OnWatershedOnly)
    EVT_MENU(ID_PYRAMID_ONLY, MainFrame::OnPyramidOnly)
    EVT_MENU(ID_WATERSHED_PYRAMID, MainFrame::OnWatershedPyramid)
    EVT_MENU(ID_BEST_SIZE, MainFrame::OnBestSize)
    EVT_MENU(ID_EXIT, MainFrame::OnExit)
    EVT_MENU(ID_ABOUT, MainFrame::OnAbout)
    EVT_CLOSE(MainFrame::OnClose)
    EVT_SLIDER(ID_SCALE, MainFrame::OnScaleSlider)
    EVT_SLIDER(ID_LEVEL, MainFrame::OnLevelSlider)
    EVT_MENU(ID_ZOOM_IN, MainFrame::OnZoomIn)
    EVT_MENU(ID_ZOOM_OUT, MainFrame::OnZoomOut)
    EVT_MENU(ID_ZOOM_RESET, MainFrame::OnZoomReset)
    EVT_MENU(ID_CANCEL_RUN, MainFrame::OnCancelRun)
    EVT_MENU(ID_ZOOM_FIT, MainFrame::OnZoomFit)
    EVT_MENU(ID_SHOW_BORDERS, MainFrame::OnShowBorders)
    EVT_MENU(ID_SHOW_ORIGINAL, MainFrame::OnShowOriginal)
    EVT_MENU(ID_EXPORT_LABELS, MainFrame::OnExportLabels)
    EVT_MENU(ID_EXPORT_REGIONS, MainFrame::OnExportRegions)
    EVT_MENU(ID_EXPORT_LEVELS, MainFrame::OnExportLevels)
wxEND_EVENT_TABLE()

namespace {

// The longest text each fixed status field shows: sizes, run time, level count, chosen level
// or scale, region count, zoom. The first field and the readout share the rest.
const char* const kLongestFieldTexts[kFieldCount][3] = {
    {nullptr, nullptr, nullptr},
    {"99999 x 99999", nullptr, nullptr},
    {"99999.999 sec.", nullptr, nullptr},
    {"levels: 149 (limit)", "level: 150", "scale: 255"},
    {"regions: 99999999", nullptr, nullptr},
    {"zoom: 1/8x", "zoom: 99.9%", nullptr},
    {nullptr, nullptr, nullptr},
};
// The status bar draws a field's text this far inside its borders.
constexpr int kStatusTextMargin = 5;

// Zoom keys keep the middle of the view in place.
wxPoint CentreOf(const wxWindow* window) {
    // The result is in client coordinates, which is what the canvas's zoom calls take as their
    // anchor. A view 801 pixels wide gives 400.
    const wxSize size = window->GetClientSize();
    return wxPoint(size.x / 2, size.y / 2);
}

}  // namespace

// The order of the steps matters. The menus must exist before BuildToolBar, which disables items
// in m_fileMenu; the sliders exist only after it; and the window is centred last, since
// KeepToolBarVisible may widen it.
MainFrame::MainFrame(const wxString& title, const wxPoint& pos, const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, wxDEFAULT_FRAME_STYLE) {
    m_fileMenu = new wxMenu;
    m_fileMenu->Append(ID_OPEN_IMAGE, "&Open image...\tCtrl-O", "");
    m_fileMenu->Append(ID_RELOAD_IMAGE, "&Reload image\tCtrl-Z", "");
    m_fileMenu->Append(ID_RELOAD_SEGMENTATION, "&Reload segmentation\tCtrl-Y", "");
    m_fileMenu->AppendSeparator();
    m_fileMenu->Append(ID_WATERSHED_PYRAMID, "&Watershed + pyramid\tF1", "");
    m_fileMenu->Append(ID_PYRAMID_ONLY, "&Pyramid only\tF2", "");
    m_fileMenu->Append(ID_WATERSHED_ONLY, "&Watershed only\tF3", "");
    m_fileMenu->Append(ID_CANCEL_RUN, "&Cancel segmentation\tEsc", "");
    m_fileMenu->AppendSeparator();
    m_fileMenu->Append(ID_SAVE_IMAGE, "&Save image as...\tCtrl-S", "");
    m_fileMenu->Append(ID_EXPORT_LABELS, "Export &label map...", "");
    m_fileMenu->Append(ID_EXPORT_REGIONS, "Export region &table...", "");
    m_fileMenu->Append(ID_EXPORT_LEVELS, "Export every le&vel...", "");
    m_fileMenu->Append(ID_BEST_SIZE, "&Best size", "");
    m_fileMenu->AppendSeparator();
    m_fileMenu->Append(ID_ABOUT, "&About...", "");
    m_fileMenu->AppendSeparator();
    m_fileMenu->Append(ID_EXIT, "&Exit", "");

    // The bar takes ownership of each menu appended to it and the frame takes ownership of the
    // bar, so m_fileMenu and m_viewMenu are never deleted here.
    wxMenuBar* menuBar = new wxMenuBar;
    menuBar->Append(m_fileMenu, "&File");
    // Ctrl-+ and Ctrl-- also come by the accelerator table below, which knows the layouts'
    // other ways to type them.
    m_viewMenu = new wxMenu;
    m_viewMenu->Append(ID_ZOOM_IN, "Zoom &in\tCtrl-+", "");
    m_viewMenu->Append(ID_ZOOM_OUT, "Zoom &out\tCtrl--", "");
    m_viewMenu->Append(ID_ZOOM_RESET, "&Actual pixels (1:1)\tCtrl-0", "");
    m_viewMenu->Append(ID_ZOOM_FIT, "&Fit in window\tCtrl-F", "");
    m_viewMenu->AppendSeparator();
    m_viewMenu->AppendCheckItem(ID_SHOW_BORDERS, "Region &borders\tCtrl-B", "");
    m_viewMenu->AppendCheckItem(ID_SHOW_ORIGINAL, "Show &original\tCtrl-Shift-O", "");
    menuBar->Append(m_viewMenu, "&View");
    SetMenuBar(menuBar);

    // Must come before SetStatusFieldWidths, which measures text with this bar's font.
    CreateStatusBar(kFieldCount);
    SetStatusFieldWidths();

    m_canvas = new MyCanvas(this, wxID_ANY, wxDefaultPosition, wxDefaultSize);
    m_canvas->SetFrame(this);
    m_imageLoaded = false;

    BuildToolBar();

    // The sliders choose among the images of a pyramid, and no run has made one yet.
    m_scaleSlider->Disable();
    m_levelSlider->Disable();

    // Ctrl with '+' or '=' (the same key without Shift on most layouts) and the keypad's keys.
    wxAcceleratorEntry zoomKeys[] = {
        {wxACCEL_CTRL, '+', ID_ZOOM_IN},
        {wxACCEL_CTRL, '=', ID_ZOOM_IN},
        {wxACCEL_CTRL | wxACCEL_SHIFT, '+', ID_ZOOM_IN},
        {wxACCEL_CTRL, WXK_NUMPAD_ADD, ID_ZOOM_IN},
        {wxACCEL_CTRL, '-', ID_ZOOM_OUT},
        {wxACCEL_CTRL, WXK_NUMPAD_SUBTRACT, ID_ZOOM_OUT},
        {wxACCEL_CTRL, '0', ID_ZOOM_RESET},
        {wxACCEL_CTRL, WXK_NUMPAD0, ID_ZOOM_RESET},
        {wxACCEL_NORMAL, WXK_ESCAPE, ID_CANCEL_RUN},
    };
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(zoomKeys)), zoomKeys));
    SetDropTarget(new ImageDropTarget(this));

    // This event travels up from the focused control to the frame before ordinary key handling, so
    // one handler sees the keys whichever control has the focus.
    Bind(wxEVT_CHAR_HOOK, &MainFrame::OnCharHook, this);
    KeepToolBarVisible();
    Centre(wxBOTH);
}

void MainFrame::SetStatusFieldWidths() {
    // Measured with the bar's own font, so no text of a fixed field is ever cut.
    const wxStatusBar* bar = GetStatusBar();
    // Only the first element becomes -1; the others start at 0. SetStatusWidths reads a negative
    // width as a share of the space left over and a positive one as pixels, so the two -1 fields
    // get equal shares.
    int widths[kFieldCount] = {-1};
    // The first field and the readout share the rest: a run's progress text is as long as the
    // readout and as much wanted while it lasts.
    widths[kFieldReadout] = -1;
    for (int field = 1; field < kFieldCount; ++field) {
        if (widths[field] < 0) continue;
        int text = 0;
        for (const char* longest : kLongestFieldTexts[field])
            if (longest) text = wxMax(text, bar->GetTextExtent(wxString::FromUTF8(longest)).x);
        // The margin and border count once for each side: a longest text of 80 pixels with a
        // border of 2 gives 80 + 2 * (5 + 2) = 94.
        widths[field] = text + 2 * (kStatusTextMargin + bar->GetBorderX());
    }
    SetStatusWidths(kFieldCount, widths);
}

// Gives 0 while there is no tool bar, so the callers' size limits then have no effect.
int MainFrame::ToolBarWidth() const { return m_toolBar ? m_toolBar->GetBestSize().x : 0; }

void MainFrame::KeepToolBarVisible() {
    // What the window takes beyond its client area. With a window of 810, a client area of 800 and
    // a tool bar of 840, the extra is 10 and the minimum width becomes 850.
    const int frameExtra = GetSize().x - GetClientSize().x;
    // The -1 leaves the height without a minimum.
    SetMinSize(wxSize(ToolBarWidth() + frameExtra, -1));
    const wxSize size = GetSize();
    if (GetClientSize().x < ToolBarWidth()) SetSize(ToolBarWidth() + frameExtra, size.y);
}

// Takes the frame's present surroundings off the work area: with 1920 x 1040 available and a
// window 10 wider and 60 taller than its client area, 1910 x 980 remains. The canvas also uses
// this to decide whether a new image must start zoomed out.
wxSize MainFrame::LargestClientSize() const {
    const wxRect area = wxDisplay(this).GetClientArea();
    return area.GetSize() - (GetSize() - GetClientSize());
}

void MainFrame::FitClientSize(const wxSize& size) {
    const wxSize largest = LargestClientSize();
    // The display's limit is applied after the tool bar's width, so it wins on a display narrower
    // than the tool bar. With a tool bar of 700 and a limit of 1910, a width of 538 becomes 700
    // and one of 3000 becomes 1910.
    SetClientSize(
        wxSize(wxMin(wxMax(size.x, ToolBarWidth()), largest.x), wxMin(size.y, largest.y)));
    // Moves the window only after resizing, because growing it may have pushed its right or bottom
    // edge off the work area.
    KeepOnWorkArea();
}

void MainFrame::KeepOnWorkArea() {
    const wxRect area = wxDisplay(this).GetClientArea();
    wxRect rect = GetRect();
    // GetRight is the last column inside the rectangle, hence the + 1: in an area of columns 0 to
    // 1919, a window 800 wide moves to 1120 and ends at 1919.
    if (rect.GetRight() > area.GetRight()) rect.x = area.GetRight() + 1 - rect.width;
    if (rect.GetBottom() > area.GetBottom()) rect.y = area.GetBottom() + 1 - rect.height;
    // Comes after the right and bottom corrections so that a window larger than the work area
    // keeps its top left corner, and with it the title bar, in view.
    rect.x = wxMax(rect.x, area.x);
    rect.y = wxMax(rect.y, area.y);
    if (rect.GetPosition() != GetPosition()) Move(rect.GetPosition());
}

void MainFrame::BuildToolBar() {
    long style = wxTB_FLAT | wxTB_DOCKABLE | wxTB_TEXT;
    // An existing bar hands on its style and is then removed, since CreateToolBar expects a frame
    // without one. Its labels and controls are its children and go with it; the members that
    // pointed to them are all set again below.
    if (wxToolBar* old = GetToolBar()) {
        style = old->GetWindowStyle();
        delete old;
        SetToolBar(nullptr);
    }
    // A style taken over may carry the vertical flag, which must not be combined with the
    // horizontal one.
    style &= ~wxTB_VERTICAL;
    style |= wxTB_HORIZONTAL;

    m_toolBar = CreateToolBar(style, ID_TOOLBAR);

    const wxBitmap load = LoadBitmapResource("IDB_LOAD");
    const wxBitmap save = LoadBitmapResource("IDB_SAVE");
    const wxBitmap segment = LoadBitmapResource("IDB_SEGMENT");
    m_toolBar->AddTool(ID_OPEN_IMAGE, "Open", load, "Open image...");
    m_toolBar->AddTool(ID_WATERSHED_PYRAMID, "Segment", segment, "Segment (watershed + pyramid)");
    m_toolBar->AddTool(ID_SAVE_IMAGE, "Save as", save, "Save current image as...");
    // The stock picture is requested in the segment bitmap's size so that it matches the program's
    // own pictures.
    m_toolBar->AddTool(ID_CANCEL_RUN, "Cancel",
                       wxArtProvider::GetBitmap(wxART_CROSS_MARK, wxART_TOOLBAR, segment.GetSize()),
                       "Cancel the segmentation (Esc)");
    m_toolBar->AddSeparator();

    // Controls for a tool bar must have the bar as their parent. Creating them does not place
    // them: the AddControl calls below set their order from left to right.
    m_thresholdLabel = new wxStaticText(m_toolBar, wxID_ANY, "Color thresh. ", wxDefaultPosition,
                                        wxDefaultSize, 0);
    m_scaleLabel =
        new wxStaticText(m_toolBar, wxID_ANY, " Scale ", wxDefaultPosition, wxDefaultSize, 0);
    m_levelLabel =
        new wxStaticText(m_toolBar, wxID_ANY, "Level ", wxDefaultPosition, wxDefaultSize, 0);
    m_thresholdSpin = new wxSpinCtrl(m_toolBar, ID_THRESHOLD, wxEmptyString, wxDefaultPosition,
                                     wxSize(56, 20), wxSP_ARROW_KEYS, 0, 60, 20);
    // Both sliders' ranges are provisional; the canvas replaces them after a pyramid run. With 12
    // levels, for instance, the level slider then runs from 0 to 10, since the last image is the
    // one scale cuts overwrite.
    m_scaleSlider = new wxSlider(m_toolBar, ID_SCALE, 10, 0, 50, wxDefaultPosition, wxSize(100, 20),
                                 wxSL_HORIZONTAL);
    m_levelSlider = new wxSlider(m_toolBar, ID_LEVEL, 0, 0, 50, wxDefaultPosition, wxSize(100, 20),
                                 wxSL_HORIZONTAL);

    m_scaleLabel->SetToolTip("Change the scale to have more or less details");
    m_levelLabel->SetToolTip("Change the level to have more or less details");
    m_thresholdLabel->SetToolTip("low value = more details");
    m_thresholdSpin->SetToolTip("low value = more details");

    m_toolBar->AddControl(m_thresholdLabel);
    m_toolBar->AddControl(m_thresholdSpin);
    m_toolBar->AddControl(m_scaleLabel);
    m_toolBar->AddControl(m_scaleSlider);
    m_toolBar->AddControl(m_levelLabel);
    m_toolBar->AddControl(m_levelSlider);
    m_toolBar->AddSeparator();

    // These commands need an image or a running job. A tool and a menu item with the same
    // identifier keep separate enabled states, so each change has to be made to both.
    m_toolBar->EnableTool(ID_WATERSHED_PYRAMID, false);
    m_toolBar->EnableTool(ID_SAVE_IMAGE, false);
    m_toolBar->EnableTool(ID_CANCEL_RUN, false);
    for (int id : {ID_RELOAD_IMAGE, ID_RELOAD_SEGMENTATION, ID_WATERSHED_PYRAMID, ID_WATERSHED_ONLY,
                   ID_PYRAMID_ONLY, ID_SAVE_IMAGE, ID_CANCEL_RUN})
        m_fileMenu->Enable(id, false);
    EnableExports(false, false);

    // Must follow the last added tool or control, because this call lays out the bar.
    m_toolBar->Realize();
    SetIcon(LoadIconResource("IDI_APPLICATION"));
}

void MainFrame::OnOpenImage(wxCommandEvent&) {
    if (IsBusy()) return;
    // m_fileName takes the answer even when it is empty or the file is later refused; m_openedPath
    // is set in ShowOpenedImage, once the image is on display.
    m_fileName =
        Dialogs::SelectFile("Select file", wxEmptyString, "All files (*.*)|*.*", wxFD_OPEN);
    if (m_fileName.empty()) return;
    OpenImageFile(m_fileName);
}

bool MainFrame::OpenImageFile(const wxString& path) {
    if (IsBusy()) return false;
    // A null result means the file is read right here, on the calling thread; otherwise the input
    // obtained is moved into the background opening.
    if (std::unique_ptr<ImageInput> large = ImageOpening::OpenLarge(path)) {
        // Destroys the previous opening first. Assignment alone would construct the new one while
        // the old one still existed.
        m_opening.reset();
        m_opening = std::make_unique<ImageOpening>(this, m_canvas, path, std::move(large));
        return true;
    }
    // On failure the canvas has reported the error and kept its current image, so the title and
    // the enabled commands must stay as they are too.
    if (!m_canvas->LoadImageFile(path)) return false;
    ShowOpenedImage(path);
    return true;
}

// The canvas must already hold the new image, because its size is read from there. The canvas sets
// the zoom and readout fields itself; the ones cleared here would still describe a run of the
// previous image.
void MainFrame::ShowOpenedImage(const wxString& path) {
    m_imageLoaded = true;
    m_openedPath = path;

    SetStatusText(
        wxString::Format("%d x %d", m_canvas->GetImageWidth(), m_canvas->GetImageHeight()),
        kFieldSize);
    SetStatusText(wxEmptyString, kFieldTime);
    SetStatusText(wxEmptyString, kFieldLevels);
    SetStatusText(wxEmptyString, kFieldRegions);
    SetTitle(wxString::Format("%s - [%s]", kAppTitle, wxFileName(path).GetFullName()));

    m_toolBar->EnableTool(ID_WATERSHED_PYRAMID, true);
    m_toolBar->EnableTool(ID_SAVE_IMAGE, true);
    for (int id :
         {ID_RELOAD_IMAGE, ID_WATERSHED_PYRAMID, ID_WATERSHED_ONLY, ID_PYRAMID_ONLY, ID_SAVE_IMAGE})
        m_fileMenu->Enable(id, true);
    // No run of this image has filled the result buffer yet.
    m_fileMenu->Enable(ID_RELOAD_SEGMENTATION, false);
    // The sliders' ranges belong to the previous image's pyramid.
    m_scaleSlider->Disable();
    m_levelSlider->Disable();
    EnableExports(false, false);
    m_runMethod = nullptr;
}

void MainFrame::OpenDroppedFiles(const wxArrayString& paths) {
    if (paths.empty() || IsBusy()) return;
    m_fileName = paths[0];
    // For a large image this true says only that the opening has started, which is why the note
    // below may have to wait for its end.
    const bool opened = OpenImageFile(m_fileName);
    if (paths.size() > 1) {
        const int others = static_cast<int>(paths.size()) - 1;
        // Three files dropped give "Opened a.png; 2 other dropped files were ignored", two give "1
        // other dropped file was ignored".
        auto note = [&](bool done) {
            return wxString::Format(
                "%s %s; %d other dropped file%s ignored", done ? "Opened" : "Could not open",
                wxFileName(paths[0]).GetFullName(), others, others == 1 ? " was" : "s were");
        };
        // An opening in the background says so once it is over.
        if (IsOpening())
            m_opening->SetEndTexts(note(true), note(false));
        else
            SetStatusText(note(opened), kFieldMenuHelp);
    }
}

void MainFrame::OnReloadImage(wxCommandEvent&) {
    // A job is prepared with the canvas's display buffer as its input, and reloading overwrites
    // that buffer.
    if (!IsBusy()) m_canvas->ReloadImage();
}

void MainFrame::OnSaveImageAs(wxCommandEvent&) {
    if (!m_imageLoaded || IsBusy()) return;
    const wxString filter =
        "BMP files (*.bmp)|*.bmp|JPEG files (*jpg)|*.jpg|PNG files (*png)|*.png|"
        "TIFF files (*tif)|*.tif|PPM files (*.ppm)|*.ppm|All files (*.*)|*.*";
    const wxString name =
        SuggestedName(m_openedPath, m_runMethod, m_canvas->GetShown(), m_canvas->GetLevels());
    // Stays -1 when the selector reports no filter; the *.png entry is then looked up in its
    // place.
    int index = -1;
    const wxString path = Dialogs::SelectFile("Save image as", wxFileName(m_openedPath).GetPath(),
                                              name, "*.png", filter, wxFD_SAVE, &index);
    if (path.empty()) return;
    // A name typed without an extension takes the chosen filter's.
    if (index < 0) index = FilterIndexOf(filter, "*.png");
    SaveImageAs(WithExtension(path, FilterExtension(filter, index)));
}

bool MainFrame::SaveImageAs(const wxString& path) {
    // An empty string means success, and ReportWrite is called for either outcome.
    const std::string error = m_canvas->SaveImageFile(path);
    ReportWrite(path, error);
    return error.empty();
}

void MainFrame::OnBestSize(wxCommandEvent&) { m_canvas->BestSize(); }

void MainFrame::OnAbout(wxCommandEvent&) {
    Dialogs::ShowMessage(
        "Colour image segmentation by watershed and irregular pyramid\n"
        " \n"
        " The Orlimo team\n"
        " An image analysis group\n"
        " Contact: see \"Contact and reporting problems\" in the README\n"
        " 2026",
        kAppTitle, wxOK | wxICON_INFORMATION);
}

// Goes through OnClose, so Exit tears down as the window's close button does; true says the close
// cannot be vetoed.
void MainFrame::OnExit(wxCommandEvent&) { Close(true); }

void MainFrame::RunSegmentation(bool keepsPyramid, SegmentationMethod method) {
    if (!m_imageLoaded || IsBusy()) return;
    // Checked before m_run is touched, so a refused run leaves the previous run and its results in
    // place.
    const std::string shortage =
        CheckSegmentationMemory(method, std::string(m_openedPath.utf8_str()),
                                m_canvas->GetImageWidth(), m_canvas->GetImageHeight());
    if (!shortage.empty()) {
        Dialogs::ShowMessage(wxString::FromUTF8(PrintableText(shortage)), "Message",
                             wxOK | wxCENTRE);
        return;
    }
    // The finished run is destroyed before its successor is constructed, so the two never exist
    // together.
    m_run.reset();
    m_run = std::make_unique<SegmentationRun>(this, m_canvas, method, keepsPyramid);
}

// m_run stays set after a run has ended, so testing the pointer alone would report a finished run
// as still going.
bool MainFrame::IsSegmenting() const { return m_run && !m_run->Completed(); }

bool MainFrame::IsOpening() const { return m_opening && !m_opening->Completed(); }

void MainFrame::OnCancelRun(wxCommandEvent&) {
    // At most one of the two is going, since neither kind of job is started while the window is
    // busy.
    if (IsSegmenting()) m_run->Cancel();
    if (IsOpening()) m_opening->Cancel();
}

void MainFrame::OnWatershedPyramid(wxCommandEvent&) {
    RunSegmentation(true, SegmentationMethod::WatershedPyramid);
}

void MainFrame::OnPyramidOnly(wxCommandEvent&) {
    RunSegmentation(true, SegmentationMethod::Pyramid);
}

void MainFrame::OnWatershedOnly(wxCommandEvent&) {
    RunSegmentation(false, SegmentationMethod::Watershed);
}

void MainFrame::OnReloadSegmentation(wxCommandEvent&) {
    if (!IsBusy()) m_canvas->ReloadSegmentation();
}

void MainFrame::OnScaleSlider(wxCommandEvent&) {
    const int value = m_scaleSlider->GetValue();
    m_scaleSlider->SetToolTip(wxString::Format("%d", value));
    // The canvas cuts the retained pyramid at this scale, and does nothing when no pyramid is
    // retained.
    m_canvas->ShowScale(static_cast<float>(value));
}

void MainFrame::OnLevelSlider(wxCommandEvent&) {
    const int value = m_levelSlider->GetValue();
    m_levelSlider->SetToolTip(wxString::Format("%d", value));
    // The value is an index into the level images; the canvas ignores one outside the retained
    // pyramid.
    m_canvas->ShowLevel(value);
}

void MainFrame::OnZoomIn(wxCommandEvent&) { m_canvas->ZoomIn(CentreOf(m_canvas)); }

void MainFrame::OnZoomOut(wxCommandEvent&) { m_canvas->ZoomOut(CentreOf(m_canvas)); }

// A default ViewZoom is the 1:1 scale.
void MainFrame::OnZoomReset(wxCommandEvent&) { m_canvas->SetZoom(ViewZoom(), CentreOf(m_canvas)); }

void MainFrame::OnZoomFit(wxCommandEvent&) { m_canvas->FitToWindow(); }

// The menu toggles its check mark before the command arrives, by menu and key alike.
void MainFrame::OnShowBorders(wxCommandEvent&) {
    m_canvas->ShowBorders(m_viewMenu->IsChecked(ID_SHOW_BORDERS));
}

void MainFrame::OnShowOriginal(wxCommandEvent&) {
    // Changes only which buffer is painted. Save as still writes the display buffer, so the file
    // holds the segmented image even while the original is on screen.
    m_canvas->ShowOriginal(m_viewMenu->IsChecked(ID_SHOW_ORIGINAL));
}

// Defined here because the header only declares SegmentationRun and ImageOpening, and destroying
// the unique_ptr members needs their complete types.
MainFrame::~MainFrame() = default;

void MainFrame::OnClose(wxCloseEvent& event) {
    // A run still going is cancelled; the engine returns within half a second. An opening
    // still going is left to its thread, which the program does not wait for.
    m_run.reset();
    // Both jobs were given a pointer to the canvas, so they are released before it is deleted.
    m_opening.reset();
    // Frees the retained segmentation results, after the run is gone.
    FreeSegmentation();
    // Deleting a child window also takes it off the frame's list, so the frame does not delete it
    // again. The null pointer makes a second close event skip this step.
    if (m_canvas) {
        delete m_canvas;
        m_canvas = nullptr;
    }
    event.Skip();  // the default handling destroys the frame
}
