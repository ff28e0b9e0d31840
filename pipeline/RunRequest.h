// What one run over image files asks for: the method, its threshold, the files to read and
// write, and the limits. The command-line tool fills it from its arguments, the Python module
// from its call's parameters; the per-file routine reads nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SegmentationMethod.h"

// The window's colour threshold at start.
constexpr int kDefaultThreshold = 20;
constexpr int kMaxThreshold = 255;

struct RunRequest {
    SegmentationMethod method = SegmentationMethod::Watershed;
    std::vector<std::string> inputs;
    std::string output;  // empty: NAME-METHOD.png beside each input
    int threshold = kDefaultThreshold;
    std::optional<int> level;          // pyramid level to write instead of the last one; a
                                       // negative one counts from the top (-1: the last)
    std::optional<float> scale;        // scale cut to write instead of the last level
    std::string levelsDir;             // empty: rendered levels are not written
    std::string labels;                // empty: no label map
    std::string regions;               // empty: no region table
    std::optional<int64_t> maxPixels;  // unset: ORLIMO_MAX_PIXELS, or the default
    int threads = 0;  // the most threads a segmentation uses; 0: one per processor, up to 8
};

// The most threads a request may ask a segmentation to use.
constexpr int kMostRunThreads = 1024;

// How a face names the request's fields in its messages: "--level" on the command line,
// "level" in Python.
struct RequestNames {
    const char* level;
    const char* scale;
    const char* levelsDir;
    const char* labels;
    const char* regions;
};

// The rules that join several fields: what only the pyramids take, what only one input
// takes, and the label map's formats. One line saying what is wrong, empty when none is.
std::string CheckRequest(const RunRequest& request, const RequestNames& names);
