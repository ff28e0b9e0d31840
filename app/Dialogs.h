// The shell's modal dialogs (file selector, message box) behind replaceable hooks, so that a
// test can answer them without a modal loop blocking it.
#pragma once

#include <functional>

#include <wx/string.h>

struct Dialogs {
    // Same arguments as wxFileSelector without parent and position; returns the chosen path
    // or an empty string when cancelled.
    using FileSelector = std::function<wxString(const wxString& title, const wxString& extension,
                                                const wxString& filter, int flags)>;
    // Same arguments as wxMessageBox without parent and position.
    using MessageBox =
        std::function<int(const wxString& text, const wxString& caption, long style)>;

    // Empty hooks mean the toolkit's own dialogs.
    static FileSelector fileSelector;
    static MessageBox messageBox;

    static wxString SelectFile(const wxString& title, const wxString& extension,
                               const wxString& filter, int flags);
    static int ShowMessage(const wxString& text, const wxString& caption, long style);
};
