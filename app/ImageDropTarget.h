// Files dropped onto the main window: handed to the frame, which opens the first as Open does.
#pragma once

#include <wx/dnd.h>

class MainFrame;

class ImageDropTarget : public wxFileDropTarget {
public:
    explicit ImageDropTarget(MainFrame* frame) : m_frame(frame) {}

    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& paths) override;

private:
    MainFrame* m_frame;
};
