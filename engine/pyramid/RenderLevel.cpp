// Paints a pixel-to-vertex map with the vertices' YCbCr colours converted to RGB (video
// range), the luminance term truncated on its own before the chroma terms are added.
#include <cstdint>

#include "pyramid/Pyramid.h"

namespace {

uint8_t Clamp(int32_t value) {
    return value < 0 ? uint8_t{0} : value > 255 ? uint8_t{255} : static_cast<uint8_t>(value);
}

struct Rgb {
    uint8_t red, green, blue;
};

Rgb ToRgb(const Vertex* v) {
    const int32_t luma = static_cast<int32_t>(1.164 * (v->y - 16));
    const int32_t cb = v->cb - 128;
    const int32_t cr = v->cr - 128;
    const int32_t red = static_cast<int32_t>(luma + 1.596 * cr);
    const int32_t green = static_cast<int32_t>(luma - 0.391 * cb - 0.813 * cr);
    const int32_t blue = static_cast<int32_t>(luma + 2.018 * cb);
    return Rgb{Clamp(red), Clamp(green), Clamp(blue)};
}

}  // namespace

void RenderLevel(uint8_t* image, Vertex* const* map, int32_t pixelCount, int32_t channels) {
    // Runs of pixels share a vertex, so each run converts its colour once.
    const Vertex* last = nullptr;
    Rgb rgb{};
    for (int32_t i = 0; i < pixelCount; ++i) {
        if (map[i] != last) {
            last = map[i];
            rgb = ToRgb(last);
        }
        if (channels == 1) {
            // A grey source has neutral chroma, so red is its grey level.
            image[i] = rgb.red;
            continue;
        }
        uint8_t* pixel = image + static_cast<size_t>(i) * channels;
        pixel[0] = rgb.red;
        pixel[1] = rgb.green;
        pixel[2] = rgb.blue;
        // Samples past the third (an alpha channel, say) are written opaque, never left as
        // whatever the buffer held.
        for (int32_t c = 3; c < channels; ++c) pixel[c] = 255;
    }
}
