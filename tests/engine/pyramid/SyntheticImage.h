// Test helper: deterministic colour images of textured regions (random cells, each a base
// colour plus per-pixel noise), from a fixed seed.
#pragma once

#include <cstdint>
#include <vector>

struct SyntheticImage {
    int width;
    int height;
    int channels;
    std::vector<uint8_t> data;
};

class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    int Below(int bound) { return static_cast<int>(Next() % static_cast<uint32_t>(bound)); }

private:
    uint32_t state_;
};

// cells regions around random centres (nearest centre, Manhattan distance), each with its
// own colour, and noise of +-noise on every sample.
inline SyntheticImage MakeTexturedImage(int width, int height, uint32_t seed, int cells,
                                        int noise) {
    Lcg rng(seed);
    std::vector<int> cx(cells), cy(cells), colour(cells * 3);
    for (int c = 0; c < cells; ++c) {
        cx[c] = rng.Below(width);
        cy[c] = rng.Below(height);
        for (int k = 0; k < 3; ++k) colour[c * 3 + k] = rng.Below(256);
    }
    SyntheticImage image{width, height, 3, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int best = 0, bestDistance = 1 << 30;
            for (int c = 0; c < cells; ++c) {
                const int d =
                    (x > cx[c] ? x - cx[c] : cx[c] - x) + (y > cy[c] ? y - cy[c] : cy[c] - y);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = c;
                }
            }
            for (int k = 0; k < 3; ++k) {
                int v = colour[best * 3 + k] + (noise > 0 ? rng.Below(2 * noise + 1) - noise : 0);
                v = v < 0 ? 0 : v > 255 ? 255 : v;
                image.data[(size_t(y) * width + x) * 3 + k] = static_cast<uint8_t>(v);
            }
        }
    }
    return image;
}
