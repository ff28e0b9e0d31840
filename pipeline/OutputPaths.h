// Where orlimo-segment writes: result images, level images, and their formats.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ImageFiles.h"  // LowerExtension
#include "RunRequest.h"

// -o names a folder with several inputs, when it ends in '/', or when it is an existing
// folder (so that batches of one input, as xargs makes, behave like the others).
bool OutputIsFolder(const RunRequest& options, bool outputIsExistingFolder);

// The result image for one input: -o itself, FOLDER/NAME.png, or NAME-METHOD.png beside
// the input, NAME being the input's file name without its last extension.
std::string OutputPathFor(const RunRequest& options, const std::string& input, bool outputIsFolder);

// DIR/level-KKK.png.
std::string LevelImagePath(const std::string& dir, int level);

// The first two inputs (by position) that would write the same file, if any.
std::optional<std::pair<size_t, size_t>> FindSharedOutput(const std::vector<std::string>& outputs);
