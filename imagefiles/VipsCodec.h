// The formats that libvips decodes and encodes for us, through its trusted loaders only
// (PNG has its own reader and writer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RgbImage.h"

enum class CodecFormat { Jpeg, Tiff, Gif, WebP };

// Call once before any thread starts: sets what libvips reads from the environment.
void PrepareVipsCodec();

// Starts libvips once per process, the first time it is needed (the decoders and encoders
// below call it): untrusted loaders blocked, no operation cache, its warnings kept off
// standard error. Returns an error message, empty on success.
std::string StartVipsCodec();

// Decodes the first image of the file held in memory to 8-bit RGB; fails on any warning,
// truncation or corruption. Images above maxPixels are refused before their pixels are
// decoded. Returns an error message, empty on success.
std::string VipsDecode(CodecFormat format, const uint8_t* bytes, size_t size, int64_t maxPixels,
                       RgbImage* image);

// Encodes width x height RGB samples; the encoded file goes to *encoded.
std::string VipsEncode(CodecFormat format, const uint8_t* rgb, int width, int height,
                       std::string* encoded);
