// NumPy arrays in, NumPy arrays out: the checks the module applies to an image array, and
// the RGB copy it hands to the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "EngineRecords.h"

namespace py = pybind11;

// What the tool would have read from a file: 8-bit RGB, rows without gaps.
struct RgbImage {
    std::vector<uint8_t> rgb;
    int32_t width = 0;
    int32_t height = 0;

    SegImage View() const { return SegImage{rgb.data(), 3, width, height, width * height}; }
    std::string SizeText() const;
};

// Accepts H x W (grey) and H x W x C uint8 arrays with C = 1 (grey), 3 (RGB) or 4 (RGBA,
// whose alpha the tool's reader drops too). Grey becomes three equal samples, as the tool
// reads a grey file. Any strides; the array is copied. Raises ValueError otherwise.
RgbImage ImageFromArray(const py::handle& object);

// Colour threshold of the pyramids; raises ValueError outside 0..255.
int32_t CheckedThreshold(int threshold);

// New C-contiguous arrays the engine's buffers are copied into.
py::array_t<uint8_t> NewRgbArray(int32_t width, int32_t height);
py::array_t<uint32_t> NewLabelArray(int32_t width, int32_t height);

// Python's MemoryError with our message (the GIL must be held).
[[noreturn]] void RaiseMemoryError(const std::string& message);

// The tool's message for an engine call that returned -1.
std::string EngineFailureMessage(const RgbImage& image);
