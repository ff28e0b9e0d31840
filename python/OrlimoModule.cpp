// The compiled half of the orlimo package; orlimo/__init__.py re-exports it with the
// pure-Python parts.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "OwnedPyramid.h"
#include "SegmentFile.h"
#include "WatershedArrays.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

constexpr const char* kWatershedDoc = R"(Watershed of an image: every regional minimum of its smoothed gradient is one basin.

image: H x W x 3 (RGB) or H x W x 4 (RGBA, alpha ignored) uint8 array, or H x W / H x W x 1
       grey, which is read as RGB with three equal samples, as orlimo-segment reads a grey
       file. Any strides; the array is copied.

Returns a WatershedResult whose arrays equal what `orlimo-segment watershed` writes for the
same pixels: .image (each basin in its mean colour), .labels (the basin of every pixel,
1..basin_count, as --labels writes) and .basin_count.

The engine runs without the interpreter lock. Raises ValueError for an array that is not an
image, MemoryError when the engine cannot allocate its buffers.)";

constexpr const char* kPyramidDoc = R"(Irregular graph pyramid of an image, as `orlimo-segment pyramid` (base="pixels") or
`orlimo-segment watershed-pyramid` (base="watershed": the watershed basins form level 0)
builds it.

image: as for watershed(). threshold: the colour threshold, 0 to 255; lower keeps more
detail. The returned Pyramid keeps every level, so that level_image(), level_labels() and
cut() re-render without rebuilding.

The engine runs without the interpreter lock; pyramids in several threads are built at the
same time. Raises ValueError for a bad array, threshold or base, MemoryError when the engine
cannot allocate its buffers.)";

constexpr const char* kPyramidClassDoc = R"(A segmented image's pyramid: level 0 (pixels or watershed basins) up to the last rendered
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

}  // namespace

PYBIND11_MODULE(_orlimo, m) {
    m.doc() = "Compiled part of orlimo: the engine on NumPy arrays and the tool's file routine.";
    InitFileSupport();

    py::class_<WatershedArrays> watershedResult(
        m, "WatershedResult", "Result of orlimo.watershed(): image, labels, basin_count.");
    RefuseEmptyInstances(watershedResult, "orlimo.watershed()");
    watershedResult
        .def_readonly("image", &WatershedArrays::image,
                      "H x W x 3 uint8: every basin painted in its mean colour.")
        .def_readonly("labels", &WatershedArrays::labels,
                      "H x W uint32: the basin of every pixel, 1..basin_count.")
        .def_readonly("basin_count", &WatershedArrays::basinCount, "Number of basins.")
        .def("__repr__", [](const WatershedArrays& w) {
            return "<orlimo.WatershedResult " + std::to_string(w.labels.shape(1)) + "x" +
                   std::to_string(w.labels.shape(0)) + ", " + std::to_string(w.basinCount) +
                   " basins>";
        });

    m.def("watershed", &WatershedOfArray, "image"_a, kWatershedDoc);

    py::class_<OwnedPyramid> pyramidClass(m, "Pyramid", kPyramidClassDoc);
    RefuseEmptyInstances(pyramidClass, "orlimo.pyramid()");
    pyramidClass
        .def_property_readonly("level_count", &OwnedPyramid::LevelCount,
                               "Number of rendered levels; levels are 0..level_count-1.")
        .def_property_readonly("region_counts", &OwnedPyramid::RegionCounts,
                               "Regions of every rendered level, level 0 first (a list).")
        .def_property_readonly("max_deviation", &OwnedPyramid::MaxDeviation,
                               "Largest luminance standard deviation of any region above "
                               "level 0: the top of the useful scale range for cut().")
        .def_property_readonly("level_limit_reached", &OwnedPyramid::LevelLimitReached,
                               "True when building stopped at the level limit (149 levels) "
                               "rather than because the region count stopped falling.")
        .def_property_readonly("basin_count", &OwnedPyramid::BasinCount,
                               "Watershed basins of level 0 for base='watershed', else None.")
        .def_property_readonly("width", &OwnedPyramid::Width, "Image width in pixels.")
        .def_property_readonly("height", &OwnedPyramid::Height, "Image height in pixels.")
        .def("level_image", &OwnedPyramid::LevelImage, "k"_a,
             "Level k (negative k counts from the top) as an H x W x 3 uint8 array, each "
             "region in its mean colour, as `orlimo-segment --level K` writes it. Raises "
             "ValueError for a level outside 0..level_count-1.")
        .def("level_labels", &OwnedPyramid::LevelLabels, "k"_a,
             "Region of every pixel of level k as an H x W uint32 array, regions numbered "
             "1..R in the order of their first pixel (row by row), as `--labels` writes.")
        .def("cut", &OwnedPyramid::Cut, "scale"_a,
             "Scale cut: every pixel takes the largest region holding it whose luminance "
             "deviation does not exceed scale. Returns (image, labels, region_count) as "
             "`orlimo-segment --scale S --labels ...` writes them.")
        .def("__repr__", &OwnedPyramid::Repr);

    m.def(
        "pyramid",
        [](const py::handle& image, int threshold, const std::string& base) {
            return std::make_unique<OwnedPyramid>(image, threshold, base);
        },
        "image"_a, "threshold"_a = 20, "base"_a = "pixels", kPyramidDoc);

    m.def("_segment_file", &SegmentFileRecord, "path"_a, "method"_a, "threshold"_a, "output"_a,
          "labels"_a, "level"_a, "scale"_a, "max_pixels"_a,
          "orlimo-segment's routine for one file. Returns (failure, error, json_record); used "
          "by orlimo.segment_file.");
    m.def("_batch_output_paths", &BatchOutputPaths, "method"_a, "inputs"_a, "folder"_a,
          "threshold"_a, "The files `orlimo-segment -t T METHOD -o FOLDER/ INPUTS...` writes, in order.");
}
