// The application object: registers the image formats and opens the one main window, with the
// image named on the command line.
#pragma once

#include <wx/app.h>
#include <wx/string.h>

class MyApp : public wxApp {
public:
    bool OnInit() override;
    // An image to open once the window shows, as Open would; empty: none.
    void SetStartFile(const wxString& path) { m_startFile = path; }

private:
    wxString m_startFile;
};
