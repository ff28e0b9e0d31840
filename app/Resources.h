// The program's pictures, looked up by resource name; they are compiled in, so nothing is
// read from disk at run time.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/string.h>

// "IDB_LOAD", "IDB_SAVE" or "IDB_SEGMENT"; an invalid bitmap for any other name.
wxBitmap LoadBitmapResource(const wxString& name);
// "IDI_APPLICATION"; an invalid icon for any other name.
wxIcon LoadIconResource(const wxString& name);
