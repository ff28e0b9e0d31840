// A reading error of an image file as one sentence that names the file, for message boxes.
#pragma once

#include <string>

// "Image file 'house.gif' is not a readable GIF file: its image data is damaged." from the
// readers' "not a readable GIF file: its image data is damaged", and likewise for their other
// kinds of error ("is a folder, ...", "cannot open: ...", "not enough memory ...").
std::string FileErrorSentence(const std::string& name, const std::string& error);
