// XPM files (the XPM3 C-source form) read by our own code: the C declaration, the strings
// and every colour are parsed strictly, and each pixel must name a colour the file defines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RgbImage.h"

// Colours are #RGB to #RRRRGGGGBBBB, X11 colour names (any letter case, spaces ignored) or
// None. Returns an error message, empty on success. maxPixels bounds width x height.
std::string DecodeXpm(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image);

// Whether the bytes start with the XPM comment.
bool LooksLikeXpm(const uint8_t* bytes, size_t size);

// The size its first string gives; false when that string is not there or not valid.
bool XpmSize(const uint8_t* bytes, size_t size, int64_t* width, int64_t* height);
