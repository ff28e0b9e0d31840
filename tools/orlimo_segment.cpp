// orlimo-segment: the window's three segmentations from the command line, one process, no
// display. Each input is segmented and written on its own; a bad one does not stop the rest.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <wx/init.h>

#include "CliOptions.h"
#include "ImageFiles.h"
#include "JsonReport.h"
#include "OutputPaths.h"
#include "SegmentRun.h"

namespace {

constexpr const char* kProgram = "orlimo-segment";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, message.c_str(), kProgram);
    return kExitUsage;
}

// Checks that need the image handlers or the file system, before any input is segmented.
std::string PrepareOutputs(const CliOptions& options, std::vector<std::string>* outputs) {
    std::error_code error;
    const bool existingFolder =
        !options.output.empty() && std::filesystem::is_directory(options.output, error);
    const bool folder = OutputIsFolder(options, existingFolder);
    if (!options.output.empty() && !folder) {
        const std::string extension = LowerExtension(options.output);
        if (!CanWriteExtension(extension))
            return "--output " + options.output + ": no image format has the extension '" +
                   extension + "'";
    }
    if (folder && !existingFolder) {
        std::filesystem::create_directories(options.output, error);
        if (error) return "cannot create the folder " + options.output + ": " + error.message();
    }
    for (const std::string& input : options.inputs)
        outputs->push_back(OutputPathFor(options, input, folder));
    if (auto shared = FindSharedOutput(*outputs)) {
        return options.inputs[shared->first] + " and " + options.inputs[shared->second] +
               " would both be written to " + (*outputs)[shared->second];
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const CliParse parse = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (parse.action) {
        case CliAction::Help:
            std::fputs(UsageText().c_str(), stdout);
            return kExitDone;
        case CliAction::Version:
            std::printf("%s (Orlimo %s)\n", kProgram, ORLIMO_VERSION);
            return kExitDone;
        case CliAction::UsageError:
            return UsageError(parse.error);
        case CliAction::Run:
            break;
    }
    const CliOptions& options = parse.options;

    // A console initialisation: the toolkit's base only, so no display is needed.
    wxInitializer toolkit;
    if (!toolkit.IsOk()) {
        std::fprintf(stderr, "%s: the wxWidgets library could not be initialised\n", kProgram);
        return kExitUsage;
    }
    InitImageHandlers();

    std::vector<std::string> outputs;
    const std::string problem = PrepareOutputs(options, &outputs);
    if (!problem.empty()) return UsageError(problem);

    const size_t count = options.inputs.size();
    const bool progress = count > 1 && !options.quiet && isatty(STDERR_FILENO);
    int status = kExitDone;
    for (size_t i = 0; i < count; ++i) {
        const std::string& input = options.inputs[i];
        if (progress) std::fprintf(stderr, "[%zu/%zu] %s\n", i + 1, count, input.c_str());
        InputOutcome outcome;
        try {
            outcome = ProcessInput(options, input, outputs[i]);
        } catch (const std::bad_alloc&) {
            outcome.status = kExitSegmentationFailed;
            outcome.error = "not enough memory";
        }
        if (outcome.status != kExitDone) {
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, input.c_str(), outcome.error.c_str());
            if (options.json) std::printf("%s\n", FormatFailure(input, outcome.error).c_str());
        } else if (options.json) {
            std::printf("%s\n", FormatReport(outcome.report).c_str());
        }
        std::fflush(stdout);
        status = std::max(status, outcome.status);
    }
    return status;
}
