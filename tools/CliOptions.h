// The command line of orlimo-segment turned into one plain record, with no side effects,
// so that every rule about it can be checked without running anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class Method { Watershed, Pyramid, WatershedPyramid };

// The window's colour threshold at start.
constexpr int kDefaultThreshold = 20;
constexpr int kMaxThreshold = 255;

struct CliOptions {
    Method method = Method::Watershed;
    std::vector<std::string> inputs;
    std::string output;             // empty: NAME-METHOD.png beside each input
    int threshold = kDefaultThreshold;
    std::optional<int> level;       // pyramid level to write instead of the last one
    std::optional<float> scale;     // scale cut to write instead of the last level
    std::string levelsDir;          // empty: rendered levels are not written
    std::string labels;             // empty: no label map
    bool json = false;
    bool quiet = false;
    std::optional<int64_t> maxPixels;  // unset: ORLIMO_MAX_PIXELS, or the default
};

enum class CliAction { Run, Help, Version, UsageError };

struct CliParse {
    CliAction action = CliAction::UsageError;
    CliOptions options;
    std::string error;  // set for UsageError: one line, without the program name
};

// args excludes the program name. Options may stand anywhere; "--" ends them.
CliParse ParseArguments(const std::vector<std::string>& args);

// "watershed", "pyramid" or "watershed-pyramid", as typed on the command line.
const char* MethodName(Method method);
bool IsPyramidMethod(Method method);

std::string UsageText();
