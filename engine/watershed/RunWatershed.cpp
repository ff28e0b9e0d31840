// The watershed run: luma, gradient, smoothed relief, flooding, arrow resolution and
// rendering of each basin in its mean colour.
#include <cstddef>
#include <cstdlib>

#include "pyramid/LargeAlloc.h"
#include "watershed/Watershed.h"

namespace {

// The intermediate planes of one run; both are released on every path. The grey plane
// (luma, or the first sample of a two-channel image) is no longer needed once the gradient
// is computed, so it then receives the smoothed relief.
struct Planes {
    uint8_t* grey = nullptr;
    uint8_t* gradient = nullptr;

    ~Planes() {
        std::free(grey);
        std::free(gradient);
    }
};

int Fail(WatershedResult* result) {
    std::free(result->image);
    result->image = nullptr;
    return -1;
}

uint8_t* AllocPlane(size_t pixels) {
    return static_cast<uint8_t*>(AllocateLargeUnfilled(pixels, 1));
}

}  // namespace

int RunWatershed(const SegImage* image, const WatershedParams* params, WatershedResult* result,
                 RunControl* control) {
    ReportProgress(control, RunStage::Watershed);
    if (CancelRequested(control)) return -1;
    const size_t pixels = static_cast<size_t>(image->pixelCount);
    const size_t samples = pixels * static_cast<size_t>(image->channels);
    Planes planes;
    result->image = static_cast<uint8_t*>(AllocateLargeUnfilled(samples, 1));
    planes.gradient = AllocPlane(pixels);
    if (result->image == nullptr || planes.gradient == nullptr) return Fail(result);

    const uint8_t* grey = image->data;
    if (image->channels != 1) {
        planes.grey = AllocPlane(pixels);
        if (planes.grey == nullptr) return Fail(result);
        if (image->channels >= 3) {
            RgbToLuma(image->data, planes.grey, image->pixelCount, image->channels);
        } else {
            // Two samples per pixel: the first is the grey value, the second rides along.
            for (size_t i = 0; i < pixels; ++i) planes.grey[i] = image->data[2 * i];
        }
        grey = planes.grey;
    }
    if (CancelRequested(control)) return Fail(result);
    ComputeGradient(grey, planes.gradient, image->width, image->height,
                    params->gradientDivisorOffset);

    const uint8_t* relief = planes.gradient;
    if (CancelRequested(control)) return Fail(result);
    if (params->smoothing != 0) {
        if (planes.grey == nullptr) planes.grey = AllocPlane(pixels);
        if (planes.grey == nullptr) return Fail(result);
        if (SmoothImage(planes.gradient, planes.grey, image->width, image->height, 1,
                        params->smoothing) == -1) {
            return Fail(result);
        }
        relief = planes.grey;
        std::free(planes.gradient);
        planes.gradient = nullptr;
    }

    if (CancelRequested(control)) return Fail(result);
    int32_t* labels = result->labels;
    for (size_t i = 0; i < pixels; ++i) labels[i] = LABEL_UNSEEN;
    const float percent = static_cast<float>(params->stackChunkPercent);
    const int basins = FloodBasins(relief, labels, image->width, image->height, percent, control);
    if (basins == -1 || CancelRequested(control)) return Fail(result);
    if (ResolveArrows(relief, labels, image->width, image->height, percent) == -1) {
        return Fail(result);
    }
    if (CancelRequested(control)) return Fail(result);
    if (RenderBasins(image->data, labels, result->image, image->pixelCount, image->channels,
                     basins) == -1) {
        return Fail(result);
    }
    result->basinCount = basins;
    return basins;
}
