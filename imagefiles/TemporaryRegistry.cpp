// One recursive mutex: a commit holds it across the renames of a whole output set, and each
// rename takes it again.
#include "TemporaryRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <new>
#include <vector>

namespace {

struct Registry {
    std::recursive_mutex mutex;
    std::vector<std::pair<std::string, bool>> entries;  // path, folder
};

// Never destroyed: the thread that removes temporaries may run while the process exits.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

bool RegisterTemporary(const std::string& path, bool folder) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    try {
        registry.entries.emplace_back(path, folder);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void UnregisterTemporary(const std::string& path) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    auto& entries = registry.entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const auto& entry) { return entry.first == path; }),
                  entries.end());
}

TemporariesHeld::TemporariesHeld() { TheRegistry().mutex.lock(); }

TemporariesHeld::~TemporariesHeld() { TheRegistry().mutex.unlock(); }

void RemoveRegisteredTemporaries() {
    Registry& registry = TheRegistry();
    registry.mutex.lock();  // kept: the process is ending
    for (const auto& [path, folder] : registry.entries)
        if (!folder) unlink(path.c_str());
    for (const auto& [path, folder] : registry.entries) {
        std::error_code ignored;
        if (folder) std::filesystem::remove_all(path, ignored);
    }
}
