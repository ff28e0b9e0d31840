// Names of the hidden files that stand beside an output while it is written or locked, and
// the removal of those that a killed process left behind.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Longest file name the folder takes (NAME_MAX when it does not say).
size_t NameLimit(const std::string& folder);

// "." + name + suffix; when that would pass limit, name is cut and a hash of the whole name
// added, so that any name that fits has companions that fit too.
std::string HiddenName(const std::string& name, const std::string& suffix, size_t limit);

// The mkstemp/mkdtemp pattern of a temporary for name made by process pid:
// .NAME.orlimo-tmp-PID-XXXXXX
std::string TemporaryPattern(const std::string& name, pid_t pid, size_t limit);

// .NAME.orlimo-lock
std::string LockName(const std::string& name, size_t limit);

// The process whose temporary this file name is, or 0 when the name is not one of ours.
pid_t TemporaryOwner(const std::string& name);

// Removes from folder the temporaries whose process no longer exists: what a killed run
// left. Files and folders of live processes, and every other name, are left alone.
void RemoveStaleTemporaries(const std::string& folder);
