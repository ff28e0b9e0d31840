// Image dimensions read from a file's header before anything is decoded, so that an image
// too large for the engine is refused before its pixels are allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct ImageDimensions {
    int64_t width;
    int64_t height;
};

// Dimensions from a PNG, JPEG, GIF, BMP, PNM, PAM, TIFF, WebP, PCX, ICO, CUR, ANI, XPM or TGA
// header held in memory; nullopt when the format is another one or the header is cut short.
std::optional<ImageDimensions> PeekDimensions(const unsigned char* bytes, size_t size);

// The engine counts pixels in 32-bit ints. Returns an error message naming the size, or an
// empty string when width x height pixels can be segmented.
std::string CheckPixelLimit(int64_t width, int64_t height);
