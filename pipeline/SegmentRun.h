// One input through the engine, as the window's commands do it, and everything written
// from the result.
#pragma once

#include <cstdint>
#include <string>

#include "JsonReport.h"
#include "RunControl.h"
#include "RunRequest.h"

// Exit statuses, in increasing order of precedence when several inputs fail differently.
constexpr int kExitDone = 0;
constexpr int kExitSegmentationFailed = 1;
constexpr int kExitUsage = 2;  // bad usage, unreadable input, unwritable output

struct InputOutcome {
    int status = kExitDone;
    std::string error;          // one line, without the program name; empty when done
    bool levelPastTop = false;  // the level asked for was past the last one the run made
    bool cancelled = false;     // the engine saw the settings' cancel request; nothing written
    RunReport report;
};

// What the program hosting the runs does to its own process around each file (the tool
// readies its heap); the library changes nothing of the process. Each call may do nothing.
class RunHost {
public:
    virtual ~RunHost() = default;
    // The image's size is known from its header and the image is about to be decoded.
    virtual void BeforeDecode(SegmentationMethod, uint64_t /*pixels*/) {}
    // The image is decoded and the engine runs next.
    virtual void BeforeRun(uint64_t /*pixels*/) {}
    // The file is done with, whatever the outcome.
    virtual void AfterFile() {}
};

struct RunSettings {
    // The window's console lines on the standard output; without them the engine's own
    // lines are silenced too.
    bool consoleLines = false;
    RunHost* host = nullptr;  // none: nothing is done around the files
    // The engine's cancel request and progress, for a program that stops runs from another
    // thread; none: runs go to their end.
    RunControl* control = nullptr;
};

// Segments one input and writes the result image (to outputPath), the level images and the
// label map that the request asks for.
InputOutcome ProcessInput(const RunRequest& request, const std::string& input,
                          const std::string& outputPath, const RunSettings& settings = {});
