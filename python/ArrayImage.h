// NumPy arrays in, NumPy arrays out: the checks the module applies to an image array, and
// the RGB copy it hands to the engine. Sizes in messages are NumPy shapes, (height, width).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "EngineRecords.h"
#include "MemoryEstimate.h"

namespace py = pybind11;

// Image-sized bytes, not initialised, from the engine's allocation of large arrays (kept
// arrays reused, no zero fill). Throws std::bad_alloc when the memory cannot be had.
class ImageBytes {
public:
    void Resize(size_t bytes);
    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> data_;
    size_t size_ = 0;
};

// What the tool would have read from a file: 8-bit RGB, rows without gaps.
struct RgbImage {
    ImageBytes rgb;
    int32_t width = 0;
    int32_t height = 0;

    SegImage View() const { return SegImage{rgb.data(), 3, width, height, width * height}; }
    std::string ShapeText() const;
};

// The checks that need no pixel, made before any copy or conversion: an H x W or
// H x W x C array with C = 1, 3 or 4 (ValueError), a pixel count the engine can count
// (ValueError) and the tool's memory estimate for the method (MemoryError). TypeError for
// an object that is not an array.
void CheckImageArray(const py::handle& object, SegmentationMethod method);

// CheckImageArray, then a uint8 array (any byte order, dtypes compared by equality; the
// Python wrappers convert the others) becomes RGB: grey gives three equal samples, as the
// tool reads a grey file, and alpha is dropped, as its reader drops it. Any strides.
RgbImage ImageFromArray(const py::handle& object, SegmentationMethod method);

// ImageFromArray for a run that only reads its input: a C-contiguous H x W x 3 uint8 array
// is lent to the engine as it is, without a copy (image then has the size and no pixels),
// and any other array is copied into image. The array is held until the input is dropped.
struct ArrayInput {
    py::array array;
    RgbImage image;

    // The lent array or the copy.
    SegImage View() const;
};
ArrayInput LendOrCopyArray(const py::handle& object, SegmentationMethod method);

// Colour threshold of the pyramids; raises ValueError outside 0..255.
int32_t CheckedThreshold(int threshold);

// New C-contiguous arrays the engine's buffers are copied into.
py::array_t<uint8_t> NewRgbArray(int32_t width, int32_t height);
py::array_t<uint32_t> NewLabelArray(int32_t width, int32_t height);

// Python's MemoryError with our message (the GIL must be held).
[[noreturn]] void RaiseMemoryError(const std::string& message);

// The tool's message for an engine call that returned -1.
std::string EngineFailureMessage(const RgbImage& image);
