// Files dropped onto the main window.
#include "ImageDropTarget.h"

#include "MainFrame.h"

bool ImageDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) {
    if (paths.empty()) return false;
    m_frame->OpenDroppedFiles(paths);
    return true;
}
