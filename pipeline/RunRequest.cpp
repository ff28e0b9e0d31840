/*
 * Checks the fields of a run request against each other and returns the first broken rule as a
 * message, worded with the field names the caller supplies. Rules on the method come first, then
 * those on the number of inputs, then the file extensions. Paths are judged by their text alone;
 * nothing on disk is looked at.
 */
#include "RunRequest.h"

namespace {

// Only text is lowered, and only its ASCII letters, so suffix must be given in lower case:
// "MAP.TIF" matches ".tif".
bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

std::string CheckRequest(const RunRequest& request, const RequestNames& names) {
    // Copied into strings so that + can join them to the literals below.
    const std::string level = names.level, scale = names.scale;
    const std::string levelsDir = names.levelsDir, labels = names.labels;
    const std::string regions = names.regions;
    // Tests whether the fields are set, not their values: level 0 counts as given.
    if (request.level && request.scale) return level + " and " + scale + " exclude each other";
    if (!IsPyramidMethod(request.method)) {
        if (request.level) return level + " applies to the pyramid methods only";
        if (request.scale) return scale + " applies to the pyramid methods only";
        if (!request.levelsDir.empty()) return levelsDir + " applies to the pyramid methods only";
    }
    if (request.inputs.size() > 1) {
        // One fixed path per run would be overwritten by every input.
        if (!request.labels.empty()) return labels + " takes a single input";
        if (!request.regions.empty()) return regions + " takes a single input";
        if (!request.levelsDir.empty()) return levelsDir + " takes a single input";
    }
    if (!request.labels.empty() && !EndsWithIgnoringCase(request.labels, ".png") &&
        !EndsWithIgnoringCase(request.labels, ".tif") &&
        !EndsWithIgnoringCase(request.labels, ".tiff"))
        return labels + " must name a .png, .tif or .tiff file, not '" + request.labels + "'";
    if (!request.regions.empty() && !EndsWithIgnoringCase(request.regions, ".csv"))
        return regions + " must name a .csv file, not '" + request.regions + "'";
    return {};
}
