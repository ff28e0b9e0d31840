// Level 0 over pixels: one vertex per pixel, adjacent to its eight surrounding pixels, so
// the level loop starts from the 8-connected pixel graph. Nothing per edge is stored but
// which directions lie inside the image; a pixel's colour is its entry of the planes, and
// its deviation field holds its luminance (survivor selection keys on that field, so the
// survivors of level 0 are local luminance maxima).
#include <cstdio>
#include <cstdlib>

#include "ConsoleLines.h"
#include "LargeAlloc.h"
#include "pyramid/Pyramid.h"

namespace {

// Directions that stay inside the image for a pixel in column x of a row with the given
// rows above and below.
uint8_t PresentDirections(int32_t x, int32_t width, bool above, bool below) {
    unsigned mask = 0;
    for (int d = 0; d < kNeighbourCount; ++d) {
        const int32_t nx = x + kNeighbourDx[d];
        if (nx < 0 || nx >= width) continue;
        if ((kNeighbourDy[d] < 0 && !above) || (kNeighbourDy[d] > 0 && !below)) continue;
        mask |= 1u << d;
    }
    return static_cast<uint8_t>(mask);
}

// Bit d of present[p] set when pixel p has a neighbour in direction d.
void MarkPresentDirections(int32_t width, int32_t height, uint8_t* present) {
    if (width <= 0) return;  // no pixels, and no first or last column to mark
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = present + static_cast<size_t>(y) * width;
        const bool above = y > 0;
        const bool below = y + 1 < height;
        // Only the first and last columns differ from the inner ones.
        const uint8_t inner = PresentDirections(width > 2 ? 1 : 0, width, above, below);
        for (int32_t x = 0; x < width; ++x) row[x] = inner;
        row[0] = PresentDirections(0, width, above, below);
        row[width - 1] = PresentDirections(width - 1, width, above, below);
    }
}

}  // namespace

int InitBaseFromPixels(Pyramid* pyramid, PyramidWork* work, PixelLevel* base) {
    for (int32_t l = 0; l < kMaxLevels; ++l) pyramid->counts[l] = 0;
    const int32_t n = pyramid->pixelCount;
    const int32_t width = pyramid->width;
    const int32_t height = pyramid->height;
    pyramid->counts[0] = n;

    PyramidLevel& kept = pyramid->levels[0];
    kept.y = pyramid->luminance;
    kept.cb = pyramid->chroma_b;
    kept.cr = pyramid->chroma_r;
    kept.deviation = nullptr;  // the luminance stands for it
    kept.parent =
        static_cast<int32_t*>(AllocateLargeUnfilled(static_cast<size_t>(n), sizeof(int32_t)));
    const size_t pixels = static_cast<size_t>(n);
    if (kept.parent == nullptr || !work->present.Fit(pixels) || !work->pixelActive.Fit(pixels) ||
        !work->pixelFlags.Fit(pixels)) {
        ConsoleLine("Initialize_pyramid : Cannot allocate neighborhood\n");
        return -1;
    }

    uint8_t* present = work->present.data;
    MarkPresentDirections(width, height, present);
    for (int32_t i = 0; i < n; ++i) work->pixelFlags.data[i] = work->pixelActive.data[i] = 0;

    *base = PixelLevel{n,
                       width,
                       height,
                       pyramid->luminance,
                       pyramid->chroma_b,
                       pyramid->chroma_r,
                       kept.parent,
                       nullptr,  // level 0 is decimated in stage 0, which keeps no threshold
                       work->pixelFlags.data,
                       present,
                       work->pixelActive.data};
    return 0;
}
