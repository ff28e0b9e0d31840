// The names the save and export dialogs offer, and the extension a chosen filter adds.
#pragma once

#include <wx/string.h>

#include "ShownRegions.h"

// NAME-METHOD.png for a run's result (the tool's default output name), NAME-level-K.png or
// NAME-scale-S.png when a slider chose what is shown, NAME-copy.png for the opened image.
// method is the tool's name of the last run's method, or null before any run. suffix goes
// between the stem and the extension ("-labels", "-regions"); extension has no dot.
wxString SuggestedName(const wxString& openedPath, const char* method, const ShownSelection& shown,
                       int levelCount, const wxString& suffix = wxEmptyString,
                       const wxString& extension = "png");

// The path with ".extension" added when its file name has no extension of its own.
wxString WithExtension(const wxString& path, const wxString& extension);

// An error line of the image writers ("cannot write PATH: reason") as a sentence.
wxString AsSentence(const std::string& error);
