#include "SegmentFile.h"

#include <mutex>
#include <new>
#include <stdexcept>

#include "CliOptions.h"
#include "ImageFiles.h"
#include "JsonReport.h"
#include "OutputPaths.h"
#include "Preflight.h"
#include "SegmentRun.h"

namespace {

// The routine goes through the engine's entry points, whose retained result is one per
// process: runs in one process take turns.
std::mutex g_fileRunMutex;
// Why the image decoders could not be started; empty once they are.
std::string g_fileSupportError = "the image decoders were not started";

}  // namespace

void InitFileSupport() { g_fileSupportError = InitImageFiles(); }

py::tuple SegmentFileRecord(const std::vector<std::string>& args) {
    const CliParse parse = ParseArguments(args);
    if (parse.action != CliAction::Run) throw py::value_error(parse.error);
    CliOptions options = parse.options;
    if (options.inputs.size() != 1) throw py::value_error("segment_file takes one file");
    if (!g_fileSupportError.empty()) throw std::runtime_error(g_fileSupportError);
    // The engine's console lines would land in the caller's standard output.
    options.quiet = true;
    const std::string& input = options.inputs[0];

    InputOutcome outcome;
    {
        py::gil_scoped_release released;
        // The tool's checks before any segmentation: names, folders, encoders, collisions.
        std::vector<std::string> outputs;
        const std::string problem = CheckOutputsBeforeRun(options, &outputs);
        if (!problem.empty()) {
            outcome.status = kExitUsage;
            outcome.error = problem;
        } else {
            std::lock_guard<std::mutex> lock(g_fileRunMutex);
            try {
                outcome = ProcessInput(options, input, outputs[0]);
            } catch (const std::bad_alloc&) {
                outcome.status = kExitSegmentationFailed;
                outcome.error = "not enough memory";
            }
        }
    }
    const std::string record = outcome.status == kExitDone
                                   ? FormatReport(outcome.report)
                                   : FormatFailure(input, outcome.error);
    return py::make_tuple(outcome.status, py::bytes(outcome.error), py::bytes(record));
}

std::vector<std::string> BatchOutputPaths(const std::string& method,
                                          const std::vector<std::string>& inputs,
                                          const std::string& folder, int threshold) {
    std::vector<std::string> args{"-t", std::to_string(threshold), "-o", folder, "--", method};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const CliParse parse = ParseArguments(args);
    if (parse.action != CliAction::Run) throw py::value_error(parse.error);
    std::vector<std::string> outputs;
    for (const std::string& input : inputs)
        outputs.push_back(OutputPathFor(parse.options, input, true));
    if (auto shared = FindSharedOutput(outputs))
        throw py::value_error(inputs[shared->first] + " and " + inputs[shared->second] +
                              " would both be written to " + outputs[shared->second]);
    return outputs;
}
