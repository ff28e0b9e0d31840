// The filters a PNG encoder applies row by row before compressing, undone.
#pragma once

#include <cstddef>
#include <cstdint>

// `rows` holds `height` filtered rows, each a filter byte and `rowBytes` bytes of samples of
// `bytesPerPixel` bytes a pixel. Undoes the filters in place and packs the rows together
// without their filter bytes, from `rows` on. False, with the rows part done, when a filter
// byte is not one of the five filters.
bool UnfilterRows(uint8_t* rows, size_t rowBytes, size_t height, int bytesPerPixel);
