// PBM, PGM and PPM files (P1 to P6) read and written by our own code: every number is
// checked against the format's range and the file's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RgbImage.h"

// Returns an error message, empty on success. Samples are scaled from 0..maxval to 0..255.
std::string DecodePnm(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image);

// Binary PPM (P6), maxval 255.
std::string EncodePnm(const uint8_t* rgb, int width, int height, std::string* encoded);
