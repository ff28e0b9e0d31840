// Animated cursors (RIFF "ACON") read by our own code: the chunks are walked within their
// parents' bounds, and the first frame, an ICO or CUR file, goes to the ICO decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RgbImage.h"

// Decodes the first "icon" chunk of the "fram" list. Returns an error message, empty on
// success. maxPixels bounds width x height.
std::string DecodeAni(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image);

// Whether the bytes start with a RIFF header of form "ACON".
bool LooksLikeAni(const uint8_t* bytes, size_t size);

// The first frame's bytes as far as they lie in the bytes given; false when no frame
// starts there.
bool AniFirstFrame(const uint8_t* bytes, size_t size, const uint8_t** frame, size_t* frameBytes);
