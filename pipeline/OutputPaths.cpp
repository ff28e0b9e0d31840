// Output naming is pure path arithmetic; the caller tells whether -o is a folder on disk.
#include "OutputPaths.h"

#include <cstdio>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

bool OutputIsFolder(const RunRequest& options, bool outputIsExistingFolder) {
    // With no -o each result goes beside its own input, so there is no folder to speak of,
    // whatever the number of inputs.
    if (options.output.empty()) return false;
    return options.inputs.size() > 1 || options.output.back() == '/' || outputIsExistingFolder;
}

std::string OutputPathFor(const RunRequest& options, const std::string& input,
                          bool outputIsFolder) {
    const fs::path in(input);
    const std::string name = in.stem().string();
    if (options.output.empty())
        return (in.parent_path() / (name + "-" + SegmentationMethodName(options.method) + ".png"))
            .string();
    if (outputIsFolder) return (fs::path(options.output) / (name + ".png")).string();
    return options.output;
}

std::string LevelImagePath(const std::string& dir, int level) {
    char name[32];
    // Three digits are a minimum: level 7 gives level-007.png and level 1000 gives level-1000.png.
    // The longest int still fits in 32 bytes.
    std::snprintf(name, sizeof name, "level-%03d.png", level);
    return (fs::path(dir) / name).string();
}

std::optional<std::pair<size_t, size_t>> FindSharedOutput(const std::vector<std::string>& outputs) {
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < outputs.size(); ++i) {
        // Normalised as text only, so "out/./a.png" and "out/a.png" give one key; links are not
        // followed here.
        const std::string key = fs::path(outputs[i]).lexically_normal().string();
        // emplace keeps the earlier index when the key exists, so the pair is (first, later).
        auto [it, inserted] = seen.emplace(key, i);
        if (!inserted) return std::make_pair(it->second, i);
    }
    return std::nullopt;
}
