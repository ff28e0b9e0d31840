// The PID in a temporary's name is what makes a leftover recognisable as one: a name is
// removed only when it matches exactly and kill(pid, 0) says that no such process exists.
#include "StagedNames.h"

#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace {

const std::string kTemporaryTag = ".orlimo-tmp-";
constexpr size_t kRandomLength = 6;  // mkstemp's XXXXXX

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsAlphanumeric(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// FNV-1a, enough to tell apart two long names cut to the same beginning.
std::string HashText(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return hex;
}

}  // namespace

size_t NameLimit(const std::string& folder) {
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

std::string HiddenName(const std::string& name, const std::string& suffix, size_t limit) {
    if (1 + name.size() + suffix.size() <= limit) return "." + name + suffix;
    const std::string hash = "~" + HashText(name);
    const size_t room =
        limit > 1 + hash.size() + suffix.size() ? limit - 1 - hash.size() - suffix.size() : 0;
    return "." + name.substr(0, room) + hash + suffix;
}

std::string TemporaryPattern(const std::string& name, pid_t pid, size_t limit) {
    return HiddenName(name, kTemporaryTag + std::to_string(pid) + "-XXXXXX", limit);
}

std::string LockName(const std::string& name, size_t limit) {
    return HiddenName(name, ".orlimo-lock", limit);
}

pid_t TemporaryOwner(const std::string& name) {
    // From the end: six letters or digits, '-', the PID, the tag, and a name after a dot.
    if (name.size() < 1 + 1 + kTemporaryTag.size() + 1 + 1 + kRandomLength || name[0] != '.')
        return 0;
    size_t end = name.size() - kRandomLength;
    for (size_t i = end; i < name.size(); ++i)
        if (!IsAlphanumeric(name[i])) return 0;
    if (name[--end] != '-') return 0;
    size_t start = end;
    while (start > 0 && IsDigit(name[start - 1])) --start;
    const size_t digits = end - start;
    if (digits == 0 || digits > 10 || name[start] == '0') return 0;
    if (start < 1 + 1 + kTemporaryTag.size() ||
        name.compare(start - kTemporaryTag.size(), kTemporaryTag.size(), kTemporaryTag) != 0)
        return 0;
    const unsigned long long pid = std::stoull(name.substr(start, digits));
    return pid <= static_cast<unsigned long long>(INT_MAX) ? static_cast<pid_t>(pid) : 0;
}

void RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t owner = TemporaryOwner(name);
        if (owner == 0 || owner == self) continue;
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
        const std::string path = folder + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) continue;
        if (S_ISREG(info.st_mode)) {
            unlink(path.c_str());
        } else if (S_ISDIR(info.st_mode)) {
            std::error_code ignored;  // remove_all does not follow links inside
            std::filesystem::remove_all(path, ignored);
        }
    }
    closedir(dir);
}
