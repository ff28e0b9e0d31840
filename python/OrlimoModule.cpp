// The compiled half of the orlimo package; orlimo/__init__.py re-exports it with the
// pure-Python parts.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "ArrayImage.h"
#include "LargeAlloc.h"
#include "OrlimoVersion.h"
#include "OwnedPyramid.h"
#include "SegmentationMethod.h"
#include "SegmentFile.h"
#include "WatershedArrays.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

constexpr size_t kKeptReleasedBytes = size_t{128} << 20;

constexpr const char* kPyramidClassDoc =
    R"(A segmented image's pyramid: level 0 (pixels or watershed basins) up to the last rendered
level, region counts falling from level to level.

Made by orlimo.pyramid(). Owns its engine buffers and frees them when collected. Rendering
calls on one Pyramid take turns (they share one image buffer); separate Pyramids do not
wait for each other.)";

// Results are made only by the functions that compute them: an instance made by __new__
// alone would hold no C++ object behind its attributes.
template <typename Class>
void RefuseEmptyInstances(Class& cls, const char* maker) {
    const std::string message = std::string(py::str(cls.attr("__name__"))) +
                                " objects are made by " + maker + ", not directly";
    cls.def_static("__new__", [message](const py::args&, const py::kwargs&) -> py::object {
        throw py::type_error(message);
    });
}

SegmentationMethod ArrayMethod(const std::string& name) {
    SegmentationMethod method;
    if (ParseSegmentationMethod(name, &method)) return method;
    throw py::value_error("unknown method '" + name + "'");
}

}  // namespace

// The public functions and classes, with their signatures and documents, are orlimo's
// Python wrappers over these.
PYBIND11_MODULE(_orlimo, m) {
    m.doc() = "Compiled part of orlimo: the engine on NumPy arrays and the tool's file routine.";
    m.attr("__version__") = ORLIMO_VERSION;
    InitFileSupport();
    // Many runs in one process: without it each would write all of its arrays anew (the C
    // library maps arrays of a few megabytes afresh and gives freed heap back). The budget is
    // the heap the command-line tool keeps.
    KeepReleasedLargeArrays(kKeptReleasedBytes);

    m.def(
        "check_image",
        [](const py::handle& image, const std::string& method) {
            CheckImageArray(image, ArrayMethod(method));
        },
        "image"_a, "method"_a,
        "The checks that need no pixel (shape, pixel count, the memory estimate of method), "
        "made before an array is converted to uint8.");

    m.def("watershed", &WatershedOfArray, "image"_a,
          "(image, labels, basin_count) of the watershed of a uint8 array.");

    py::class_<OwnedPyramid> pyramidClass(m, "Pyramid", kPyramidClassDoc);
    RefuseEmptyInstances(pyramidClass, "orlimo.pyramid()");
    pyramidClass.def_property_readonly("level_count", &OwnedPyramid::LevelCount)
        .def_property_readonly("region_counts", &OwnedPyramid::RegionCounts)
        .def_property_readonly("max_deviation", &OwnedPyramid::MaxDeviation)
        .def_property_readonly("level_limit_reached", &OwnedPyramid::LevelLimitReached)
        .def_property_readonly("basin_count", &OwnedPyramid::BasinCount)
        .def_property_readonly("width", &OwnedPyramid::Width)
        .def_property_readonly("height", &OwnedPyramid::Height)
        .def("level_image", &OwnedPyramid::LevelImage, "k"_a)
        .def("level_labels", &OwnedPyramid::LevelLabels, "k"_a)
        .def("cut", &OwnedPyramid::Cut, "scale"_a)
        .def("region_table", &OwnedPyramid::RegionTable, "level"_a = py::none(),
             "scale"_a = py::none())
        .def("input_image", &OwnedPyramid::InputImage);

    m.def(
        "pyramid",
        [](const py::handle& image, int threshold, const std::string& base) {
            return std::make_unique<OwnedPyramid>(image, threshold, base);
        },
        "image"_a, "threshold"_a, "base"_a, "A Pyramid of a uint8 array.");

    m.def("_segment_file", &SegmentFileRecord, "path"_a, "method"_a, "threshold"_a, "output"_a,
          "labels"_a, "level"_a, "scale"_a, "max_pixels"_a, "threads"_a,
          "orlimo-segment's routine for one file. Returns (failure, error, json_record); used "
          "by orlimo.segment_file.");
    m.def("_batch_output_paths", &BatchOutputPaths, "method"_a, "inputs"_a, "folder"_a,
          "threshold"_a,
          "The files `orlimo-segment -t T METHOD -o FOLDER/ INPUTS...` writes, in order.");
    m.def("_use_batch_heap", &UseBatchHeap,
          "Gives this process orlimo-segment's heap; for worker processes that do nothing but "
          "segment files, used by orlimo.distributed.prepare_workers.");
}
