// The temporaries this process has made and not yet put in place, so that a run stopped by
// a signal can remove them before it ends. Nothing here handles signals: a program that
// wants this waits for its signals in a thread of its own and calls
// RemoveRegisteredTemporaries from there. Without such a thread the registry only keeps a
// list.
#pragma once

#include <string>

// Files are unlinked, folders removed with what they hold. Registering and unregistering
// are done while a TemporariesHeld is alive, together with the file operation they record.
// Returns false when there was no memory to keep the path.
bool RegisterTemporary(const std::string& path, bool folder);
void UnregisterTemporary(const std::string& path);

// While one is alive (in any thread), RemoveRegisteredTemporaries waits: temporaries are
// made, renamed and removed under it, and an output set is put in place as a whole.
class TemporariesHeld {
public:
    TemporariesHeld();
    ~TemporariesHeld();
    TemporariesHeld(const TemporariesHeld&) = delete;
    TemporariesHeld& operator=(const TemporariesHeld&) = delete;
};

// Removes every registered temporary, files first. The registry stays held afterwards, so
// that nothing new is made while the process ends.
void RemoveRegisteredTemporaries();
