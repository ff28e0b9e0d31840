// The application object: registers the image formats and opens the one main window.
#include "App.h"

#include <wx/image.h>

#include "ImageFiles.h"
#include "MainFrame.h"

bool MyApp::OnInit() {
    wxInitAllImageHandlers();
    // Files are decoded by the checked readers; the toolkit's handlers only serve the
    // program's own pictures.
    InitImageFiles();
    MainFrame* frame = new MainFrame(kAppTitle, wxDefaultPosition, wxSize(538, 300));
    frame->Show(true);
    // Again once shown: a window manager may place a new window itself and ignore the
    // position asked for before it was mapped.
    frame->Centre(wxBOTH);
    SetTopWindow(frame);
    // After the window has shown, so that a refused file is reported over it.
    if (!m_startFile.empty()) {
        const wxString path = m_startFile;
        frame->CallAfter([frame, path] { frame->OpenImageFile(path); });
    }
    return true;
}
