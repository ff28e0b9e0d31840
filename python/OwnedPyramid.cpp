/*
 * Builds a segmentation pyramid from a Python image array and serves its levels, label maps and
 * scale cuts as new NumPy arrays. The constructor converts the input and runs the engine once,
 * which fills the records that later calls render from. Level and cut requests check their
 * arguments and allocate their arrays while holding the GIL, then work on the records under the
 * lock without it. Pixels are copied out of the shared image buffer before the lock is let go,
 * because the next request may draw over it.
 */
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
    input_ = ImageFromArray(object, base == "pixels" ? SegmentationMethod::Pyramid
                                                     : SegmentationMethod::WatershedPyramid);
    int status = -1;
    {
        // No Python object may be touched until this block ends. The engine reads input_, which
        // the object owns, so the caller's array is not needed here.
        py::gil_scoped_release released;
        // The module prints nothing: what the engine's lines say is in the result.
        const ScopedConsoleSink dropped(nullptr, nullptr);
        SegImage view = input_.View();
        if (base == "pixels") {
            status = OwnedPyramidSegmentation(&view, &params, &outputs_, &pyramid_);
        } else {
            // The basins only seed level 0, which keeps a copy of them.
            const WatershedParams watershedParams = StandardWatershedParams();
            WatershedResult basins{};
            status = OwnedWatershedPyramidSegmentation(&view, &watershedParams, &params, &basins,
                                                       &outputs_, &pyramid_);
            // Set only by a successful watershed run, so it stays empty for the base "pixels". The
            // count has to be read before the basins are released.
            if (status == 0) basinCount_ = basins.basinCount;
            ReleaseOwnedWatershed(&basins);
        }
    }
    // A failed run has released what it allocated.
    if (status == -1) RaiseMemoryError(EngineFailureMessage(input_));
    if (LevelLimitReached() &&
        PyErr_WarnEx(PyExc_RuntimeWarning,
                     ("the pyramid stopped at its level limit (" + std::to_string(kMaxLevels - 1) +
                      " levels) while its region count was still falling")
                         .c_str(),
                     1) != 0)
        throw py::error_already_set();
}

OwnedPyramid::~OwnedPyramid() { ReleaseOwnedPyramid(&pyramid_, &outputs_); }

std::vector<int32_t> OwnedPyramid::RegionCounts() const {
    return std::vector<int32_t>(outputs_.regionCounts, outputs_.regionCounts + outputs_.levelCount);
}

int OwnedPyramid::CheckedLevel(int k) const {
    const int n = outputs_.levelCount;
    // Negative levels count from the top: with 5 levels, -1 becomes 4 and -5 becomes 0, while -6
    // becomes -1 and is refused below. The message quotes k as the caller gave it.
    const int level = k < 0 ? k + n : k;
    if (level < 0 || level >= n)
        throw py::index_error("level " + std::to_string(k) +
                              " is outside the rendered levels 0 to " + std::to_string(n - 1) +
                              " (or -" + std::to_string(n) + " to -1 from the top)");
    return level;
}

py::array_t<uint8_t> OwnedPyramid::LevelImage(int k) {
    const int level = CheckedLevel(k);
    // The array is created before Locked gives up the GIL, since NumPy objects can only be made
    // while holding it. The work then sees just the raw pointer and the size.
    py::array_t<uint8_t> image = NewRgbArray(input_.width, input_.height);
    uint8_t* out = image.mutable_data();
    const size_t bytes = static_cast<size_t>(image.size());
    const int status = Locked([&] {
        const int rendered = RenderOwnedLevel(&pyramid_, &outputs_, level);
        // The copy belongs inside the lock: once it is released, another thread's level or cut may
        // overwrite the buffer. After a failed render nothing is copied.
        if (rendered >= 0) std::memcpy(out, outputs_.images[level], bytes);
        return rendered;
    });
    if (status < 0)
        RaiseMemoryError("not enough memory to render level " + std::to_string(level) +
                         " of the image of shape " + ShapeText());
    return image;
}

py::array_t<uint32_t> OwnedPyramid::LevelLabels(int k) {
    const int level = CheckedLevel(k);
    py::array_t<uint32_t> labels = NewLabelArray(input_.width, input_.height);
    uint32_t* out = labels.mutable_data();
    // The labels go straight into the new array, so no copy is needed. The returned region count
    // serves only as the sign of failure.
    const int regions = Locked([&] { return OwnedLevelLabels(&pyramid_, &outputs_, level, out); });
    if (regions < 0)
        RaiseMemoryError("not enough memory to number the regions of the image of shape " +
                         ShapeText());
    return labels;
}

py::tuple OwnedPyramid::Cut(double scale) {
    if (!std::isfinite(scale))
        throw py::value_error("scale must be a finite number, not " +
                              py::repr(py::float_(scale)).cast<std::string>());
    py::array_t<uint8_t> image = NewRgbArray(input_.width, input_.height);
    py::array_t<uint32_t> labels = NewLabelArray(input_.width, input_.height);
    uint8_t* imageOut = image.mutable_data();
    uint32_t* labelsOut = labels.mutable_data();
    const size_t bytes = static_cast<size_t>(image.size());
    // A cut's image is read from the last level's slot, so that slot may hold a cut until the last
    // level is rendered again.
    const int last = outputs_.levelCount - 1;
    const int regions = Locked([&] {
        const int cut = CutOwnedPyramid(&pyramid_, &outputs_, static_cast<float>(scale), labelsOut);
        if (cut >= 0) std::memcpy(imageOut, outputs_.images[last], bytes);
        return cut;
    });
    if (regions < 0)
        RaiseMemoryError("not enough memory to cut the image of shape " + ShapeText() +
                         " at a scale");
    return py::make_tuple(image, labels, regions);
}

py::array_t<uint8_t> OwnedPyramid::InputImage() const {
    py::array_t<uint8_t> image = NewRgbArray(input_.width, input_.height);
    // Takes no lock, as it reads input_ and not the records that rendering changes.
    std::memcpy(image.mutable_data(), input_.rgb.data(), input_.rgb.size());
    return image;
}
