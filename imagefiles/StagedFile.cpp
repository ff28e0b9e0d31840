// mkstemp and mkdtemp beside the target, fsync, then rename (or an exchange of folders).
#include "StagedFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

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

mode_t NewFileMode(const std::string& target, mode_t full) {
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0) return existing.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return full & ~mask;
}

bool SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

}  // namespace

StagedFile::StagedFile(std::string target) : target_(std::move(target)) {
    std::string folder, name;
    Split(target_, &folder, &name);
    std::vector<char> pattern(folder.begin(), folder.end());
    const std::string tail = "/." + name + ".tmp-XXXXXX";
    pattern.insert(pattern.end(), tail.begin(), tail.end());
    pattern.push_back('\0');
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "cannot write " + target_ + ": " + SystemError();
        return;
    }
    temp_ = pattern.data();
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

std::string StagedFile::Write(const std::string& bytes) {
    if (!error_.empty()) return error_;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "cannot write " + target_ + ": " + SystemError();
        done += static_cast<size_t>(n);
    }
    return {};
}

std::string StagedFile::Flush() {
    if (!error_.empty()) return error_;
    if (fchmod(fd_, NewFileMode(target_, 0666)) != 0 || fsync(fd_) != 0)
        return "cannot write " + target_ + ": " + SystemError();
    return {};
}

std::string StagedFile::Commit() {
    if (!error_.empty()) return error_;
    if (rename(temp_.c_str(), target_.c_str()) != 0)
        return "cannot write " + target_ + ": " + SystemError();
    committed_ = true;
    std::string folder, name;
    Split(target_, &folder, &name);
    SyncFolder(folder);
    return {};
}

StagedFolder::StagedFolder(std::string target) : target_(std::move(target)) {
    std::string folder, name;
    Split(target_, &folder, &name);
    target_ = folder + "/" + name;
    std::vector<char> pattern(folder.begin(), folder.end());
    const std::string tail = "/." + name + ".tmp-XXXXXX";
    pattern.insert(pattern.end(), tail.begin(), tail.end());
    pattern.push_back('\0');
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot create a folder beside " + target_ + ": " + SystemError();
        return;
    }
    temp_ = pattern.data();
}

StagedFolder::~StagedFolder() {
    std::error_code ignored;
    if (!committed_ && !temp_.empty()) fs::remove_all(temp_, ignored);
}

std::string StagedFolder::Commit() {
    if (!error_.empty()) return error_;
    const std::string failed = "cannot replace the folder " + target_ + ": ";
    if (chmod(temp_.c_str(), NewFileMode(target_, 0777)) != 0) return failed + SystemError();
    std::string folder, name;
    Split(target_, &folder, &name);
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        if (errno != EEXIST && errno != ENOTEMPTY) return failed + SystemError();
        // The old folder and the new one trade places in one step; the old one, now under
        // the temporary name, is removed afterwards.
        if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0)
            return failed + SystemError();
    }
    committed_ = true;
    std::error_code ignored;
    fs::remove_all(temp_, ignored);
    SyncFolder(folder);
    return {};
}

std::string WriteFileAtomically(const std::string& path, const std::string& bytes) {
    StagedFile file(path);
    std::string error = file.Write(bytes);
    if (error.empty()) error = file.Flush();
    if (error.empty()) error = file.Commit();
    return error;
}
