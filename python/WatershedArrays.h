// orlimo.watershed: the watershed on an array, with records owned by the call.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace py = pybind11;

struct WatershedArrays {
    py::array_t<uint8_t> image;    // H x W x 3, each basin in its mean colour
    py::array_t<uint32_t> labels;  // H x W, basin numbers 1..basin_count
    int basinCount = 0;
};

WatershedArrays WatershedOfArray(const py::handle& image);
