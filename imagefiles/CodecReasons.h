// The image library's failure texts as reasons a user can read: without the library's own
// routine and class names, and in plain words for the common kinds of damage.
#pragma once

#include <string>

// "gifload_buffer: Invalid frame data" becomes "its image data is damaged";
// "VipsJpeg: Premature end of input file" becomes "the file ends before its image does".
// A text of no known kind keeps its words, less the names in front.
std::string PlainCodecReason(const std::string& text);
