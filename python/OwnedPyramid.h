// orlimo.Pyramid: one pyramid whose engine records belong to the Python object, so any
// number of them can live, and be built, at once. Levels and cuts are re-rendered from it
// on request; they share one image buffer and the cut state, hence the lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "ArrayImage.h"
#include "OwnedSegmentation.h"

namespace py = pybind11;

class OwnedPyramid {
public:
    // base: "pixels" or "watershed". Builds with the GIL released.
    OwnedPyramid(const py::handle& image, int threshold, const std::string& base);
    ~OwnedPyramid();
    OwnedPyramid(const OwnedPyramid&) = delete;
    OwnedPyramid& operator=(const OwnedPyramid&) = delete;

    int LevelCount() const { return outputs_.levelCount; }
    std::vector<int32_t> RegionCounts() const;
    float MaxDeviation() const { return pyramid_.maxDeviation; }
    bool LevelLimitReached() const { return ::LevelLimitReached(outputs_); }
    std::optional<int> BasinCount() const { return basinCount_; }
    int Width() const { return input_.width; }
    int Height() const { return input_.height; }

    py::array_t<uint8_t> LevelImage(int k);
    py::array_t<uint32_t> LevelLabels(int k);
    py::tuple Cut(double scale);
    // The region table of level k (default: the last) or of the cut at scale, as a dict of
    // one array per column.
    py::dict RegionTable(std::optional<int> k, std::optional<double> scale);
    // The RGB image the pyramid was built from, as a new array: what a pickle rebuilds it
    // from.
    py::array_t<uint8_t> InputImage() const;

private:
    int CheckedLevel(int k) const;
    // Runs work on the records without the GIL and under the lock; returns its status.
    template <typename Work>
    int Locked(Work work) {
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> lock(mutex_);
        return work();
    }
    std::string ShapeText() const { return input_.ShapeText(); }

    std::mutex mutex_;
    RgbImage input_;
    Pyramid pyramid_{};
    LevelOutputs outputs_{};
    std::optional<int> basinCount_;
};
