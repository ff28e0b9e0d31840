// Reading and writing the tool's image files through the toolkit's image handlers, with
// the tool's own messages and its own size limits.
#pragma once

#include <cstdint>
#include <string>

#include <wx/image.h>

// Registers the toolkit's handlers once; no display or event loop is involved.
void InitImageHandlers();

// Loads any format the handlers read, as 8-bit RGB. Returns an error message (without the
// file name in front), empty on success.
std::string LoadRgbImage(const std::string& path, wxImage* image);

// Whether some handler writes files with this extension (lower case, no dot).
bool CanWriteExtension(const std::string& extension);

// Writes width x height RGB samples in the format of the path's extension. Returns an
// error message, empty on success.
std::string SaveRgbImage(const std::string& path, uint8_t* rgb, int width, int height);
