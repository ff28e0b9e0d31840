// Generated test images named by a short spec "KIND:WIDTH:HEIGHT:SEED", so a table of cases
// can name its image in one string: seeded noise, flat, stripes, one-pixel columns, a
// photograph-like scene and blocks of noise-free colour.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PhotoLikeImage.h"

// Fills the caller's buffer with interleaved RGB, three bytes a pixel in row order, either
// computed from a spec or read from disk. LoadTestImage picks the route by the name's prefix and
// passes the same output pointers on. A generated picture depends on its spec alone. False means
// failure, and the outputs may already have been changed by then.
inline bool MakeTestImage(const std::string& spec, std::vector<uint8_t>* rgb, int* width,
                          int* height) {
    std::string kind;
    uint32_t seed = 1;
    std::istringstream in(spec);
    std::getline(in, kind, ':');
    char colon = 0;
    in >> *width >> colon >> *height >> colon >> seed;
    // A spec without a seed, such as "noise:8:4", fails here because the stream runs out.
    if (!in || *width <= 0 || *height <= 0) return false;
    const size_t n = static_cast<size_t>(*width) * *height;
    if (kind == "photo") {
        *rgb = MakePhotoLikeImage(*width, *height, seed);
        return true;
    }
    rgb->assign(n * 3, 0);
    uint32_t state = seed;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        return state >> 24;
    };
    for (size_t i = 0; i < n; ++i) {
        const size_t x = i % *width, y = i / *width;
        uint8_t* p = &(*rgb)[3 * i];
        if (kind == "noise") {
            p[0] = static_cast<uint8_t>(next());
            p[1] = static_cast<uint8_t>(next());
            p[2] = static_cast<uint8_t>(next());
        } else if (kind == "constant") {
            p[0] = static_cast<uint8_t>(seed * 37);
            p[1] = static_cast<uint8_t>(seed * 91);
            p[2] = static_cast<uint8_t>(seed * 53);
        } else if (kind == "stripes") {
            // The seed is the slant: 0 gives upright bands 3 pixels wide. With seed 1, x=4, y=2
            // gives 6/3=2, even, so v is 40.
            const uint8_t v = ((x + y * seed) / 3) % 2 ? 200 : 40;
            p[0] = v;
            p[1] = static_cast<uint8_t>(255 - v);
            p[2] = static_cast<uint8_t>(v / 2);
        } else if (kind == "columns") {
            p[0] = p[1] = p[2] = static_cast<uint8_t>((x * 50 + seed) % 256);
        } else if (kind == "blocks") {
            const uint32_t cell = static_cast<uint32_t>((x / 7) * 131 + (y / 5) * 71 + seed);
            p[0] = static_cast<uint8_t>(cell * 29);
            p[1] = static_cast<uint8_t>(cell * 47);
            // Blue varies by 0 to 4 per pixel; red and green stay constant within a 7 by 5 block.
            p[2] = static_cast<uint8_t>(cell * 13 + (next() % 5));
        } else {
            return false;
        }
    }
    return true;
}

// A binary PPM (P6, 8-bit) as interleaved RGB.
inline bool ReadPpm(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> *width >> *height >> maxValue;
    if (!in || magic != "P6" || maxValue != 255 || *width <= 0 || *height <= 0) return false;
    // Skips the single whitespace byte after the header; otherwise every sample would shift by
    // one.
    in.get();
    rgb->resize(static_cast<size_t>(*width) * *height * 3);
    in.read(reinterpret_cast<char*>(rgb->data()), static_cast<std::streamsize>(rgb->size()));
    // A file with too few samples sets the stream's fail state, giving false.
    return static_cast<bool>(in);
}

// An image named "gen:KIND:W:H:SEED" (MakeTestImage) or the path of a PPM file.
inline bool LoadTestImage(const std::string& name, std::vector<uint8_t>* rgb, int* width,
                          int* height) {
    if (name.rfind("gen:", 0) == 0) return MakeTestImage(name.substr(4), rgb, width, height);
    return ReadPpm(name, rgb, width, height);
}
