// The filters a PNG encoder applies row by row before compressing, undone.
#pragma once

#include <cstddef>
#include <cstdint>

// `rows` holds filtered rows, each a filter byte and `rowBytes` bytes of samples of
// `bytesPerPixel` bytes a pixel. Undoes the filter of row `y` in place and packs it behind
// the rows above it, which must be done already, without its filter byte: row y ends up at
// rows + y * rowBytes. Only that row's bytes and the row above it are touched. False when its
// filter byte is not one of the five filters.
bool UnfilterRow(uint8_t* rows, size_t rowBytes, size_t y, int bytesPerPixel);

// UnfilterRow for `height` rows from the top. False, with the rows part done, at the first
// unknown filter.
bool UnfilterRows(uint8_t* rows, size_t rowBytes, size_t height, int bytesPerPixel);
