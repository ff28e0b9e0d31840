// Suggested file names follow the tool's: NAME-METHOD.png beside the input.
#include "SaveNames.h"

#include <wx/filename.h>

// Derives suggested file names from the opened path and what is on display, and tidies paths and
// error texts for the dialogs. The folder and last extension are dropped, shown.kind picks the
// middle part, and the suffix follows: photo.jpg showing level 2 of 5 with "-labels" gives
// photo-level-2-labels.png.
wxString SuggestedName(const wxString& openedPath, const char* method, const ShownSelection& shown,
                       int levelCount, const wxString& suffix, const wxString& extension) {
    wxString stem = wxFileName(openedPath).GetName();
    switch (shown.kind) {
        case ShownSelection::Opened: stem += "-copy"; break;
        case ShownSelection::Watershed:
            stem += wxString("-") + (method ? method : "watershed");
            break;
        case ShownSelection::Level:
            // The run shows the last level; the level slider stops below it.
            if (shown.level == levelCount - 1 && method)
                stem += wxString("-") + method;
            else
                stem += wxString::Format("-level-%d", shown.level);
            break;
        case ShownSelection::Scale:
            // The cast drops the fraction, so scales 30.2 and 30.9 suggest the same name.
            stem += wxString::Format("-scale-%d", static_cast<int>(shown.scale));
            break;
    }
    return stem + suffix + "." + extension;
}

// An existing extension wins even when it differs: map.txt stays map.txt when csv is chosen.
wxString WithExtension(const wxString& path, const wxString& extension) {
    if (extension.empty() || wxFileName(path).HasExt()) return path;
    return path + "." + extension;
}

wxString AsSentence(const std::string& error) {
    wxString text = wxString::FromUTF8(error);
    // Also catches bytes that are not valid UTF-8, which convert to an empty string; text[0] below
    // needs a character.
    if (text.empty()) return text;
    text[0] = wxToupper(text[0]);
    if (!text.EndsWith(".")) text += ".";
    return text;
}
