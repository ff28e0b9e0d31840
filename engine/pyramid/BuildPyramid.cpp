// The pyramid driver: colour planes and level 0 (from pixels or from watershed basins),
// then the level loop. A failed run releases everything it allocated.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ConsoleLines.h"
#include "LargeAlloc.h"
#include "pyramid/Pyramid.h"
#include "watershed/Watershed.h"

namespace {

// Strength of the smoothing applied to the colour image before a pixel base is built.
constexpr int32_t kPixelSmoothing = 1;

// Pointers already held by the record are overwritten, not released, so a pyramid from an earlier
// run must be released before it comes here. Zeroing also leaves the pointers null until something
// is allocated.
void ResetPyramid(Pyramid* pyramid, const SegImage* image, const PyramidParams* params) {
    std::memset(pyramid, 0, sizeof(*pyramid));
    pyramid->level = 0;
    pyramid->width = image->width;
    pyramid->height = image->height;
    pyramid->pixelCount = image->pixelCount;
    pyramid->maxDeviation = 0.0f;
    pyramid->params = *params;
}

// One byte per pixel for each plane. All three are requested before the test, and on failure those
// obtained stay in the pyramid for BuildPyramid to release.
int AllocatePlanes(Pyramid* pyramid) {
    const size_t n = static_cast<size_t>(pyramid->pixelCount);
    pyramid->luminance = static_cast<uint8_t*>(AllocateLargeUnfilled(n, 1));
    pyramid->chroma_b = static_cast<uint8_t*>(AllocateLargeUnfilled(n, 1));
    pyramid->chroma_r = static_cast<uint8_t*>(AllocateLargeUnfilled(n, 1));
    if (!pyramid->luminance || !pyramid->chroma_b || !pyramid->chroma_r) {
        ConsoleLine("\ncannot allocate luminance ...\n");
        return -1;
    }
    return 0;
}

// A grey image is read as three equal samples per pixel.
uint8_t* WidenGrey(const SegImage* image) {
    const size_t pixels = static_cast<size_t>(image->pixelCount);
    // Grey samples 7, 9 become 7 7 7 9 9 9. The caller owns the copy.
    uint8_t* copy = static_cast<uint8_t*>(AllocateLargeUnfilled(pixels, 3));
    if (copy == nullptr) return nullptr;
    for (size_t i = 0; i < pixels; ++i) {
        copy[3 * i] = copy[3 * i + 1] = copy[3 * i + 2] = image->data[i];
    }
    return copy;
}

// Planes of the smoothed image, for a base over pixels.
int SmoothedPlanes(Pyramid* pyramid, const uint8_t* data, int32_t channels,
                   const RunControl* control) {
    // Widened before the multiplication: 30000 x 30000 pixels of 3 channels make 2,700,000,000
    // bytes, more than an int32_t holds.
    const size_t bytes = static_cast<size_t>(pyramid->pixelCount) * channels;
    uint8_t* smoothed = static_cast<uint8_t*>(AllocateLargeUnfilled(bytes, 1));
    if (smoothed == nullptr) return -1;
    if (SmoothImage(data, smoothed, pyramid->width, pyramid->height, channels, kPixelSmoothing,
                    control) == -1) {
        ReleaseLarge(smoothed);
        return -1;
    }
    RgbToYCbCr(smoothed, pyramid->luminance, pyramid->chroma_b, pyramid->chroma_r,
               pyramid->pixelCount, channels, control);
    ReleaseLarge(smoothed);
    return 0;
}

// Returns 0, or -1 with whatever was allocated still in the pyramid; releasing it is left to
// BuildPyramid. The samples in data must be spaced by image->channels, which is read here as the
// stride.
int RunPyramid(SegImage* image, const WatershedResult* basins, LevelOutputs* outputs,
               Pyramid* pyramid, const uint8_t* data, RunControl* control) {
    const int32_t channels = image->channels;
    ReportProgress(control, RunStage::PyramidBase);
    if (CancelRequested(control)) return -1;
    if (basins == nullptr) {
        if (SmoothedPlanes(pyramid, data, channels, control) == -1) return -1;
    } else {
        // Basins are made of the image's own colours: no smoothing.
        RgbToYCbCr(data, pyramid->luminance, pyramid->chroma_b, pyramid->chroma_r,
                   pyramid->pixelCount, channels, control);
    }
    // RgbToYCbCr returns nothing, so a cancel during the conversion is noticed only here, before
    // the planes are read for the ratio.
    if (CancelRequested(control)) return -1;
    ComputeChromaRatio(pyramid);
    if (CancelRequested(control)) return -1;

    PyramidWork work;
    work.control = control;
    PixelLevel pixelBase{};
    RegionLevel regionBase{};
    if (basins == nullptr) {
        if (InitBaseFromPixels(pyramid, &work, &pixelBase) == -1) return -1;
    } else {
        // BuildUpperLevels compares counts[0] with counts[1] to detect a stall, so the count must
        // be in place before the level loop.
        pyramid->counts[0] = basins->basinCount;
        if (InitBaseFromBasins(pyramid, &work, basins->labels, &regionBase) == -1) return -1;
    }
    if (CancelRequested(control)) return -1;
    // Exactly one base pointer is non-null, and it decides which kind of level 0 is contracted
    // first. A result other than -1 is the level the loop settled on, which is not passed on.
    const int result =
        BuildUpperLevels(pyramid, outputs, &work, basins == nullptr ? &pixelBase : nullptr,
                         basins == nullptr ? nullptr : &regionBase);
    if (result == -1) return -1;
    // Over basins the planes served the boundary test only.
    if (basins != nullptr) {
        ReleaseLarge(pyramid->luminance);
        ReleaseLarge(pyramid->chroma_b);
        ReleaseLarge(pyramid->chroma_r);
        // Cleared so that a later release of the pyramid does not meet freed pointers.
        pyramid->luminance = pyramid->chroma_b = pyramid->chroma_r = nullptr;
    }
    return 0;
}

}  // namespace

// Null basins select the pixel base. For a grey image, image->channels is changed during the run
// and restored before returning, so no other thread may use the image meanwhile.
int BuildPyramid(SegImage* image, const PyramidParams* params, const WatershedResult* basins,
                 LevelOutputs* outputs, Pyramid* pyramid, RunControl* control) {
    ResetPyramid(pyramid, image, params);
    if (control != nullptr) pyramid->threads = control->threads.load(std::memory_order_relaxed);
    outputs->levelCount = 0;
    // Keeps the caller's channel count: it sizes the rendered image, so grey input gets one byte
    // per pixel, and it restores image->channels below.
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
        // RunPyramid takes its stride from this field; left at 1, it would step through the
        // widened copy one byte per pixel instead of three.
        image->channels = 3;
    }

    const int result = RunPyramid(image, basins, outputs, pyramid, data, control);
    ReleaseLarge(widened);
    // Restored before the result is tested, so failure and success both hand the image back
    // unchanged.
    image->channels = pyramid->channels;
    if (result == -1) {
        ReleasePyramid(pyramid, outputs);
        return -1;
    }
    return 0;
}
