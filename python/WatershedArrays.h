// orlimo.watershed: the watershed on an array, into arrays owned by the call.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace py = pybind11;

// (image, labels, basin_count): H x W x 3 uint8, each basin in its mean colour; H x W uint32,
// basin numbers 1..basin_count.
py::tuple WatershedOfArray(const py::handle& image);
