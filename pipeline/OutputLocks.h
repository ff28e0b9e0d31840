// Exclusive locks on the files of one output set, so that runs writing the same files put
// their sets in place one after the other, never interleaved.
#pragma once

#include <string>
#include <vector>

// Locks .NAME.orlimo-lock beside each target while alive, and removes those files when it
// lets go. Waits for other processes that hold them.
class OutputLocks {
public:
    OutputLocks() = default;
    ~OutputLocks();
    OutputLocks(const OutputLocks&) = delete;
    OutputLocks& operator=(const OutputLocks&) = delete;

    // Takes every lock, in one order for all processes (no two runs wait for each other).
    // Returns an error message naming the target, empty on success.
    std::string Acquire(const std::vector<std::string>& targets);

private:
    struct Held {
        std::string path;
        int fd;
    };
    std::vector<Held> held_;
};
