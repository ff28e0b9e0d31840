// A decoded picture: 8-bit RGB samples, rows top to bottom without gaps, in a buffer from
// the plain allocator so that a toolkit image can take it over without a copy.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using RgbBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

struct RgbImage {
    int width = 0;
    int height = 0;
    RgbBuffer pixels;

    size_t Bytes() const { return static_cast<size_t>(width) * static_cast<size_t>(height) * 3; }
};

// Allocates width x height x 3 zeroed bytes; false when the memory is not there. Decoders
// still write every pixel: the zeros are a second line of defence, not a result.
bool AllocateRgb(RgbImage* image, int width, int height);
