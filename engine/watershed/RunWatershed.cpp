// The watershed run: luma, gradient, smoothed relief, flooding, arrow resolution and
// rendering of each basin in its mean colour.
#include <cstddef>
#include <cstdlib>

#include "LargeAlloc.h"
#include "pyramid/Parallel.h"
#include "watershed/NeighbourSummary.h"
#include "watershed/Watershed.h"

namespace {

// The intermediate planes of one run (grey, gradient, smoothed relief, then the flooding's
// neighbourhood summaries) share three bytes a pixel. A colour image's rendered basins need
// at least as much and are written last, so its planes borrow that image: the run then
// takes no fresh memory of its own for them, and the image's pages are first written early,
// on both threads. Grey images have an area of their own, released on every path.
//   smoothed run: gradient [0, P), grey [P, 2P), relief [2P, 3P), summaries [0, 2P);
//   unsmoothed:   grey [0, P), relief (the gradient) [2P, 3P), summaries [0, 2P).
struct Scratch {
    uint8_t* base = nullptr;
    uint8_t* owned = nullptr;

    ~Scratch() { ReleaseLarge(owned); }
};

// A caller's image buffer stays the caller's, whatever it holds after a failure.
struct Failure {
    WatershedResult* result;
    bool ownsImage;

    int operator()() const {
        if (ownsImage) {
            ReleaseLarge(result->image);
            result->image = nullptr;
        }
        return -1;
    }
};

void GreyOfTwoChannels(const uint8_t* src, uint8_t* dst, int32_t pixelCount,
                       const RunControl* control) {
    // Two samples per pixel: the first is the grey value, the second rides along.
    ForShares(pixelCount, control, [&](int32_t begin, int32_t end, int) {
        for (int32_t i = begin; i < end; ++i) dst[i] = src[2 * static_cast<size_t>(i)];
    });
}

}  // namespace

int RunWatershed(const SegImage* image, const WatershedParams* params, WatershedResult* result,
                 RunControl* control) {
    ReportProgress(control, RunStage::Watershed);
    if (CancelRequested(control)) return -1;
    const size_t pixels = static_cast<size_t>(image->pixelCount);
    const size_t samples = pixels * static_cast<size_t>(image->channels);
    const Failure fail{result, result->image == nullptr};
    if (fail.ownsImage) {
        result->image = static_cast<uint8_t*>(AllocateLargeUnfilled(samples, 1));
        if (result->image == nullptr) return -1;
    }
    Scratch scratch;
    if (image->channels >= 3) {
        scratch.base = result->image;
    } else {
        scratch.owned = static_cast<uint8_t*>(AllocateLargeUnfilled(pixels, 3));
        if (scratch.owned == nullptr) return fail();
        scratch.base = scratch.owned;
    }
    const bool smoothed = params->smoothing != 0;
    uint8_t* gradient = smoothed ? scratch.base : scratch.base + 2 * pixels;
    uint8_t* greyPlane = smoothed ? scratch.base + pixels : scratch.base;
    uint8_t* relief = scratch.base + 2 * pixels;

    const uint8_t* grey = image->data;
    if (image->channels >= 3) {
        RgbToLuma(image->data, greyPlane, image->pixelCount, image->channels, control);
        grey = greyPlane;
    } else if (image->channels == 2) {
        GreyOfTwoChannels(image->data, greyPlane, image->pixelCount, control);
        grey = greyPlane;
    }
    if (CancelRequested(control)) return fail();
    ComputeGradient(grey, gradient, image->width, image->height, params->gradientDivisorOffset,
                    control);

    if (CancelRequested(control)) return fail();
    if (smoothed && SmoothImage(gradient, relief, image->width, image->height, 1, params->smoothing,
                                control) == -1) {
        return fail();
    }

    if (CancelRequested(control)) return fail();
    int32_t* labels = result->labels;
    const float percent = static_cast<float>(params->stackChunkPercent);
    NeighbourSummary* summary = reinterpret_cast<NeighbourSummary*>(scratch.base);
    const int basins =
        FloodBasins(relief, labels, image->width, image->height, percent, control, summary);
    if (basins == -1 || CancelRequested(control)) return fail();
    if (ResolveArrows(relief, labels, image->width, image->height, percent, control) == -1) {
        return fail();
    }
    if (CancelRequested(control)) return fail();
    if (RenderBasins(image->data, labels, result->image, image->pixelCount, image->channels, basins,
                     control) == -1) {
        return fail();
    }
    result->basinCount = basins;
    return basins;
}
