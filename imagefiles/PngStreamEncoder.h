// A PNG file written as libpng writes it with the encoder's settings (8-bit RGB, no filter,
// zlib level kPngCompression, no other chunk), to the byte, but with the stream's checksum
// added up on a second thread while zlib compresses: the checksum is a tenth of libpng's
// time and the rest is zlib's on one thread.
#pragma once

#include <cstdint>
#include <string>

// The file in *encoded and true; false, with *encoded empty, where this writer does not
// follow libpng (an image so small that libpng narrows zlib's window, a stream whose length
// is a whole number of image-data chunks) or memory runs out: libpng then writes it.
bool EncodePngStream(const uint8_t* rgb, int width, int height, std::string* encoded);
