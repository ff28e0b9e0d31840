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
// For a GIF, the canvas its first frame needs, which can be larger than its screen.
std::optional<ImageDimensions> PeekDimensions(const unsigned char* bytes, size_t size);

// The engine counts pixels in 32-bit ints. Returns an error message naming the size, or an
// empty string when width x height pixels can be segmented.
std::string CheckPixelLimit(int64_t width, int64_t height);

// Why a file of fileBytes cannot hold the pixels its header gives (PNG, whose compression has
// a known limit); empty when it may.
std::string CheckLengthForSize(const unsigned char* bytes, size_t size, uint64_t fileBytes,
                               const ImageDimensions& dimensions);

// The pixel count above which an image is refused before it is decoded, unless a setting
// raises or lowers it: a guard against decompression bombs, like other image libraries'.
constexpr int64_t kDefaultMaxPixels = 300'000'000;
// The most a setting may allow: the engine counts pixels in 32-bit ints.
constexpr int64_t kMaxImagePixels = 2147483647;
constexpr char kMaxPixelsVariable[] = "ORLIMO_MAX_PIXELS";

// CheckPixelLimit, then the setting; the message says how to raise it.
std::string CheckPixelSetting(int64_t width, int64_t height, int64_t maxPixels);

// The limit from ORLIMO_MAX_PIXELS, or the default when it is unset or empty; an invalid
// value sets *error and gives the default.
int64_t MaxPixelsFromEnvironment(std::string* error);

// A whole decimal number from 1 to 2^31 - 1, nothing else.
bool ParseMaxPixels(const std::string& text, int64_t* value);
