// The engine calls of the window's three commands, timed the same way, followed by the
// writes; the engine's retained results are released before the run and after it.
#include "SegmentRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "ConsoleLines.h"
#include "ImageFiles.h"
#include "LabelMaps.h"
#include "LevelImages.h"
#include "MemoryEstimate.h"
#include "OutputLocks.h"
#include "OutputPaths.h"
#include "RegionTable.h"
#include "Segmentation.h"
#include "StagedFile.h"
#include "StandardParams.h"

namespace {

// FreeSegmentation before each run and after it, on every path out.
struct RetainedResultsGuard {
    RetainedResultsGuard() { FreeSegmentation(); }
    // As a destructor this also runs when std::bad_alloc leaves SegmentAndWrite, so the engine's
    // results are released before ProcessInput's handler builds its message.
    ~RetainedResultsGuard() { FreeSegmentation(); }
    // A copy would call FreeSegmentation when it died, while the run that owns the original could
    // still be reading the engine's images and labels.
    RetainedResultsGuard(const RetainedResultsGuard&) = delete;
    RetainedResultsGuard& operator=(const RetainedResultsGuard&) = delete;
};

// Parameters and results of one engine call. The struct frees nothing: SegmentAndWrite reads
// images and labels through its raw pointers, and must do so while its RetainedResultsGuard is
// alive.
struct EngineRecords {
    SegImage image{};
    WatershedParams watershedParams = StandardWatershedParams();
    PyramidParams pyramidParams{};
    WatershedResult watershed{};
    LevelOutputs outputs{};
    Pyramid pyramid{};
};

// Returns the engine's status; seconds covers the engine call alone.
int CallEngine(SegmentationMethod method, EngineRecords* r, bool silence, double* seconds,
               RunControl* control) {
    // Without console lines the engine's own are dropped as well.
    std::optional<ScopedConsoleSink> dropped;
    // The sink lasts until this function returns, so it covers the engine call but not the lines
    // PrintConsoleLines writes later.
    if (silence) dropped.emplace(nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
    // A method value that matches no case leaves -1, which the caller handles as a failed run.
    int status = -1;
    switch (method) {
        case SegmentationMethod::Watershed:
            status = WatershedSegmentation(&r->image, &r->watershedParams, &r->watershed, control);
            break;
        case SegmentationMethod::Pyramid:
            status = PyramidSegmentation(&r->image, &r->pyramidParams, &r->outputs, &r->pyramid,
                                         control);
            break;
        case SegmentationMethod::WatershedPyramid:
            // This call fills the watershed record as well as the pyramid ones, so the report can
            // give basins and levels from the same run.
            status = WatershedPyramidSegmentation(&r->image, &r->watershedParams, &r->pyramidParams,
                                                  &r->watershed, &r->outputs, &r->pyramid, control);
            break;
    }
    const auto end = std::chrono::steady_clock::now();
    // The cast drops the fraction of a millisecond: 1234.9 ms is reported as 1.234 seconds.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
    *seconds = static_cast<double>(ms) / 1000.0;
    return status;
}

// Takes the outcome by value and returns the changed copy, so whatever the report had gathered
// before the failure still reaches the caller.
InputOutcome Fail(InputOutcome outcome, int status, std::string error) {
    outcome.status = status;
    outcome.error = std::move(error);
    return outcome;
}

// The window's lines after a successful run.
void PrintConsoleLines(SegmentationMethod method, const EngineRecords& r, double seconds) {
    // Zero for a watershed run, whose outputs stay empty. The Pyramid case indexes regionCounts[n
    // - 1] and so relies on a successful run having at least one level.
    const int n = r.outputs.levelCount;
    switch (method) {
        case SegmentationMethod::Watershed:
            std::printf("nbBasins : %d\n", r.watershed.basinCount);
            std::printf("%2.3f seconds\n", seconds);
            break;
        case SegmentationMethod::Pyramid:
            std::printf("nbBasins IR : %d\n", r.outputs.regionCounts[n - 1]);
            std::printf("pyramid height IR : %d\n", n);
            std::printf("%2.3f seconds\n", seconds);
            break;
        case SegmentationMethod::WatershedPyramid: break;
    }
}

// What a run writes: the image, its region count and, for a pyramid, the rendered level
// its labels come from (the last one shows the scale cut after SelectScale).
struct Selection {
    // Borrowed from the engine's results, so it must be encoded and read for the region table
    // before the guard releases them.
    uint8_t* image = nullptr;
    int64_t regions = 0;
    // Staying at -1 marks a plain watershed run; the label code tests this sign to choose between
    // basin labels and pyramid labels.
    int level = -1;  // pyramid runs
};

std::string SizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// What can be known from the image's size alone, before it is decoded or segmented.
InputOutcome CheckSize(const RunRequest& options, int64_t width, int64_t height,
                       InputOutcome outcome) {
    // The encoder is chosen by the output's extension, so report.output must be set before this
    // check. A refusal here is a usage error, while too little memory counts as a failed
    // segmentation.
    const std::string encoder = CheckEncoder(LowerExtension(outcome.report.output), width, height);
    if (!encoder.empty())
        return Fail(outcome, kExitUsage, "cannot write " + outcome.report.output + ": " + encoder);
    const std::string memory = CheckSegmentationMemory(options.method, "", width,
                                                       height);  // the line names the input
    if (!memory.empty()) return Fail(outcome, kExitSegmentationFailed, memory);
    return outcome;
}

// The outputs of one input, written beside their targets; they replace the earlier files
// only once every one of them has been written, all together, while no other run puts the
// same files in place.
struct StagedOutputs {
    std::unique_ptr<StagedFolder> levels;
    std::unique_ptr<StagedFile> image;
    std::unique_ptr<StagedFile> labels;
    std::unique_ptr<StagedFile> regions;

    // Flushes the files, then locks the targets, then replaces them. The order keeps the flushing
    // outside the locks and lets a flush error return before a target has been touched.
    std::string CommitAll() {
        std::vector<StagedOutput*> outputs;
        std::vector<std::string> targets;
        if (levels) {
            outputs.push_back(levels.get());
            targets.push_back(levels->Target());
        }
        // A pointer is null when that output was not asked for.
        for (StagedFile* file : {image.get(), labels.get(), regions.get()}) {
            if (file == nullptr) continue;
            std::string error = file->Flush();
            if (!error.empty()) return error;
            outputs.push_back(file);
            targets.push_back(file->Target());
        }
        // Destroyed after ReplaceAll has produced the return value, so the locks cover the whole
        // replacement.
        OutputLocks locks;
        const std::string error = locks.Acquire(targets);
        if (!error.empty()) return error;
        return ReplaceAll(outputs);
    }
};

// Runs the engine on a decoded picture and writes what the options ask for.
InputOutcome SegmentAndWrite(const RunRequest& options, bool console, RunControl* control,
                             RgbImage* picture, InputOutcome outcome) {
    RunReport& report = outcome.report;
    std::string failed;
    const int width = picture->width;
    const int height = picture->height;
    RetainedResultsGuard retained;
    EngineRecords r;
    StagedOutputs staged;
    // The engine gets a view of the decoded pixels, not ownership, so picture must outlive the
    // run. The 3 is the samples per pixel and the last field the pixel count: 640 x 480 gives
    // 307200.
    r.image = SegImage{picture->pixels.get(), 3, width, height, width * height};
    // Filled for a plain watershed too, though CallEngine hands it to the two pyramid methods
    // alone.
    r.pyramidParams = StandardPyramidParams(options.threshold);
    // The request's thread limit goes to the engine with the caller's control, or alone.
    RunControl limit;
    if (control == nullptr) control = &limit;
    control->threads = options.threads;
    const int status = CallEngine(options.method, &r, !console, &report.seconds, control);
    // Cancelling shares its exit status with a failed segmentation; the cancelled flag is what
    // tells the two apart.
    if (status == kRunCancelled) {
        outcome.cancelled = true;
        return Fail(outcome, kExitSegmentationFailed, "the segmentation was cancelled");
    }
    if (status == -1) {
        if (console) std::printf("Petit problème\n");
        return Fail(outcome, kExitSegmentationFailed,
                    "the segmentation failed: the engine could not allocate its buffers for " +
                        SizeText(width, height));
    }
    if (console) PrintConsoleLines(options.method, r, report.seconds);
    // Standard output may be buffered when it is not a terminal; flushing shows the lines before
    // the encoding and writing that follow.
    std::fflush(stdout);

    Selection selection;
    if (options.method == SegmentationMethod::Watershed) {
        report.basins = r.watershed.basinCount;
        selection.image = r.watershed.image;
        selection.regions = r.watershed.basinCount;
    } else {
        const int n = r.outputs.levelCount;
        if (options.method == SegmentationMethod::WatershedPyramid)
            report.basins = r.watershed.basinCount;
        report.levels = n;
        // Copied out because the report is returned to the caller, after r and the engine's
        // results are gone.
        report.regionCounts.assign(r.outputs.regionCounts, r.outputs.regionCounts + n);
        report.maxDeviation = r.pyramid.maxDeviation;
        report.levelLimitReached = LevelLimitReached(r.outputs);
        std::optional<int> level = options.level;
        if (level && *level < 0) {
            // With n = 5, -1 becomes level 4 and -5 becomes level 0, while -6 is refused. This can
            // be checked only now, since the engine decides n.
            if (*level < -n) {
                outcome.levelPastTop = true;
                return Fail(outcome, kExitUsage,
                            "level " + std::to_string(*level) + " counts below level 0 of the " +
                                std::to_string(n) + " rendered levels");
            }
            level = *level + n;
        }
        // With n = 5 the highest level accepted is 4. A negative level converted above lies in
        // 0..n - 1 and passes.
        if (level && *level >= n) {
            outcome.levelPastTop = true;
            return Fail(outcome, kExitUsage,
                        "level " + std::to_string(*level) + " is past the last rendered level, " +
                            std::to_string(n - 1));
        }
        // Level images first: a scale cut overwrites the last one.
        if (!options.levelsDir.empty()) {
            staged.levels = std::make_unique<StagedFolder>(options.levelsDir);
            // Levels are rendered one at a time, into one image each.
            const auto render = [&r](int k) -> const uint8_t* {
                // Selecting comes first because it renders level k into the image whose pointer is
                // returned next.
                SelectLevel(k);
                return r.outputs.images[k];
            };
            failed = WriteLevelImages(*staged.levels, options.levelsDir, n, width, height, render,
                                      &report.levelImages);
            if (!failed.empty()) return Fail(outcome, kExitUsage, failed);
        }
        // A scale takes precedence: a level set beside it is range checked above but not used for
        // the image.
        if (options.scale) {
            report.scale = options.scale;
            // The count comes from the cut itself, as regionCounts[n - 1] belongs to the last
            // level and may differ.
            selection.regions = SelectScale(*options.scale);
            selection.image = r.outputs.images[n - 1];
            selection.level = n - 1;
        } else {
            // Without --level the window's final image, image N - 1, is written.
            const int k = level.value_or(n - 1);
            report.level = k;
            // Needed even after the level images were written, so that k is the level selected
            // last when its labels are read below.
            SelectLevel(k);
            selection.image = r.outputs.images[k];
            selection.regions = r.outputs.regionCounts[k];
            selection.level = k;
        }
    }
    report.regions = selection.regions;

    // The whole file is encoded in memory first, so an encoding error returns before the image's
    // staged file is created.
    std::string encoded;
    failed =
        EncodeRgbImage(LowerExtension(report.output), selection.image, width, height, &encoded);
    if (!failed.empty())
        return Fail(outcome, kExitUsage, "cannot write " + report.output + ": " + failed);
    staged.image = std::make_unique<StagedFile>(report.output);
    failed = staged.image->Write(encoded);
    if (!failed.empty()) return Fail(outcome, kExitUsage, failed);

    // The label map and the region table share one numbering, so a label in the map finds its row
    // in the table.
    if (!options.labels.empty() || !options.regions.empty()) {
        std::vector<uint32_t> labels;
        // Left empty for a plain watershed, which BuildRegionTable accepts as having no levels.
        std::vector<int32_t> levels;  // by region, for the region table
        uint32_t count = 0;
        const size_t pixels = static_cast<size_t>(width) * height;
        if (selection.level < 0) {
            labels = LabelsFromBasins(r.watershed.labels, pixels);
            count = static_cast<uint32_t>(r.watershed.basinCount);
        } else {
            labels.resize(pixels);
            // Labels start at 1 and index this array directly, so 12 regions need 13 entries;
            // entry 0 is unused.
            levels.resize(static_cast<size_t>(selection.regions) + 1, kNoLevel);
            const int regions =
                SelectedLabelLevels(selection.level, labels.data(), levels.data(), levels.size());
            if (regions < 0)
                return Fail(
                    outcome, kExitSegmentationFailed,
                    "not enough memory to number the regions of " + SizeText(width, height));
            count = static_cast<uint32_t>(regions);
        }
        if (!options.labels.empty()) {
            staged.labels = std::make_unique<StagedFile>(options.labels);
            failed = WriteLabelMapStaged(*staged.labels, labels, width, height, count);
            if (!failed.empty()) return Fail(outcome, kExitUsage, failed);
            report.labels = options.labels;
        }
        if (!options.regions.empty()) {
            std::vector<RegionRow> rows;
            // Mean colours come from the decoded picture and shown colours from the selected
            // image. False means that labels and count disagree, hence a segmentation failure and
            // not a usage error.
            if (!BuildRegionTable(labels.data(), count, picture->pixels.get(), selection.image,
                                  width, height, levels, &rows))
                return Fail(
                    outcome, kExitSegmentationFailed,
                    "the regions of " + SizeText(width, height) + " do not match their count");
            staged.regions = std::make_unique<StagedFile>(options.regions);
            // An error from creating the staged file is reported as it is, and the write is then
            // skipped.
            failed = staged.regions->Error();
            if (failed.empty()) failed = staged.regions->Write(RegionTableCsv(rows));
            if (!failed.empty()) return Fail(outcome, kExitUsage, failed);
        }
    }
    // The returns above skip this call, so a run that fails earlier does not replace the existing
    // outputs.
    failed = staged.CommitAll();
    if (!failed.empty()) return Fail(outcome, kExitUsage, failed);
    return outcome;
}

}  // namespace

// Checks the size from the header, decodes, checks again if needed, then segments. Failures
// handled here come back as a status and one line in the outcome.
InputOutcome ProcessInput(const RunRequest& options, const std::string& input,
                          const std::string& outputPath, const RunSettings& settings) {
    RunHost idle;
    // The idle host's calls do nothing, which spares a null test at each call.
    RunHost& host = settings.host != nullptr ? *settings.host : idle;
    // The host hears that the file is done with on every path out.
    struct FileDone {
        // Declared before file and picture, so it is destroyed after them: AfterFile runs once the
        // decoded pixels are released. BatchRunHost joins its fill thread there.
        RunHost& host;
        ~FileDone() { host.AfterFile(); }
    } done{host};
    InputOutcome outcome;
    // Stays valid when outcome is assigned from CheckSize below, since the assignment changes the
    // object in place.
    RunReport& report = outcome.report;
    report.input = input;
    report.method = SegmentationMethodName(options.method);
    report.threshold = options.threshold;
    report.output = outputPath;

    std::string failed;
    // The environment is consulted only when the request sets no limit; otherwise failed stays
    // empty.
    int64_t maxPixels = options.maxPixels ? *options.maxPixels : MaxPixelsFromEnvironment(&failed);
    if (!failed.empty()) return Fail(outcome, kExitUsage, failed);
    ImageInput file;
    failed = file.Open(input, maxPixels);
    if (!failed.empty()) return Fail(outcome, kExitUsage, failed);
    if (const auto& size = file.Dimensions()) {
        outcome = CheckSize(options, size->width, size->height, outcome);
        if (outcome.status != kExitDone) return outcome;
        // Must come before Decode: BatchRunHost may start a thread here that writes heap pages in
        // while the image is decoded.
        host.BeforeDecode(options.method,
                          static_cast<uint64_t>(size->width) * static_cast<uint64_t>(size->height));
    }
    RgbImage picture;
    failed = file.Decode(&picture);
    if (!failed.empty()) return Fail(outcome, kExitUsage, failed);
    report.width = picture.width;
    report.height = picture.height;
    // The header may not have told; the decoder always does.
    if (!file.Dimensions() || file.Dimensions()->width != picture.width ||
        file.Dimensions()->height != picture.height) {
        // The encoder and memory checks must hold for the size really decoded, which is the one
        // the engine gets.
        outcome = CheckSize(options, picture.width, picture.height, outcome);
        if (outcome.status != kExitDone) return outcome;
    }
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than a 32-bit int holds.
    host.BeforeRun(static_cast<uint64_t>(picture.width) * static_cast<uint64_t>(picture.height));
    try {
        // The outcome is passed by copy, so after a throw the one here still has the input, output
        // and size, without the results of the interrupted run.
        return SegmentAndWrite(options, settings.consoleLines, settings.control, &picture, outcome);
    } catch (const std::bad_alloc&) {
        return Fail(outcome, kExitSegmentationFailed,
                    "not enough memory for " + SizeText(report.width, report.height));
    }
}
