// The application object: registers the image formats and opens the one main window.
#include "App.h"

#include <wx/image.h>

#include "MainFrame.h"

bool MyApp::OnInit()
{
    wxInitAllImageHandlers();
    MainFrame* frame = new MainFrame(kAppTitle, wxDefaultPosition, wxSize(538, 300));
    frame->Show(true);
    SetTopWindow(frame);
    return true;
}
