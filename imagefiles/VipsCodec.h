// The formats that libvips decodes and encodes for us, through its trusted loaders only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RgbImage.h"

enum class CodecFormat { Png, Jpeg, Tiff, Gif, WebP };

// Starts libvips once per process: untrusted loaders blocked, no operation cache, its
// warnings kept off standard error. Returns an error message, empty on success.
std::string InitVipsCodec();

// Decodes the first image of the file held in memory to 8-bit RGB; fails on any warning,
// truncation or corruption. Images above maxPixels are refused before their pixels are
// decoded. Returns an error message, empty on success.
std::string VipsDecode(CodecFormat format, const uint8_t* bytes, size_t size, int64_t maxPixels,
                       RgbImage* image);

// Encodes width x height RGB samples; the encoded file goes to *encoded.
std::string VipsEncode(CodecFormat format, const uint8_t* rgb, int width, int height,
                       std::string* encoded);

// zlib level of written PNG files. On a segmented 2048² photograph level 3 costs no more
// time than level 1 and writes files about a tenth smaller; level 6 makes them a third
// smaller again but takes two to three times as long, which the whole run would feel.
constexpr int kPngCompression = 3;
