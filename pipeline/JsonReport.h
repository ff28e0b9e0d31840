// The --json record of one input, written as one line of JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RunReport {
    std::string input;
    int width = 0;
    int height = 0;
    std::string method;
    int threshold = 0;
    double seconds = 0.0;               // the engine call alone
    std::optional<int> basins;          // runs that include the watershed
    int levels = 0;                     // rendered pyramid levels; 0 for the watershed
    std::vector<int32_t> regionCounts;  // per rendered level
    std::optional<float> maxDeviation;  // pyramid runs
    bool levelLimitReached = false;     // the pyramid stopped at its 149th level
    std::optional<int> level;           // the level written, when a level was written
    std::optional<float> scale;         // the scale of the cut written
    int64_t regions = 0;                // regions in the written image
    std::string output;
    std::optional<std::string> labels;
    std::vector<std::string> levelImages;  // --levels-dir files, level 0 first
};

// A quoted JSON string. Control characters are escaped; each byte that is not part of valid
// UTF-8 (file names are bytes) becomes the lone surrogate \udcXX, so the bytes can be had
// back and the output stays JSON.
std::string JsonString(std::string_view text);

// Shortest form that reads back to the same float ("%.9g"); null when not finite.
std::string JsonFloat(float value);

std::string FormatReport(const RunReport& report);
std::string FormatFailure(const std::string& input, const std::string& error);
