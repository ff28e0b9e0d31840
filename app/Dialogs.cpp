// The shell's modal dialogs behind replaceable hooks.
#include "Dialogs.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

Dialogs::FileSelector Dialogs::fileSelector;
Dialogs::MessageBox Dialogs::messageBox;

wxString Dialogs::SelectFile(const wxString& title, const wxString& extension,
                             const wxString& filter, int flags) {
    if (fileSelector) return fileSelector(title, extension, filter, flags);
    return wxFileSelector(title, wxEmptyString, wxEmptyString, extension, filter, flags, nullptr);
}

int Dialogs::ShowMessage(const wxString& text, const wxString& caption, long style) {
    if (messageBox) return messageBox(text, caption, style);
    return wxMessageBox(text, caption, style, nullptr);
}
