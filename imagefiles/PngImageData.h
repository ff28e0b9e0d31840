// A PNG's image data decoded without libpng where the file is of the plain kind a camera
// or an image library writes: 8-bit samples, grey or RGB with or without alpha, not
// interlaced, one zlib stream in consecutive image-data chunks whose checksums all hold.
// zlib inflates the stream as it does for libpng, while a second thread adds up the
// stream's checksum and undoes the row filters right behind it in the pixel buffer itself,
// without libpng's work row by row: about twice as fast.
//
// Anything else, or anything the least amiss (a checksum, a stream that ends early or goes
// on, an unknown filter), is left to libpng, which then decodes the whole file as it always
// did: what libpng would refuse or repair, it still refuses or repairs, with its own words.
#pragma once

#include <cstddef>
#include <cstdint>

// `file` is the whole PNG file, whose header chunk libpng has read and checked: the image is
// `width` x `height` (both non-zero) of `colourType` at `bitDepth` bits, not interlaced
// when `interlaced` is false. `firstData` is the offset of the first image-data chunk's data,
// the chunk's header just before it. On success *pixels is a malloc'd buffer of width x height
// x 3 bytes of RGB, as libpng would have made it (alpha dropped, grey replicated), and the
// result is true; false leaves *pixels untouched and nothing allocated.
bool DecodePlainImageData(const uint8_t* file, size_t size, size_t firstData, uint32_t width,
                          uint32_t height, int colourType, int bitDepth, bool interlaced,
                          uint8_t** pixels);
