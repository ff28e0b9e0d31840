// PAM files (P7) read by our own code: the header's lines are checked one by one, the tuple
// type against the depth, every sample against the maximum value and the file's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RgbImage.h"

// Black-and-white, grey and RGB tuples, with or without alpha (which is dropped). Samples
// are scaled from 0..maxval to 0..255 as the PNM reader scales them. Returns an error
// message, empty on success. maxPixels bounds width x height.
std::string DecodePam(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image);

// Whether the bytes start with "P7" and a line end.
bool LooksLikePam(const uint8_t* bytes, size_t size);

// WIDTH and HEIGHT from a header that reads as far as ENDHDR; false otherwise.
bool PamSize(const uint8_t* bytes, size_t size, int64_t* width, int64_t* height);
