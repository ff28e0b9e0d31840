// orlimo-segment: the window's three segmentations from the command line, one process, no
// display. Each input is segmented and written on its own; a bad one does not stop the rest.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "BatchHeapPolicy.h"
#include "CliOptions.h"
#include "ImageFiles.h"
#include "JsonReport.h"
#include "OrlimoVersion.h"
#include "Preflight.h"
#include "PrintableText.h"
#include "RunControl.h"
#include "RunHeap.h"
#include "SegmentRun.h"
#include "TemporaryRegistry.h"

namespace {

constexpr const char* kProgram = "orlimo-segment";

// Every message is one line: names and library texts are escaped.
void PrintError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, PrintableText(message).c_str());
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, PrintableText(message).c_str(),
                 kProgram);
    return kExitUsage;
}

// A closed descriptor 0, 1 or 2 would be handed to the next file opened, and our lines
// would be written into an image. Returns false when standard output was closed.
bool FillStandardDescriptors() {
    bool outputOpen = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) outputOpen = false;
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return outputOpen;
}

// Standard output failed (full disk, closed pipe): the records are lost, which is an error.
bool StandardOutputFailed() { return std::fflush(stdout) != 0 || std::ferror(stdout) != 0; }

int StandardOutputError() {
    PrintError(std::string("cannot write to the standard output: ") + std::strerror(errno));
    return kExitUsage;
}

// The engine's cancel request, made when a signal asks the program to stop, and the signal.
RunControl g_stop;
std::atomic<int> g_stopSignal{0};
// How long the signal's thread lets the main thread stop on its own before it removes the
// temporaries itself: the engine returns within half a second of a cancel, but a run may be
// waiting on another's lock or writing a large file.
constexpr auto kStopGrace = std::chrono::seconds(1);

// Removes the run's temporaries and ends the process as the signal would have, for the
// shell to see.
[[noreturn]] void EndBySignal(int sig) {
    RemoveRegisteredTemporaries();
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// SIGINT, SIGTERM and SIGHUP are taken by a thread that waits for them, so that removing
// the run's temporaries is ordinary code rather than a signal handler. They are blocked
// before any other thread starts (the image library starts its own), so that every thread
// inherits them blocked. Signals ignored at start (a background job's) stay ignored. A
// signal first cancels the engine's run, so that the main thread stops with its memory freed
// and nothing written.
void RemoveTemporariesOnSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&set, sig);
    }
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    try {
        std::thread([set] {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) return;
            g_stopSignal = sig;
            g_stop.cancelRequested = true;
            std::this_thread::sleep_for(kStopGrace);
            EndBySignal(sig);
        }).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // no thread: the signals act at once
    }
}

}  // namespace

int main(int argc, char** argv) {
    SetBatchHeapPolicy();
    RemoveTemporariesOnSignals();
    // A reader that went away is a write error to report, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    const bool outputOpen = FillStandardDescriptors();
    const CliParse parse = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (parse.action) {
        case CliAction::Help:
            std::fputs(UsageText().c_str(), stdout);
            return StandardOutputFailed() ? StandardOutputError() : kExitDone;
        case CliAction::Version:
            std::printf("%s (Orlimo %s)\n", kProgram, ORLIMO_VERSION);
            return StandardOutputFailed() ? StandardOutputError() : kExitDone;
        case CliAction::UsageError: return UsageError(parse.error);
        case CliAction::Run: break;
    }
    const CliOptions& options = parse.options;
    if (options.json && !outputOpen) {
        errno = EBADF;
        return StandardOutputError();
    }

    const std::string started = InitImageFiles();
    if (!started.empty()) {
        PrintError(started);
        return kExitUsage;
    }

    std::vector<std::string> outputs;
    const std::string problem = CheckOutputsBeforeRun(options, &outputs);
    if (!problem.empty()) {
        PrintError(problem);
        return kExitUsage;
    }

    const size_t count = options.inputs.size();
    const bool progress = count > 1 && !options.quiet && isatty(STDERR_FILENO);
    int status = kExitDone;
    // Once standard output fails, records are lost but files are not: the remaining inputs
    // are still written, and the failure is reported once at the end.
    int recordsLost = 0;
    BatchRunHost host;
    RunSettings settings;
    settings.consoleLines = !options.json && !options.quiet;
    settings.host = &host;
    settings.control = &g_stop;
    for (size_t i = 0; i < count; ++i) {
        if (g_stop.cancelRequested) break;
        const std::string& input = options.inputs[i];
        if (progress)
            std::fprintf(stderr, "[%zu/%zu] %s\n", i + 1, count, PrintableText(input).c_str());
        InputOutcome outcome;
        try {
            outcome = ProcessInput(options, input, outputs[i], settings);
        } catch (const std::bad_alloc&) {
            outcome.status = kExitSegmentationFailed;
            outcome.error = "not enough memory";
        }
        if (outcome.cancelled) break;
        if (outcome.status != kExitDone) PrintError(input + ": " + outcome.error);
        if (options.json && recordsLost == 0) {
            const std::string record = outcome.status != kExitDone
                                           ? FormatFailure(input, outcome.error)
                                           : FormatReport(outcome.report);
            errno = 0;
            std::printf("%s\n", record.c_str());
            if (StandardOutputFailed()) recordsLost = errno != 0 ? errno : EIO;
        }
        if (!options.json) std::fflush(stdout);
        status = std::max(status, outcome.status);
    }
    if (g_stop.cancelRequested) EndBySignal(g_stopSignal);
    if (recordsLost != 0) {
        errno = recordsLost;
        return std::max(status, StandardOutputError());
    }
    return status;
}
