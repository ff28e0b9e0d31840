// flock on a file beside each target. The holder removes the file before it lets go, so a
// waiter may wake up holding a file that no longer has a name: it then checks that the name
// still leads to the file it locked, and otherwise starts again with the new one.
#include "OutputLocks.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "StagedNames.h"
#include "TemporaryRegistry.h"

namespace fs = std::filesystem;

namespace {

// The lock file of target, by its folder's real path: every spelling of one target gives
// the same text, which orders the locks alike in every process.
bool LockPathFor(const std::string& target, std::string* lock) {
    fs::path path = fs::path(target).lexically_normal();
    if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
    std::string folder = path.parent_path().string();
    if (folder.empty()) folder = ".";
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) return false;
    const std::string resolved = real;
    free(real);
    *lock = (resolved == "/" ? "" : resolved) + "/" +
            LockName(path.filename().string(), NameLimit(resolved));
    return true;
}

// Whether fd is still the file that path names.
bool StillNamed(int fd, const std::string& path) {
    struct stat opened, named;
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Returns the locked descriptor, registered for removal on a signal, or -1 with errno set.
// The file is made and registered while the registry is held: a run stopped by a signal
// makes no lock file that it would leave behind.
int LockFile(const std::string& path) {
    for (;;) {
        int fd;
        {
            TemporariesHeld temporaries;
            // Read-only is enough for flock, and lets runs of other users share the file.
            fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0) return -1;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, path)) {
                RegisterTemporary(path, false);
                return fd;
            }
        }
        // Held by another run, which removes the file before it lets go: then the name
        // leads to no file or to a newer one, and we start again.
        int locked;
        do locked = flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
        {
            TemporariesHeld temporaries;
            if (StillNamed(fd, path)) {
                RegisterTemporary(path, false);
                return fd;
            }
        }
        close(fd);
    }
}

}  // namespace

std::string OutputLocks::Acquire(const std::vector<std::string>& targets) {
    std::vector<std::pair<std::string, std::string>> locks;  // lock path, target
    for (const std::string& target : targets) {
        std::string lock;
        if (!LockPathFor(target, &lock))
            return "cannot lock " + target + ": " + std::strerror(errno);
        locks.emplace_back(lock, target);
    }
    std::sort(locks.begin(), locks.end());
    locks.erase(std::unique(locks.begin(), locks.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                locks.end());
    held_.reserve(locks.size());
    for (const auto& [path, target] : locks) {
        const int fd = LockFile(path);
        if (fd < 0) return "cannot lock " + target + ": " + std::strerror(errno);
        held_.push_back({path, fd});
    }
    return {};
}

OutputLocks::~OutputLocks() {
    // Removed while still locked, so that no one locks a file about to lose its name.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        {
            TemporariesHeld temporaries;
            unlink(it->path.c_str());
            UnregisterTemporary(it->path);
        }
        close(it->fd);
    }
}
