// Every check of orlimo-segment's outputs that needs no image: formats, folders that exist
// and can be written, and names that would overwrite an input or each other. They all run
// before the first input is read, so a wrong name costs no segmentation.
#pragma once

#include <string>
#include <vector>

#include "RunRequest.h"

// Fills outputs (one result image per input) and creates the -o folder when one is asked
// for. Returns one line saying what is wrong, empty when the run can start.
std::string CheckOutputsBeforeRun(const RunRequest& options, std::vector<std::string>* outputs);

// Whether two paths name the same file: the same inode when both exist, otherwise the same
// absolute path once symbolic links and dot components are resolved.
bool SamePath(const std::string& a, const std::string& b);

// Whether path lies inside folder (or is the folder itself), links resolved.
bool PathInside(const std::string& path, const std::string& folder);
