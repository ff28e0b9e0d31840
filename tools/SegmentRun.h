// One input through the engine, as the window's commands do it, and everything written
// from the result.
#pragma once

#include <string>

#include "CliOptions.h"
#include "JsonReport.h"

// Exit statuses, in increasing order of precedence when several inputs fail differently.
constexpr int kExitDone = 0;
constexpr int kExitSegmentationFailed = 1;
constexpr int kExitUsage = 2;  // bad usage, unreadable input, unwritable output

struct InputOutcome {
    int status = kExitDone;
    std::string error;  // one line, without the program name; empty when done
    RunReport report;
};

// Segments one input and writes the result image (to outputPath), the level images and the
// label map that the options ask for. Unless json or quiet is set, prints the window's
// console lines on the standard output; with either, the engine's own lines are silenced.
InputOutcome ProcessInput(const CliOptions& options, const std::string& input,
                          const std::string& outputPath);
