// TGA files read by our own code. The format has no magic number, so a file is taken for
// one only when its header is a consistent TGA header (or it ends in the TGA 2.0 footer),
// and only after every format with a signature has declined it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RgbImage.h"

// Colour-mapped (types 1, 9), true-colour (2, 10; 15, 16, 24, 32 bits) and grey (3, 11)
// images, run-length coded or not, stored from the bottom or the top row. Alpha is dropped.
// Returns an error message, empty on success. maxPixels bounds width x height.
std::string DecodeTga(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image);

// Whether the first 18 bytes are a header whose image type, colour map and bit depths fit
// together and whose size is not zero.
bool LooksLikeTga(const uint8_t* bytes, size_t size);
// Whether the bytes end in the footer "TRUEVISION-XFILE.\0", after at least a header.
bool HasTgaFooter(const uint8_t* bytes, size_t size);
// Whether these last kTgaFooterBytes of a file are that footer.
constexpr size_t kTgaFooterBytes = 18;
bool IsTgaFooter(const uint8_t* footer);
