// Path comparisons go through the file system (links, "..", hard links), not the text.
#include "Preflight.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "ImageFiles.h"
#include "OutputPaths.h"
#include "StagedFile.h"
#include "StagedNames.h"

namespace fs = std::filesystem;

namespace {

// Gives a path in a form that can be compared, even when the file does not exist yet:
// weakly_canonical resolves links in the part that exists and normalises the rest as text.
fs::path Resolved(const std::string& path) {
    std::error_code error;
    // Made absolute first, since a relative path whose first folder is missing could otherwise
    // stay relative and never equal an absolute spelling of the same file.
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) resolved = fs::absolute(path, error).lexically_normal();
    // "dir/" and "dir" are one folder.
    if (!resolved.has_filename() && resolved.has_parent_path()) resolved = resolved.parent_path();
    return resolved;
}

// The folder as text, without asking the disk. A bare "a.png" has an empty parent, which access()
// would refuse, so "." stands for it. A trailing slash counts as an empty last name: callers with
// a folder must strip it, or "levels/" gives "levels" instead of ".".
std::string FolderOf(const std::string& path) {
    const fs::path parent = fs::path(path).lexically_normal().parent_path();
    return parent.empty() ? "." : parent.string();
}

// The folder that will receive path must exist and take new files.
std::string CheckWritableFolder(const std::string& path) {
    const std::string folder = FolderOf(path);
    // Creating an entry in a folder takes both write and search permission. A folder that does not
    // exist fails here too, with errno saying so.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot write " + path + ": " + std::strerror(errno);
    return {};
}

// A name the folder cannot take would fail only once the image is segmented.
std::string CheckNameLength(const std::string& path) {
    fs::path normal = fs::path(path).lexically_normal();
    // "levels/" has an empty file name; stepping to the parent gives "levels", the name that will
    // really be created.
    if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
    const std::string name = normal.filename().string();
    // PATH_MAX counts the terminating null, hence >= for the path. The name alone is held to the
    // limit of the folder that receives it.
    if (path.size() >= PATH_MAX || name.size() > NameLimit(FolderOf(normal.string())))
        return "cannot write " + path + ": " + std::strerror(ENAMETOOLONG);
    return {};
}

// Only regular files are replaced: a link is not written through, and a folder, a device,
// a pipe or a socket is not replaced by a file.
std::string CheckOutputFile(const std::string& path) {
    // The tests run from the name to the folder to what already stands at the path, and the first
    // problem is the one reported.
    std::string problem = CheckNameLength(path);
    if (problem.empty()) problem = CheckWritableFolder(path);
    if (!problem.empty()) return problem;
    const std::string inTheWay = NotAReplaceableFile(path);
    if (!inTheWay.empty()) return "cannot write " + path + ": " + inTheWay;
    return {};
}

// "level-", three digits or more, ".png": the names LevelImagePath gives.
bool IsLevelImageName(const std::string& name) {
    const std::string head = "level-", tail = ".png";
    // At least 13 characters: "level-007.png" passes, "level-07.png" has 12 and does not. This
    // also keeps head and tail from overlapping in the comparisons below.
    if (name.size() < head.size() + 3 + tail.size()) return false;
    if (name.compare(0, head.size(), head) != 0) return false;
    if (name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
    for (size_t i = head.size(); i < name.size() - tail.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// The levels folder is replaced as a whole, so it may hold nothing but earlier levels.
std::string CheckLevelsFolder(const std::string& dir) {
    std::error_code error;
    std::string trimmed = fs::path(dir).lexically_normal().string();
    // Without the slash the checks below look at the folder's name and its parent, which is where
    // the replacement happens. The size test keeps "/" itself from becoming empty.
    if (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    std::string problem = CheckNameLength(trimmed);
    if (problem.empty()) problem = CheckWritableFolder(trimmed);
    if (!problem.empty()) return problem;
    const std::string inTheWay = NotAReplaceableFolder(trimmed);
    if (!inTheWay.empty()) return "cannot replace the folder " + dir + ": " + inTheWay;
    // symlink_status does not follow links, so only a name that is truly free ends the check here.
    // A folder that does not exist yet has no contents to inspect.
    if (!fs::exists(fs::symlink_status(trimmed, error))) return {};
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        // Both must hold: a subfolder named level-001.png is refused as much as a stray notes.txt.
        if (!entry.is_regular_file() || !IsLevelImageName(name))
            return "--levels-dir " + dir + " holds " + name +
                   ", which is not a level image; the folder is replaced as a whole, so name "
                   "a new or empty folder, or one of level images only";
    }
    // When the folder cannot be opened the iterator starts at its end, so the loop is skipped and
    // the failure shows only here.
    if (error) return "cannot read the folder " + dir + ": " + error.message();
    return {};
}

// The first name that two of the run's files share, as a message.
std::string FindCollision(const RunRequest& options, const std::vector<std::string>& outputs) {
    const size_t n = options.inputs.size();
    // Each output is compared with every input, not just its own, because an early result could
    // overwrite an input still to be read. Without -o, x.jpg writes x-METHOD.png, which may itself
    // be in the list. outputs must run parallel to inputs.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (SamePath(outputs[i], options.inputs[j]))
                return i == j ? "the output " + outputs[i] + " is the input itself"
                              : "the output " + outputs[i] + " of " + options.inputs[i] +
                                    " is the input " + options.inputs[j];
    if (!options.labels.empty()) {
        for (const std::string& input : options.inputs)
            if (SamePath(options.labels, input))
                return "the label map " + options.labels + " is the input itself";
        for (const std::string& output : outputs)
            if (SamePath(options.labels, output))
                return "--labels " + options.labels + " and the output image " + output +
                       " are the same file";
    }
    if (!options.levelsDir.empty()) {
        const std::string& dir = options.levelsDir;
        // The label lets one loop word the message for inputs, outputs and the label map alike.
        // They are tested with PathInside rather than SamePath, because replacing the folder would
        // take away whatever lies below it at any depth.
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& input : options.inputs) files.emplace_back("the input", input);
        for (const std::string& output : outputs) files.emplace_back("the output", output);
        if (!options.labels.empty()) files.emplace_back("the label map", options.labels);
        for (const auto& [what, path] : files)
            if (PathInside(path, dir))
                return what + " " + path + " is inside --levels-dir " + dir +
                       ", which is replaced as a whole";
    }
    return {};
}

// Temporaries that killed runs left where this run writes.
void RemoveLeftoversBeside(const RunRequest& options, const std::vector<std::string>& outputs) {
    // A set, so that a folder receiving many outputs is swept once.
    std::set<std::string> folders;
    for (const std::string& output : outputs) folders.insert(FolderOf(output));
    if (!options.labels.empty()) folders.insert(FolderOf(options.labels));
    if (!options.levelsDir.empty()) {
        fs::path dir = fs::path(options.levelsDir).lexically_normal();
        // As in CheckNameLength, "levels/" becomes "levels", so the folder swept is the one that
        // contains the levels folder, not the levels folder itself.
        if (!dir.has_filename() && dir.has_parent_path()) dir = dir.parent_path();
        folders.insert(FolderOf(dir.string()));
    }
    for (const std::string& folder : folders) RemoveStaleTemporaries(folder);
}

}  // namespace

bool SamePath(const std::string& a, const std::string& b) {
    std::error_code error;
    // Two existing files are compared by identity on disk, which also catches hard links that no
    // comparison of paths could.
    if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
    // A file not yet written has no inode to compare, so the resolved paths decide.
    return Resolved(a) == Resolved(b);
}

bool PathInside(const std::string& path, const std::string& folder) {
    const fs::path inner = Resolved(path);
    const fs::path outer = Resolved(folder);
    auto o = outer.begin();
    auto i = inner.begin();
    // Compared component by component, not as a text prefix: /a/levels2/x.png is not inside
    // /a/levels, since "levels2" differs from "levels". A path shorter than the folder's runs out
    // first and is outside; equal paths reach the end and count as inside.
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return true;
}

// outputs must come in empty: results are appended, and their positions are then used as positions
// in options.inputs.
std::string CheckOutputsBeforeRun(const RunRequest& options, std::vector<std::string>* outputs) {
    std::error_code error;
    const bool existingFolder = !options.output.empty() && fs::is_directory(options.output, error);
    const bool folder = OutputIsFolder(options, existingFolder);
    if (!options.output.empty() && !folder) {
        // Only the format can be judged yet, hence the size of 1 x 1; CheckSize in SegmentRun.cpp
        // asks again with the real size. Names built by OutputPathFor end in .png and skip this.
        const std::string encoder = CheckEncoder(LowerExtension(options.output), 1, 1);
        if (!encoder.empty()) return "--output " + options.output + ": " + encoder;
    }
    if (folder && !existingFolder) {
        // Created before the checks below, because CheckWritableFolder needs the folder to exist.
        fs::create_directories(options.output, error);
        if (error) return "cannot create the folder " + options.output + ": " + error.message();
    }
    for (const std::string& input : options.inputs)
        outputs->push_back(OutputPathFor(options, input, folder));
    // Compared as text and before FindCollision, so two inputs such as a/x.png and b/x.jpg sent to
    // one folder are reported by their own names.
    if (auto shared = FindSharedOutput(*outputs)) {
        return options.inputs[shared->first] + " and " + options.inputs[shared->second] +
               " would both be written to " + (*outputs)[shared->second];
    }
    std::string problem = FindCollision(options, *outputs);
    if (!problem.empty()) return problem;
    for (const std::string& output : *outputs) {
        problem = CheckOutputFile(output);
        if (!problem.empty()) return problem;
    }
    if (!options.labels.empty()) {
        problem = CheckOutputFile(options.labels);
        if (!problem.empty()) return problem;
    }
    if (!options.levelsDir.empty()) {
        problem = CheckLevelsFolder(options.levelsDir);
        if (!problem.empty()) return problem;
    }
    // Left until every check has passed, so a refused run removes no leftovers.
    RemoveLeftoversBeside(options, *outputs);
    return {};
}
