// PCX files read by our own code: every header field is checked against the format's range
// and the file's length, and run-length data that would write past the image is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RgbImage.h"

// 1-bit, 4-bit (one plane of 4 bits or four planes of 1), 8-bit with the 256-colour palette
// at the end, and 24-bit (three planes of 8); run-length coded or not. Returns an error
// message, empty on success. maxPixels bounds width x height.
std::string DecodePcx(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image);

// Whether the bytes start like a PCX header (maker, version, coding, bits per plane).
bool LooksLikePcx(const uint8_t* bytes, size_t size);
