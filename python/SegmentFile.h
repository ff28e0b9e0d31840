// The per-file routine that orlimo-segment runs, called in-process with a request filled
// from the Python call's parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

namespace py = pybind11;

// Sets up the image file support the routine needs; call once, at import.
void InitFileSupport();

// The kinds of failure segment_file tells apart (the tool folds them into exit statuses).
enum class FileFailure { None, Unusable, OutOfMemory, LevelPastTop };

// One file as orlimo-segment does it. Returns (failure, error, record): the FileFailure as
// an int, the error line (empty when done) and the --json record. Raises ValueError for a
// request the routine refuses, with the Python parameters' names.
py::tuple SegmentFileRecord(const std::string& path, const std::string& method, int threshold,
                            std::optional<std::string> output, std::optional<std::string> labels,
                            std::optional<int> level, std::optional<float> scale,
                            std::optional<int64_t> maxPixels, std::optional<int> threads);

// Gives this process orlimo-segment's heap, and its host around each file after; for a
// worker process that does nothing but segment files.
void UseBatchHeap();

// The files that `orlimo-segment -t T METHOD -o FOLDER/ INPUTS...` writes, in order; raises
// ValueError for a method or threshold it refuses or when two inputs would write the same file.
std::vector<std::string> BatchOutputPaths(const std::string& method,
                                          const std::vector<std::string>& inputs,
                                          const std::string& folder, int threshold);
