// Paints a level, or the last scale cut, with the vertices' YCbCr colours converted to RGB
// (video range), the luminance term truncated on its own before the chroma terms are added.
#include <cstdint>

#include "pyramid/PixelMaps.h"
#include "pyramid/Pyramid.h"

namespace {

uint8_t Clamp(int32_t value) {
    return value < 0 ? uint8_t{0} : value > 255 ? uint8_t{255} : static_cast<uint8_t>(value);
}

// R, G, B packed in the low three bytes.
uint32_t PackedRgb(uint8_t y, uint8_t cb, uint8_t cr) {
    const int32_t luma = static_cast<int32_t>(1.164 * (y - 16));
    const int32_t b = cb - 128;
    const int32_t r = cr - 128;
    const int32_t red = static_cast<int32_t>(luma + 1.596 * r);
    const int32_t green = static_cast<int32_t>(luma - 0.391 * b - 0.813 * r);
    const int32_t blue = static_cast<int32_t>(luma + 2.018 * b);
    return uint32_t{Clamp(red)} | uint32_t{Clamp(green)} << 8 | uint32_t{Clamp(blue)} << 16;
}

struct Painter {
    uint8_t* image;
    int32_t channels;
    void operator()(int32_t p, uint32_t rgb) const {
        if (channels == 1) {
            // A grey source has neutral chroma, so red is its grey level.
            image[p] = static_cast<uint8_t>(rgb);
            return;
        }
        uint8_t* pixel = image + static_cast<size_t>(p) * channels;
        pixel[0] = static_cast<uint8_t>(rgb);
        pixel[1] = static_cast<uint8_t>(rgb >> 8);
        pixel[2] = static_cast<uint8_t>(rgb >> 16);
        // Samples past the third (an alpha channel, say) are written opaque.
        for (int32_t c = 3; c < channels; ++c) pixel[c] = 255;
    }
};

struct ColourOf {
    const Pyramid* pyramid;
    uint32_t operator()(int32_t j, int32_t i) const {
        const PyramidLevel& level = pyramid->levels[j];
        return PackedRgb(level.y[i], level.cb[i], level.cr[i]);
    }
};

// Dense number of vertex i of level j over all levels.
struct NumberOf {
    uint32_t first[kMaxLevels + 1];
    explicit NumberOf(const Pyramid* pyramid) {
        first[0] = 0;
        for (int32_t j = 0; j < kMaxLevels; ++j)
            first[j + 1] =
                first[j] + static_cast<uint32_t>(j <= pyramid->level ? pyramid->counts[j] : 0);
    }
    uint32_t operator()(int32_t j, int32_t i) const { return first[j] + static_cast<uint32_t>(i); }
    // The level j whose numbers hold id: the last with first[j] <= id (levels may be empty).
    int32_t LevelOf(uint32_t id) const {
        int32_t j = 0;
        while (j + 1 < kMaxLevels && first[j + 1] <= id) ++j;
        return j;
    }
};

// Whether image k shows the last cut rather than the level itself.
bool ShowsCut(const Pyramid* pyramid, int32_t k) {
    return pyramid->cutShown && k == pyramid->level - 1;
}

}  // namespace

int RenderStoredLevel(Pyramid* pyramid, LevelOutputs* outputs, int32_t k) {
    const Painter paint{outputs->images[k], pyramid->channels};
    const ColourOf colour{pyramid};
    if (ShowsCut(pyramid, k)) {
        int regions = 0;
        return ForEachPixelOfCut(pyramid, pyramid->cutScale, colour, paint, &regions);
    }
    return ForEachPixelOfLevel(pyramid, k, colour, paint);
}

int CutAtScale(Pyramid* pyramid, LevelOutputs* outputs, float scale) {
    const int32_t top = pyramid->level;
    const Painter paint{outputs->images[top - 1], pyramid->channels};
    int regions = 0;
    if (ForEachPixelOfCut(pyramid, scale, ColourOf{pyramid}, paint, &regions) < 0) return -1;
    // The last rendered level now shows this cut, until another cut replaces it.
    pyramid->cutShown = 1;
    pyramid->cutScale = scale;
    return regions;
}

int LabelShownRegions(const Pyramid* pyramid, int32_t k, uint32_t* labels) {
    return LabelShownRegionLevels(pyramid, k, labels, nullptr, 0);
}

int LabelShownRegionLevels(const Pyramid* pyramid, int32_t k, uint32_t* labels, int32_t* levelOf,
                           size_t capacity) {
    const NumberOf number(pyramid);
    const auto write = [labels](int32_t p, uint32_t id) { labels[p] = id; };
    int regions = 0;
    const int done = ShowsCut(pyramid, k)
                         ? ForEachPixelOfCut(pyramid, pyramid->cutScale, number, write, &regions)
                         : ForEachPixelOfLevel(pyramid, k, number, write);
    if (done < 0) return -1;
    // Renumber by first appearance; 0 in numberOf: not met yet.
    Scratch<uint32_t> numberOf;
    const size_t ids = number.first[kMaxLevels];
    if (!numberOf.Fit(ids)) return -1;
    for (size_t i = 0; i < ids; ++i) numberOf.data[i] = 0;
    uint32_t count = 0;
    for (int32_t p = 0; p < pyramid->pixelCount; ++p) {
        uint32_t& n = numberOf.data[labels[p]];
        if (n == 0) {
            n = ++count;
            if (levelOf != nullptr && n < capacity) levelOf[n] = number.LevelOf(labels[p]);
        }
        labels[p] = n;
    }
    return static_cast<int>(count);
}
