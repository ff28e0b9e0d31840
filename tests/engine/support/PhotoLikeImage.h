// A deterministic photograph-like RGB image: a sky gradient, textured ground, a few lit
// objects and sensor noise, so segmentations meet smooth shading, edges and texture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineRecords.h"

inline std::vector<uint8_t> MakePhotoLikeImage(int width, int height, uint32_t seed = 7) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint32_t state = seed;
    auto noise = [&state]() {  // small LCG: same picture on every platform
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 24) % 13) - 6;
    };
    auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    const int horizon = height * 2 / 5;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int r, g, b;
            if (y < horizon) {  // sky: lighter towards the horizon
                r = 90 + 100 * y / horizon;
                g = 140 + 80 * y / horizon;
                b = 230 - 20 * y / horizon;
            } else {  // ground: furrows whose shade depends on distance
                const int furrow = ((x + (y - horizon) * 3) / 9) % 2;
                r = 70 + 40 * furrow + (y - horizon) * 60 / (height - horizon);
                g = 110 + 30 * furrow;
                b = 40 + 10 * furrow;
            }
            const int dx = x - width / 3, dy = y - height / 2;
            if (dx * dx + dy * dy < (height / 6) * (height / 6)) {  // a shaded red ball
                const int shade = 60 * (dx + dy) / (height / 3);
                r = 200 - shade;
                g = 40 - shade / 3;
                b = 40 - shade / 3;
            }
            if (x > width * 3 / 5 && x < width * 4 / 5 && y > height / 4 && y < height * 3 / 4) {
                r = 230;  // a pale house wall with a dark window
                g = 220;
                b = 190;
                if (x > width * 2 / 3 && x < width * 11 / 15 && y > height / 3 && y < height / 2) {
                    r = g = b = 30;
                }
            }
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = clamp(r + noise());
            p[1] = clamp(g + noise());
            p[2] = clamp(b + noise());
        }
    }
    return rgb;
}

// That picture with the engine's view of it.
struct PhotoLikeSegImage {
    std::vector<uint8_t> rgb;
    SegImage seg;
    PhotoLikeSegImage(int width, int height, uint32_t seed = 7)
        : rgb(MakePhotoLikeImage(width, height, seed)) {
        seg = SegImage{rgb.data(), 3, width, height, width * height};
    }
    size_t bytes() const { return rgb.size(); }
    size_t pixels() const { return rgb.size() / 3; }
};
