// mkstemp and mkdtemp beside the target, fsync, then an exchange of names (or a rename when
// there is nothing to exchange with), which can be undone until the earlier file is removed.
#include "StagedFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "StagedNames.h"
#include "TemporaryRegistry.h"

namespace fs = std::filesystem;

namespace {

std::string SystemError() { return std::strerror(errno); }

// The target without a trailing separator, split into its folder and its name.
void Split(const std::string& target, std::string* folder, std::string* name) {
    fs::path path = fs::path(target).lexically_normal();
    if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
    *name = path.filename().string();
    *folder = path.parent_path().string();
    if (folder->empty()) *folder = ".";
}

// The pattern of a temporary beside target, for mkstemp or mkdtemp.
std::vector<char> TemporaryBeside(const std::string& target) {
    std::string folder, name;
    Split(target, &folder, &name);
    const std::string path = folder + "/" + TemporaryPattern(name, getpid(), NameLimit(folder));
    std::vector<char> pattern(path.begin(), path.end());
    pattern.push_back('\0');
    return pattern;
}

// The mode of the kind of file that is replaced, or the mode a new one gets. A link's
// target does not count: the link is not written through.
mode_t NewFileMode(const std::string& target, mode_t full, bool folder) {
    struct stat existing;
    if (lstat(target.c_str(), &existing) == 0 &&
        (folder ? S_ISDIR(existing.st_mode) : S_ISREG(existing.st_mode)))
        return existing.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return full & ~mask;
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a pipe (FIFO)";
    if (S_ISSOCK(mode)) return "a socket";
    return "a regular file";
}

// Why path is in the way of a file (folder false) or a folder; empty when it is of that
// kind or absent.
std::string InTheWay(const std::string& path, bool folder) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? "" : SystemError();
    if (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)) return {};
    return std::string("it is ") + KindOf(info.st_mode) + ", not " +
           (folder ? "a folder" : "a regular file");
}

bool SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

void SyncFolderOf(const std::string& target) {
    std::string folder, name;
    Split(target, &folder, &name);
    SyncFolder(folder);
}

// Moves temp to target, exchanging the two when target exists. Returns Placement::None
// with errno set on failure.
Placement MoveInPlace(const std::string& temp, const std::string& target) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
        return Placement::Exchanged;
    if (errno != ENOENT && errno != EINVAL) return Placement::None;
    // Nothing to exchange with, or a file system that cannot exchange.
    struct stat earlier;
    const bool over = lstat(target.c_str(), &earlier) == 0;
    if (rename(temp.c_str(), target.c_str()) != 0) return Placement::None;
    return over ? Placement::Over : Placement::New;
}

// Puts the earlier file or folder back where Replace found it; the new one goes back to
// the temporary name. One replaced at once stays.
Placement MoveBack(const std::string& temp, const std::string& target, Placement placed) {
    if (placed == Placement::Exchanged)
        renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
    else if (placed == Placement::New)
        rename(target.c_str(), temp.c_str());
    return placed == Placement::Over ? Placement::Over : Placement::None;
}

}  // namespace

StagedFile::StagedFile(std::string target, std::string shown)
    : target_(std::move(target)), shown_(shown.empty() ? target_ : std::move(shown)) {
    std::vector<char> pattern = TemporaryBeside(target_);
    TemporariesHeld held;
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "cannot write " + shown_ + ": " + SystemError();
        return;
    }
    temp_ = pattern.data();
    if (!RegisterTemporary(temp_, false)) {
        close(fd_);
        fd_ = -1;
        unlink(temp_.c_str());
        temp_.clear();
        error_ = "cannot write " + shown_ + ": not enough memory";
    }
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) close(fd_);
    if (temp_.empty()) return;
    TemporariesHeld held;
    // Before Replace the new file is there, after it the earlier one (or nothing).
    if (placed_ == Placement::None || placed_ == Placement::Exchanged) unlink(temp_.c_str());
    UnregisterTemporary(temp_);
}

std::string StagedFile::Write(const std::string& bytes) {
    if (!error_.empty()) return error_;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "cannot write " + shown_ + ": " + SystemError();
        done += static_cast<size_t>(n);
    }
    return {};
}

std::string StagedFile::Flush() {
    if (!error_.empty()) return error_;
    if (fchmod(fd_, NewFileMode(target_, 0666, false)) != 0 || fsync(fd_) != 0)
        return "cannot write " + shown_ + ": " + SystemError();
    return {};
}

std::string StagedFile::Replace() {
    if (!error_.empty()) return error_;
    const std::string inTheWay = InTheWay(target_, false);
    if (!inTheWay.empty()) return "cannot write " + shown_ + ": " + inTheWay;
    TemporariesHeld held;
    placed_ = MoveInPlace(temp_, target_);
    if (placed_ == Placement::None) return "cannot write " + shown_ + ": " + SystemError();
    if (placed_ != Placement::Exchanged) UnregisterTemporary(temp_);
    return {};
}

void StagedFile::Undo() {
    TemporariesHeld held;
    if (placed_ != Placement::Exchanged && placed_ != Placement::New) return;
    placed_ = MoveBack(temp_, target_, placed_);
    RegisterTemporary(temp_, false);
}

void StagedFile::Finish() {
    if (placed_ == Placement::None) return;
    {
        TemporariesHeld held;
        if (placed_ == Placement::Exchanged) unlink(temp_.c_str());
        UnregisterTemporary(temp_);
        temp_.clear();
    }
    SyncFolderOf(target_);
}

std::string StagedFile::Commit() {
    std::string error = Replace();
    if (error.empty()) Finish();
    return error;
}

StagedFolder::StagedFolder(std::string target) : target_(std::move(target)) {
    std::string folder, name;
    Split(target_, &folder, &name);
    target_ = folder + "/" + name;
    std::vector<char> pattern = TemporaryBeside(target_);
    TemporariesHeld held;
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot create a folder beside " + target_ + ": " + SystemError();
        return;
    }
    temp_ = pattern.data();
    if (!RegisterTemporary(temp_, true)) {
        rmdir(temp_.c_str());
        temp_.clear();
        error_ = "cannot create a folder beside " + target_ + ": not enough memory";
    }
}

StagedFolder::~StagedFolder() {
    if (temp_.empty()) return;
    TemporariesHeld held;
    std::error_code ignored;
    if (placed_ == Placement::None || placed_ == Placement::Exchanged)
        fs::remove_all(temp_, ignored);
    UnregisterTemporary(temp_);
}

std::string StagedFolder::Replace() {
    if (!error_.empty()) return error_;
    const std::string failed = "cannot replace the folder " + target_ + ": ";
    const std::string inTheWay = InTheWay(target_, true);
    if (!inTheWay.empty()) return failed + inTheWay;
    if (chmod(temp_.c_str(), NewFileMode(target_, 0777, true)) != 0) return failed + SystemError();
    TemporariesHeld held;
    // The old folder and the new one trade places in one step; the old one, now under the
    // temporary name, is removed by Finish.
    placed_ = MoveInPlace(temp_, target_);
    if (placed_ == Placement::None) return failed + SystemError();
    if (placed_ != Placement::Exchanged) UnregisterTemporary(temp_);
    return {};
}

void StagedFolder::Undo() {
    TemporariesHeld held;
    if (placed_ != Placement::Exchanged && placed_ != Placement::New) return;
    placed_ = MoveBack(temp_, target_, placed_);
    RegisterTemporary(temp_, true);
}

void StagedFolder::Finish() {
    if (placed_ == Placement::None) return;
    {
        TemporariesHeld held;
        std::error_code ignored;
        if (placed_ == Placement::Exchanged) fs::remove_all(temp_, ignored);
        UnregisterTemporary(temp_);
        temp_.clear();
    }
    SyncFolderOf(target_);
}

std::string StagedFolder::Commit() {
    std::string error = Replace();
    if (error.empty()) Finish();
    return error;
}

std::string ReplaceAll(const std::vector<StagedOutput*>& outputs) {
    TemporariesHeld held;  // a run stopped by a signal ends before or after the whole set
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string error = outputs[i]->Replace();
        if (error.empty()) continue;
        while (i-- > 0) outputs[i]->Undo();
        return error;
    }
    for (StagedOutput* output : outputs) output->Finish();
    return {};
}

std::string NotAReplaceableFile(const std::string& path) { return InTheWay(path, false); }

std::string NotAReplaceableFolder(const std::string& path) { return InTheWay(path, true); }

std::string WriteFileAtomically(const std::string& path, const std::string& bytes) {
    StagedFile file(path);
    std::string error = file.Write(bytes);
    if (error.empty()) error = file.Flush();
    if (error.empty()) error = file.Commit();
    return error;
}
