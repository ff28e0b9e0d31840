// The pyramid driver: colour planes and level 0 (from pixels or from watershed basins),
// then the level loop. A failed run releases everything it allocated.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pyramid/BaseGraph.h"
#include "pyramid/LargeAlloc.h"
#include "pyramid/ListPool.h"
#include "pyramid/Pyramid.h"
#include "watershed/Watershed.h"

namespace {

// Strength of the smoothing applied to the colour image before a pixel base is built.
constexpr int32_t kPixelSmoothing = 1;

void ResetPyramid(Pyramid* pyramid, const SegImage* image, const PyramidParams* params) {
    std::memset(pyramid, 0, sizeof(*pyramid));
    pyramid->level = 0;
    pyramid->width = image->width;
    pyramid->height = image->height;
    pyramid->pixelCount = image->pixelCount;
    pyramid->maxDeviation = 0.0f;
    pyramid->reserved = 0;
    pyramid->growStep = kGrowStep;
    pyramid->params = *params;
}

template <typename T>
T* AllocatePerPixel(const Pyramid* pyramid, size_t perPixel = 1) {
    return static_cast<T*>(
        std::malloc(static_cast<size_t>(pyramid->pixelCount) * perPixel * sizeof(T)));
}

int AllocatePlanes(Pyramid* pyramid) {
    pyramid->mean_gray = AllocatePerPixel<float>(pyramid);
    pyramid->mean_cb = AllocatePerPixel<float>(pyramid);
    pyramid->mean_cr = AllocatePerPixel<float>(pyramid);
    if (!pyramid->mean_gray || !pyramid->mean_cb || !pyramid->mean_cr) {
        std::printf("\ncannot allocate mean_gray ...\n");
        return -1;
    }
    pyramid->luminance = AllocatePerPixel<uint8_t>(pyramid);
    pyramid->chroma_b = AllocatePerPixel<uint8_t>(pyramid);
    pyramid->chroma_r = AllocatePerPixel<uint8_t>(pyramid);
    if (!pyramid->luminance || !pyramid->chroma_b || !pyramid->chroma_r) {
        std::printf("\ncannot allocate luminance ...\n");
        return -1;
    }
    return 0;
}

// A grey image is read as three equal samples per pixel.
uint8_t* WidenGrey(const SegImage* image) {
    const size_t pixels = static_cast<size_t>(image->pixelCount);
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(pixels * 3));
    if (copy == nullptr) return nullptr;
    for (size_t i = 0; i < pixels; ++i) {
        copy[3 * i] = copy[3 * i + 1] = copy[3 * i + 2] = image->data[i];
    }
    return copy;
}

Vertex* AllocateVertices(int32_t count) {
    return static_cast<Vertex*>(AllocateLarge(static_cast<size_t>(count), sizeof(Vertex)));
}

// Level 0 over the smoothed pixels.
int BuildPixelBase(Pyramid* pyramid, const uint8_t* data, int32_t channels,
                   const SegImage* image) {
    const size_t bytes = static_cast<size_t>(pyramid->pixelCount) * channels;
    uint8_t* smoothed = static_cast<uint8_t*>(std::malloc(bytes));
    if (smoothed == nullptr) return -1;
    if (SmoothImage(data, smoothed, image->width, image->height, channels, kPixelSmoothing) == -1) {
        std::free(smoothed);
        return -1;
    }
    pyramid->counts[0] = pyramid->pixelCount;
    RgbToYCbCr(smoothed, pyramid->luminance, pyramid->chroma_b, pyramid->chroma_r,
               pyramid->pixelCount, channels);
    pyramid->levels[0] = AllocateVertices(pyramid->pixelCount);
    std::free(smoothed);
    if (pyramid->levels[0] == nullptr) return -1;
    // A pixel has at most 8 neighbours, so its lists never grow and 8 pooled slots hold them
    // (the capacity stays 9 as for any fresh list); without the pool the base builder
    // allocates them one by one.
    if (AttachPooledLists(pyramid->levels[0], pyramid->pixelCount, kNeighbourCount) == 0) {
        for (int32_t i = 0; i < pyramid->pixelCount; ++i) {
            pyramid->levels[0][i].neighborhood.capacity = pyramid->growStep - 1;
            pyramid->levels[0][i].edges.capacity = pyramid->growStep - 1;
        }
    }
    return 0;
}

// Level 0 over the unsmoothed image, one vertex per basin.
int BuildBasinBase(Pyramid* pyramid, const uint8_t* data, int32_t channels,
                   const WatershedResult* basins) {
    pyramid->counts[0] = basins->basinCount;
    RgbToYCbCr(data, pyramid->luminance, pyramid->chroma_b, pyramid->chroma_r,
               pyramid->pixelCount, channels);
    pyramid->levels[0] = AllocateVertices(basins->basinCount);
    return pyramid->levels[0] == nullptr ? -1 : 0;
}

int RunPyramid(SegImage* image, const WatershedResult* basins, LevelOutputs* outputs,
               Pyramid* pyramid, const uint8_t* data) {
    const int32_t channels = image->channels;
    const int built = basins == nullptr ? BuildPixelBase(pyramid, data, channels, image)
                                        : BuildBasinBase(pyramid, data, channels, basins);
    if (built == -1) return -1;
    pyramid->recfields[0] = static_cast<Vertex**>(
        AllocateLarge(static_cast<size_t>(pyramid->pixelCount), sizeof(Vertex*)));
    if (pyramid->recfields[0] == nullptr) return -1;
    ComputeChromaRatio(pyramid);
    const int base = basins == nullptr ? InitBaseFromPixels(pyramid)
                                       : InitBaseFromBasins(pyramid, basins->labels);
    if (base == -1) return -1;
    return BuildUpperLevels(pyramid, outputs) == -1 ? -1 : 0;
}

}  // namespace

int BuildPyramid(SegImage* image, const PyramidParams* params, const WatershedResult* basins,
                 LevelOutputs* outputs, Pyramid* pyramid) {
    ResetPyramid(pyramid, image, params);
    outputs->levelCount = 0;
    pyramid->channels = image->channels;
    // Colour conversion reads three samples per pixel; two would run past the last pixel.
    if (image->channels == 2) return -1;

    if (AllocatePlanes(pyramid) == -1) {
        ReleasePyramid(pyramid, outputs);
        return -1;
    }

    uint8_t* widened = nullptr;
    const uint8_t* data = image->data;
    if (image->channels == 1) {
        widened = WidenGrey(image);
        if (widened == nullptr) {
            ReleasePyramid(pyramid, outputs);
            return -1;
        }
        data = widened;
        image->channels = 3;
    }

    const int result = RunPyramid(image, basins, outputs, pyramid, data);
    std::free(widened);
    image->channels = pyramid->channels;
    if (result == -1) {
        ReleasePyramid(pyramid, outputs);
        return -1;
    }
    return 0;
}
