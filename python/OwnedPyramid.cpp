#include "OwnedPyramid.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ConsoleLines.h"
#include "StandardParams.h"

OwnedPyramid::OwnedPyramid(const py::handle& object, int threshold, const std::string& base) {
    if (base != "pixels" && base != "watershed")
        throw py::value_error("base must be 'pixels' or 'watershed', not '" + base + "'");
    const PyramidParams params = StandardPyramidParams(CheckedThreshold(threshold));
    const RgbImage input = ImageFromArray(object);
    width_ = input.width;
    height_ = input.height;
    int status = -1;
    {
        py::gil_scoped_release released;
        // The module prints nothing: what the engine's lines say is in the result.
        const ScopedConsoleSink dropped(nullptr, nullptr);
        SegImage view = input.View();
        if (base == "pixels") {
            status = OwnedPyramidSegmentation(&view, &params, &outputs_, &pyramid_);
        } else {
            // The basins only seed level 0, which keeps a copy of them.
            const WatershedParams watershedParams = StandardWatershedParams();
            WatershedResult basins{};
            status = OwnedWatershedPyramidSegmentation(&view, &watershedParams, &params,
                                                       &basins, &outputs_, &pyramid_);
            if (status == 0) basinCount_ = basins.basinCount;
            ReleaseOwnedWatershed(&basins);
        }
    }
    // A failed run has released what it allocated.
    if (status == -1) RaiseMemoryError(EngineFailureMessage(input));
    if (LevelLimitReached() &&
        PyErr_WarnEx(PyExc_RuntimeWarning,
                     ("the pyramid stopped at its level limit (" +
                      std::to_string(kMaxLevels - 1) +
                      " levels) while its region count was still falling")
                         .c_str(),
                     1) != 0)
        throw py::error_already_set();
}

OwnedPyramid::~OwnedPyramid() { ReleaseOwnedPyramid(&pyramid_, &outputs_); }

std::vector<int32_t> OwnedPyramid::RegionCounts() const {
    return std::vector<int32_t>(outputs_.regionCounts,
                                outputs_.regionCounts + outputs_.levelCount);
}

std::string OwnedPyramid::SizeText() const {
    return std::to_string(width_) + " x " + std::to_string(height_) + " pixels";
}

int OwnedPyramid::CheckedLevel(int k) const {
    const int n = outputs_.levelCount;
    const int level = k < 0 ? k + n : k;
    if (level < 0 || level >= n)
        throw py::value_error("level " + std::to_string(k) + " is outside the rendered levels 0 to " +
                              std::to_string(n - 1));
    return level;
}

py::array_t<uint8_t> OwnedPyramid::LevelImage(int k) {
    const int level = CheckedLevel(k);
    py::array_t<uint8_t> image = NewRgbArray(width_, height_);
    uint8_t* out = image.mutable_data();
    const size_t bytes = static_cast<size_t>(image.size());
    const int status = Locked([&] {
        const int rendered = RenderOwnedLevel(&pyramid_, &outputs_, level);
        if (rendered >= 0) std::memcpy(out, outputs_.images[level], bytes);
        return rendered;
    });
    if (status < 0) RaiseMemoryError("not enough memory to render level " +
                                     std::to_string(level) + " of " + SizeText());
    return image;
}

py::array_t<uint32_t> OwnedPyramid::LevelLabels(int k) {
    const int level = CheckedLevel(k);
    py::array_t<uint32_t> labels = NewLabelArray(width_, height_);
    uint32_t* out = labels.mutable_data();
    const int regions =
        Locked([&] { return OwnedLevelLabels(&pyramid_, &outputs_, level, out); });
    if (regions < 0) RaiseMemoryError("not enough memory to number the regions of " + SizeText());
    return labels;
}

py::tuple OwnedPyramid::Cut(double scale) {
    if (!std::isfinite(scale))
        throw py::value_error("scale must be a finite number, not " +
                              py::repr(py::float_(scale)).cast<std::string>());
    py::array_t<uint8_t> image = NewRgbArray(width_, height_);
    py::array_t<uint32_t> labels = NewLabelArray(width_, height_);
    uint8_t* imageOut = image.mutable_data();
    uint32_t* labelsOut = labels.mutable_data();
    const size_t bytes = static_cast<size_t>(image.size());
    const int last = outputs_.levelCount - 1;
    const int regions = Locked([&] {
        const int cut = CutOwnedPyramid(&pyramid_, &outputs_, static_cast<float>(scale), labelsOut);
        if (cut >= 0) std::memcpy(imageOut, outputs_.images[last], bytes);
        return cut;
    });
    if (regions < 0)
        RaiseMemoryError("not enough memory to cut " + SizeText() + " at a scale");
    return py::make_tuple(image, labels, regions);
}

std::string OwnedPyramid::Repr() const {
    return "<orlimo.Pyramid " + std::to_string(width_) + "x" + std::to_string(height_) +
           " over " + (basinCount_ ? "watershed basins" : "pixels") + ", " +
           std::to_string(outputs_.levelCount) + " levels, " +
           std::to_string(outputs_.regionCounts[outputs_.levelCount - 1]) + " regions on top>";
}
