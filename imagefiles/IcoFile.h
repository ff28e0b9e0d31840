// ICO and CUR files read by our own code: the directory and every entry are checked
// against the file's length before one is decoded. Entries are PNG files (read by the PNG
// decoder) or headerless BMPs, whose colour pixels are taken and whose AND mask and alpha
// are dropped, as the toolkit's readers give an RGB image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RgbImage.h"

// Decodes the largest entry (most pixels; then most bits a pixel; then the first). Returns
// an error message, empty on success. maxPixels bounds width x height.
std::string DecodeIco(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image);

// 1 for an icon, 2 for a cursor, 0 when the bytes do not start like either directory.
int IcoKind(const uint8_t* bytes, size_t size);

// The size the directory gives the first entry of the most pixels: the size of the entry
// DecodeIco picks, or one of as many pixels. False when the directory is cut short.
bool IcoLargestEntry(const uint8_t* bytes, size_t size, int64_t* width, int64_t* height);
