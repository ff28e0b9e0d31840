// The built orlimo-segment in a child process, as a user runs it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct ToolRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

struct ToolLimits {
    rlim_t addressSpace = 0;  // bytes of virtual memory, when not 0
    rlim_t fileSize = 0;      // bytes a file may grow to, when not 0 (writes then fail)
};

// A child running the tool, its standard streams in files of its own.
class ToolProcess {
public:
    // The environment gets extraEnvironment ("NAME=value") on top of this process's.
    explicit ToolProcess(const std::vector<std::string>& args, const ToolLimits& limits = {},
                         const std::vector<std::string>& extraEnvironment = {});
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits for the end; status -1 when the child could not be started or waited for.
    ToolRun Wait();

private:
    std::string streams_;
    pid_t pid_ = -1;
};

ToolRun RunTool(const std::vector<std::string>& args, rlim_t addressSpace = 0,
                const std::vector<std::string>& extraEnvironment = {});

std::string FileText(const std::string& path);
std::vector<std::string> Lines(const std::string& text);
