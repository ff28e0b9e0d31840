// The shell's modal dialogs (file selector, message box) behind replaceable hooks, so that a
// test can answer them without a modal loop blocking it.
#pragma once

#include <functional>

#include <wx/string.h>

struct Dialogs {
    // wxFileSelector's arguments without parent and position; returns the chosen path or an
    // empty string when cancelled, and sets filterIndex (when not null) to the filter entry
    // chosen, or -1 for the one the extension preselected.
    using FileSelector = std::function<wxString(
        const wxString& title, const wxString& folder, const wxString& name,
        const wxString& extension, const wxString& filter, int flags, int* filterIndex)>;
    // Same arguments as wxMessageBox without parent and position.
    using MessageBox =
        std::function<int(const wxString& text, const wxString& caption, long style)>;

    // Empty hooks mean the toolkit's own dialogs.
    static FileSelector fileSelector;
    static MessageBox messageBox;

    static wxString SelectFile(const wxString& title, const wxString& extension,
                               const wxString& filter, int flags);
    static wxString SelectFile(const wxString& title, const wxString& folder, const wxString& name,
                               const wxString& extension, const wxString& filter, int flags,
                               int* filterIndex);
    static int ShowMessage(const wxString& text, const wxString& caption, long style);
};

// The entry of a "Description|*.ext|..." filter whose pattern holds the extension ("*.png"),
// or -1.
int FilterIndexOf(const wxString& filter, const wxString& extension);
// The extension ("png") of the filter entry's pattern "*.png", or empty for "*.*" and others.
wxString FilterExtension(const wxString& filter, int index);
