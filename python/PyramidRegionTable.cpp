// Pyramid.region_table: the region table of a level or a scale cut as NumPy columns, built
// by the pipeline's table, the one the tool's --regions and the window's export write.
#include <cmath>
#include <cstring>
#include <mutex>

#include "OwnedPyramid.h"
#include "RegionTable.h"

namespace {

// Copies one member of each row, picked by field, into a new one-dimensional array of type T. Row
// order is kept, so index i means the same region in every column, and no rows give an array of
// length 0. Creating the array requires the GIL.
template <typename T, typename Field>
py::array_t<T> Column(const std::vector<RegionRow>& rows, Field field) {
    py::array_t<T> column(static_cast<py::ssize_t>(rows.size()));
    T* out = column.mutable_data();
    for (const RegionRow& row : rows) *out++ = static_cast<T>(field(row));
    return column;
}

}  // namespace

// Works in two stages: under the lock it gathers labels, levels and shown pixels into local
// buffers and builds the rows, then with the GIL back it turns the rows into NumPy columns.
py::dict OwnedPyramid::RegionTable(std::optional<int> k, std::optional<double> scale) {
    if (k && scale) throw py::value_error("level and scale exclude each other");
    if (scale && !std::isfinite(*scale))
        throw py::value_error("scale must be a finite number, not " +
                              py::repr(py::float_(*scale)).cast<std::string>());
    // With 6 levels, no arguments give level 5 and k = -2 gives 4. A scale also gives 5, because
    // the cut is drawn in the last level's slot.
    const int level = scale ? outputs_.levelCount - 1 : CheckedLevel(k.value_or(-1));
    // The cast comes first so that the product is formed in size_t: 50000 x 50000 is 2500000000,
    // more than a 32-bit int holds.
    const size_t pixels = static_cast<size_t>(input_.width) * input_.height;
    std::vector<uint32_t> labels(pixels);
    std::vector<uint8_t> shown(pixels * 3);
    std::vector<int32_t> levels;
    std::vector<RegionRow> rows;
    // Stays false if the render, the labelling or the table fails, so all three end in the same
    // memory error.
    bool built = false;
    {
        py::gil_scoped_release released;
        // Taken after the GIL is released, so a waiting thread does not stall Python. Being
        // declared second, it is also let go before the GIL is taken back.
        std::lock_guard<std::mutex> lock(mutex_);
        // The shown image of a level is the level itself, not a cut drawn in its place.
        const int regions =
            scale ? CutOwnedPyramid(&pyramid_, &outputs_, static_cast<float>(*scale), nullptr)
                  : (RenderOwnedLevel(&pyramid_, &outputs_, level) < 0
                         ? -1
                         : outputs_.regionCounts[level]);
        if (regions >= 0) {
            // One entry more than there are regions, all starting as kNoLevel: 12 regions give 13
            // entries.
            levels.assign(static_cast<size_t>(regions) + 1, kNoLevel);
            const int count = OwnedShownLabelLevels(&pyramid_, &outputs_, level, labels.data(),
                                                    levels.data(), levels.size());
            std::memcpy(shown.data(), outputs_.images[level], shown.size());
            // The test of count comes first because a failure of -1, cast to uint32_t, would pass
            // as 4294967295 regions.
            built = count >= 0 &&
                    BuildRegionTable(labels.data(), static_cast<uint32_t>(count), input_.rgb.data(),
                                     shown.data(), input_.width, input_.height, levels, &rows);
        }
    }
    if (!built)
        RaiseMemoryError("not enough memory to tabulate the regions of the image of shape " +
                         ShapeText());
    // From here on only the local rows are read, so the lock is no longer needed. A dict keeps
    // insertion order, which makes the order of these lines the column order.
    py::dict table;
    table["label"] = Column<uint32_t>(rows, [](const RegionRow& r) { return r.label; });
    table["pixels"] = Column<uint64_t>(rows, [](const RegionRow& r) { return r.pixels; });
    table["min_x"] = Column<int32_t>(rows, [](const RegionRow& r) { return r.minX; });
    table["min_y"] = Column<int32_t>(rows, [](const RegionRow& r) { return r.minY; });
    table["max_x"] = Column<int32_t>(rows, [](const RegionRow& r) { return r.maxX; });
    table["max_y"] = Column<int32_t>(rows, [](const RegionRow& r) { return r.maxY; });
    table["centroid_x"] = Column<double>(rows, [](const RegionRow& r) { return r.centroidX; });
    table["centroid_y"] = Column<double>(rows, [](const RegionRow& r) { return r.centroidY; });
    table["r_mean"] = Column<double>(rows, [](const RegionRow& r) { return r.rMean; });
    table["g_mean"] = Column<double>(rows, [](const RegionRow& r) { return r.gMean; });
    table["b_mean"] = Column<double>(rows, [](const RegionRow& r) { return r.bMean; });
    table["r_shown"] = Column<uint8_t>(rows, [](const RegionRow& r) { return r.rShown; });
    table["g_shown"] = Column<uint8_t>(rows, [](const RegionRow& r) { return r.gShown; });
    table["b_shown"] = Column<uint8_t>(rows, [](const RegionRow& r) { return r.bShown; });
    table["level"] = Column<int32_t>(rows, [](const RegionRow& r) { return r.level; });
    return table;
}
