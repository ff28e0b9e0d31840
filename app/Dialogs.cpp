// The shell's modal dialogs behind replaceable hooks.
#include "Dialogs.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

// Process-wide state: a hook once assigned answers every later call until it is assigned again.
Dialogs::FileSelector Dialogs::fileSelector;
Dialogs::MessageBox Dialogs::messageBox;

wxString Dialogs::SelectFile(const wxString& title, const wxString& extension,
                             const wxString& filter, int flags) {
    return SelectFile(title, wxEmptyString, wxEmptyString, extension, filter, flags, nullptr);
}

wxString Dialogs::SelectFile(const wxString& title, const wxString& folder, const wxString& name,
                             const wxString& extension, const wxString& filter, int flags,
                             int* filterIndex) {
    // Set before either path, so a cancelled dialog, or a hook that leaves the index alone, still
    // reports -1.
    if (filterIndex) *filterIndex = -1;
    if (fileSelector)
        return fileSelector(title, folder, name, extension, filter, flags, filterIndex);
    wxFileDialog dialog(nullptr, title, folder, name, filter, flags);
    // As wxFileSelector does: the entry whose pattern holds the default extension.
    const int preselected = FilterIndexOf(filter, extension);
    // With no matching entry the dialog keeps its own initial choice.
    if (preselected >= 0) dialog.SetFilterIndex(preselected);
    if (dialog.ShowModal() != wxID_OK) return wxEmptyString;
    // Read only after OK, when the entry is the one the user confirmed.
    if (filterIndex) *filterIndex = dialog.GetFilterIndex();
    return dialog.GetPath();
}

int Dialogs::ShowMessage(const wxString& text, const wxString& caption, long style) {
    if (messageBox) return messageBox(text, caption, style);
    return wxMessageBox(text, caption, style, nullptr);
}

int FilterIndexOf(const wxString& filter, const wxString& extension) {
    // An empty string is contained in every pattern, so without this check entry 0 would always
    // match.
    if (extension.empty()) return -1;
    wxArrayString descriptions, patterns;
    const int count = wxParseCommonDialogsFilter(filter, descriptions, patterns);
    // The first pattern containing the text wins, whatever the case: "*.tif" in a filter of
    // "*.png" and "*.tif" gives 1, and it would also match "*.tiff".
    for (int i = 0; i < count; ++i)
        if (patterns[i].Lower().Contains(extension.Lower())) return i;
    return -1;
}

wxString FilterExtension(const wxString& filter, int index) {
    wxArrayString descriptions, patterns;
    const int count = wxParseCommonDialogsFilter(filter, descriptions, patterns);
    // Callers may pass -1 from FilterIndexOf straight in.
    if (index < 0 || index >= count) return wxEmptyString;
    const wxString pattern = patterns[index];
    // The search starts behind the leading "*.", so "*.png" yields "png", while "*.*" and
    // "*.jpg;*.jpeg" name no single extension and yield nothing.
    if (!pattern.StartsWith("*.") || pattern.find_first_of("*?;", 2) != wxString::npos)
        return wxEmptyString;
    return pattern.Mid(2);
}
