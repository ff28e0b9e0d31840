// The File menu's exports and the report of every save: the file asked for, then the canvas
// writes it, and the outcome shows in a message box or the status bar.
#include <wx/filedlg.h>
#include <wx/filename.h>

#include "Dialogs.h"
#include "MainFrame.h"
#include "MyCanvas.h"
#include "SaveNames.h"

void MainFrame::EnableExports(bool segmented, bool pyramid) {
    m_fileMenu->Enable(ID_EXPORT_LABELS, segmented);
    m_fileMenu->Enable(ID_EXPORT_REGIONS, segmented);
    m_fileMenu->Enable(ID_EXPORT_LEVELS, segmented && pyramid);
}

void MainFrame::NoteCompletedRun(SegmentationMethod method, bool keepsPyramid) {
    m_runMethod = SegmentationMethodName(method);
    EnableExports(true, keepsPyramid);
}

void MainFrame::ReportWrite(const wxString& path, const std::string& error) {
    if (error.empty()) {
        // Also where the eye is in a narrow window, until the pointer moves over the image.
        const wxString saved = "Saved " + wxFileName(path).GetFullName();
        SetStatusText(saved, kFieldMenuHelp);
        SetStatusText(saved, kFieldReadout);
        return;
    }
    Dialogs::ShowMessage("A problem occured during saving\n\n" + AsSentence(error), "Message",
                         wxOK | wxCENTRE);
}

wxString MainFrame::AskExportPath(const wxString& title, const wxString& suffix,
                                  const wxString& extension, const wxString& filter) {
    const wxString name = SuggestedName(m_openedPath, m_runMethod, m_canvas->GetShown(),
                                        m_canvas->GetLevels(), suffix, extension);
    int index = -1;
    const wxString path = Dialogs::SelectFile(title, wxFileName(m_openedPath).GetPath(), name,
                                              "*." + extension, filter, wxFD_SAVE, &index);
    if (path.empty()) return path;
    if (index < 0) index = FilterIndexOf(filter, "*." + extension);
    return WithExtension(path, FilterExtension(filter, index));
}

void MainFrame::OnExportLabels(wxCommandEvent&) {
    if (!m_fileMenu->IsEnabled(ID_EXPORT_LABELS)) return;
    const wxString path =
        AskExportPath("Export label map", "-labels", "png",
                      "16-bit PNG label maps (*.png)|*.png|32-bit TIFF label maps (*.tif)|*.tif");
    if (path.empty()) return;
    ReportWrite(path, m_canvas->ExportLabelMap(std::string(path.utf8_str())));
}

void MainFrame::OnExportRegions(wxCommandEvent&) {
    if (!m_fileMenu->IsEnabled(ID_EXPORT_REGIONS)) return;
    const wxString path =
        AskExportPath("Export region table", "-regions", "csv", "CSV files (*.csv)|*.csv");
    if (path.empty()) return;
    ReportWrite(path, m_canvas->ExportRegionTable(std::string(path.utf8_str())));
}

void MainFrame::OnExportLevels(wxCommandEvent&) {
    if (!m_fileMenu->IsEnabled(ID_EXPORT_LEVELS)) return;
    // A new folder, named as a file is: the levels replace whatever folder it names.
    const wxString name = wxFileName(m_openedPath).GetName() + "-" +
                          (m_runMethod ? m_runMethod : "pyramid") + "-levels";
    const wxString path =
        Dialogs::SelectFile("Export every level into a folder", wxFileName(m_openedPath).GetPath(),
                            name, wxEmptyString, "Folders|*", wxFD_SAVE, nullptr);
    if (path.empty()) return;
    ReportWrite(path, m_canvas->ExportLevels(std::string(path.utf8_str())));
}
