// Paints a pixel-to-vertex map with the vertices' YCbCr colours converted to RGB (video
// range), the luminance term truncated on its own before the chroma terms are added.
#include <cstdint>

#include "pyramid/Pyramid.h"

namespace {

uint8_t Clamp(int32_t value) {
    return value < 0 ? uint8_t{0} : value > 255 ? uint8_t{255} : static_cast<uint8_t>(value);
}

}  // namespace

void RenderLevel(uint8_t* image, Vertex* const* map, int32_t pixelCount, int32_t channels) {
    for (int32_t i = 0; i < pixelCount; ++i) {
        const Vertex* v = map[i];
        const int32_t luma = static_cast<int32_t>(1.164 * (v->y - 16));
        const int32_t cb = v->cb - 128;
        const int32_t cr = v->cr - 128;
        const int32_t red = static_cast<int32_t>(luma + 1.596 * cr);
        if (channels == 1) {
            // A grey source has neutral chroma, so red is its grey level.
            image[i] = Clamp(red);
            continue;
        }
        const int32_t green = static_cast<int32_t>(luma - 0.391 * cb - 0.813 * cr);
        const int32_t blue = static_cast<int32_t>(luma + 2.018 * cb);
        uint8_t* rgb = image + static_cast<size_t>(i) * channels;
        rgb[0] = Clamp(red);
        rgb[1] = Clamp(green);
        rgb[2] = Clamp(blue);
        // Samples past the third (an alpha channel, say) are written opaque, never left as
        // whatever the buffer held.
        for (int32_t c = 3; c < channels; ++c) rgb[c] = 255;
    }
}
