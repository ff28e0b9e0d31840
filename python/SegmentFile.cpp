/*
 * Turns the parameters of a Python call into a RunRequest, runs one file through ProcessInput and
 * hands back a failure kind, an error line and a JSON record. A bad parameter raises before any
 * work starts, while a failure found later comes back in the tuple. File support has to be
 * initialised first, because its stored error text blocks runs until then. Runs share one mutex
 * and read a flag that UseBatchHeap sets for the rest of the process. Output naming for a batch is
 * separate: it computes paths and starts no run.
 */
#include "SegmentFile.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <stdexcept>

#include "BatchHeapPolicy.h"
#include "ImageFiles.h"
#include "JsonReport.h"
#include "OutputPaths.h"
#include "Preflight.h"
#include "RunHeap.h"
#include "RunRequest.h"
#include "SegmentRun.h"

namespace {

// Passed to CheckRequest so that its messages use the Python parameter names. The values are
// positional, so their order must follow the fields of RequestNames.
constexpr RequestNames kParameterNames{"level", "scale", "levels_dir", "labels", "regions"};

// The routine goes through the engine's entry points, whose retained result is one per
// process: runs in one process take turns.
std::mutex g_fileRunMutex;
// Set once this process was given orlimo-segment's heap: its files then have the tool's
// host around them too.
std::atomic<bool> g_batchHeap{false};
// Why the image decoders could not be started; empty once they are.
std::string g_fileSupportError = "the image decoders were not started";

SegmentationMethod MethodNamed(const std::string& name) {
    SegmentationMethod method;
    if (ParseSegmentationMethod(name, &method)) return method;
    throw py::value_error("unknown method '" + name +
                          "' (use 'watershed', 'pyramid' or 'watershed-pyramid')");
}

void CheckThreshold(int threshold) {
    if (threshold < 0 || threshold > kMaxThreshold)
        throw py::value_error("threshold must be an integer from 0 to 255, not " +
                              std::to_string(threshold));
}

// Range checks come first, and CheckRequest then judges the filled request as a whole. An absent
// thread count becomes 0; since an explicit 0 is refused, 0 in the request can only mean "not
// given".
RunRequest RequestFor(const std::string& path, const std::string& method, int threshold,
                      std::optional<std::string> output, std::optional<std::string> labels,
                      std::optional<int> level, std::optional<float> scale,
                      std::optional<int64_t> maxPixels, std::optional<int> threads) {
    RunRequest request;
    request.method = MethodNamed(method);
    CheckThreshold(threshold);
    request.threshold = threshold;
    request.inputs = {path};
    request.output = output.value_or("");
    request.labels = labels.value_or("");
    request.level = level;  // a negative level counts from the top once the run knows it
    if (scale && !std::isfinite(*scale)) throw py::value_error("scale must be a finite number");
    request.scale = scale;
    if (maxPixels && (*maxPixels < 1 || *maxPixels > kMaxImagePixels))
        throw py::value_error("max_pixels must be a whole number of pixels from 1 to " +
                              std::to_string(kMaxImagePixels) + ", not " +
                              std::to_string(*maxPixels));
    request.maxPixels = maxPixels;
    if (threads && (*threads < 1 || *threads > kMostRunThreads))
        throw py::value_error("threads must be a whole number from 1 to " +
                              std::to_string(kMostRunThreads) + ", not " +
                              std::to_string(*threads));
    request.threads = threads.value_or(0);
    const std::string problem = CheckRequest(request, kParameterNames);
    if (!problem.empty()) throw py::value_error(problem);
    return request;
}

}  // namespace

// Replaces the initial "not started" text with the result of the start; any text left here makes
// SegmentFileRecord raise.
void InitFileSupport() { g_fileSupportError = InitImageFiles(); }

py::tuple SegmentFileRecord(const std::string& path, const std::string& method, int threshold,
                            std::optional<std::string> output, std::optional<std::string> labels,
                            std::optional<int> level, std::optional<float> scale,
                            std::optional<int64_t> maxPixels, std::optional<int> threads) {
    const RunRequest request =
        RequestFor(path, method, threshold, output, labels, level, scale, maxPixels, threads);
    if (!g_fileSupportError.empty()) throw std::runtime_error(g_fileSupportError);

    InputOutcome outcome;
    FileFailure failure = FileFailure::None;
    {
        // The wait for the run mutex happens without the GIL, so other Python threads keep
        // running. The mutex is released in the inner scope, before the GIL is taken back, so no
        // thread holds the mutex while waiting for the GIL.
        py::gil_scoped_release released;
        // The tool's checks before any segmentation: names, folders, encoders, collisions.
        std::vector<std::string> outputs;
        const std::string problem = CheckOutputsBeforeRun(request, &outputs);
        if (!problem.empty()) {
            outcome.status = kExitUsage;
            outcome.error = problem;
        } else {
            std::lock_guard<std::mutex> lock(g_fileRunMutex);
            try {
                // Declared outside the if because settings only points to it: it must live until
                // ProcessInput returns.
                BatchRunHost host;
                RunSettings settings;
                if (g_batchHeap) settings.host = &host;
                outcome = ProcessInput(request, path, outputs[0], settings);
            } catch (const std::bad_alloc&) {
                // The assignment to outcome never happened, so status and error are filled in
                // here; this status becomes OutOfMemory below.
                outcome.status = kExitSegmentationFailed;
                outcome.error = "not enough memory";
            }
        }
        // Tested before the status, so a level past the top keeps its own kind instead of becoming
        // Unusable. A refused output check, with kExitUsage, falls through to Unusable.
        if (outcome.levelPastTop)
            failure = FileFailure::LevelPastTop;
        else if (outcome.status == kExitSegmentationFailed)
            failure = FileFailure::OutOfMemory;
        else if (outcome.status != kExitDone)
            failure = FileFailure::Unusable;
    }
    const std::string record = outcome.status == kExitDone ? FormatReport(outcome.report)
                                                           : FormatFailure(path, outcome.error);
    // Built with the GIL held again, as Python objects require. Bytes are used because text
    // containing a file name need not be valid UTF-8.
    return py::make_tuple(static_cast<int>(failure), py::bytes(outcome.error), py::bytes(record));
}

void UseBatchHeap() {
    SetBatchWorkerHeapPolicy();
    // Set after the policy, so a run that sees the flag already has the heap.
    g_batchHeap = true;
}

std::vector<std::string> BatchOutputPaths(const std::string& method,
                                          const std::vector<std::string>& inputs,
                                          const std::string& folder, int threshold) {
    RunRequest request;
    request.method = MethodNamed(method);
    CheckThreshold(threshold);
    request.threshold = threshold;
    request.inputs = inputs;
    request.output = folder;
    std::vector<std::string> outputs;
    for (const std::string& input : inputs) outputs.push_back(OutputPathFor(request, input, true));
    // outputs runs parallel to inputs, so the returned indices fit both: a pair (0, 2) names
    // inputs 0 and 2 and the path of output 2.
    if (auto shared = FindSharedOutput(outputs))
        throw py::value_error(inputs[shared->first] + " and " + inputs[shared->second] +
                              " would both be written to " + outputs[shared->second]);
    return outputs;
}
