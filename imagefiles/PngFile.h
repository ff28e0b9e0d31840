// PNG files read and written through libpng directly, the decoder libvips itself uses for
// them here, so that the commonest format needs no libvips at all: loading libvips and the
// hundred libraries it pulls in costs a command-line run more than decoding a megapixel.
// Pixels come out as libvips gave them: 16-bit samples to their high byte, grey replicated,
// palettes expanded, alpha and transparency dropped, no gamma or colour-profile change.
// What libvips refused is refused (a broken image stream, an unknown critical chunk, a
// truncated image); what it let through is let through (damaged ancillary chunks, a bad
// checksum at the end of the image data, a missing end chunk). The image data of most files
// is decoded without libpng, twice as fast (PngImageData.h), to the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RgbImage.h"

// Returns an error message, empty on success. maxPixels bounds width x height, checked
// before any pixel is decoded.
std::string DecodePng(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image);

// DecodePng with every file decoded by libpng, image data included: what DecodePng's own
// reading of plain image data must agree with.
std::string DecodePngThroughLibpng(const uint8_t* bytes, size_t size, int64_t maxPixels,
                                   RgbImage* image);

// zlib level of written PNG files. On a segmented 2048² photograph level 3 costs no more
// time than level 1 and writes files about a tenth smaller; level 6 makes them a third
// smaller again but takes two to three times as long, which the whole run would feel.
constexpr int kPngCompression = 3;

// 8-bit RGB, no metadata. Empty message on success.
std::string EncodePng(const uint8_t* rgb, int width, int height, std::string* encoded);

// EncodePng with every file written by libpng: the bytes EncodePng's own writing must give.
std::string EncodePngThroughLibpng(const uint8_t* rgb, int width, int height, std::string* encoded);
