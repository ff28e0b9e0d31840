// Every rendered level of a pyramid as DIR/level-KKK.png, written into a staged folder that
// replaces DIR as a whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class StagedFolder;

// render(k) returns level k's RGB image (width * height triples), rendered as the level
// itself, or null when it could not be rendered; shownDir is the folder messages and the written
// list name. The staged folder is new and empty: plain writes suffice there. Returns an error
// message, empty on success.
std::string WriteLevelImages(const StagedFolder& folder, const std::string& shownDir,
                             int levelCount, int width, int height,
                             const std::function<const uint8_t*(int)>& render,
                             std::vector<std::string>* written);

// The same into a folder of its own, put in place of path at once.
std::string WriteLevelFolder(const std::string& path, int levelCount, int width, int height,
                             const std::function<const uint8_t*(int)>& render);
