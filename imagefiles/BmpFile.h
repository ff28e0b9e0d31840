// BMP files read and written by our own code. The reader checks every field against the
// format's range and the file's length before a pixel is touched, and refuses a palette
// index that the palette does not hold, instead of reading memory that holds no colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RgbImage.h"

// Returns an error message, empty on success. maxPixels bounds width x height.
std::string DecodeBmp(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image);

// 24-bit bottom-up BMP. Empty message on success; the format cannot hold files of 4 GiB.
std::string EncodeBmp(const uint8_t* rgb, int width, int height, std::string* encoded);

// Whether a 24-bit BMP of this size fits the format's 32-bit size fields.
bool BmpCanHold(int64_t width, int64_t height);
