// libFuzzer target: any bytes as an input file through the tool's whole per-file routine:
// the header checks, the decoders, a segmentation of what decodes, every output format and
// a label map, written and put in place as a run writes them. The pixel limit keeps the
// segmentations small, so the run stays fast; larger headers take the refusal path.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "ImageFiles.h"
#include "RunRequest.h"
#include "SegmentRun.h"

namespace {

// A folder of its own in memory-backed storage where there is one: the routine flushes
// every file it writes.
std::string g_scratch;

void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
}

std::string ScratchFolder() {
    for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string pattern = std::string(base) + "/orlimo-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) continue;
        g_scratch = pattern;
        std::atexit(RemoveScratch);
        return pattern;
    }
    return {};
}

bool WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = InitImageFiles().empty();
    static const std::string folder = ScratchFolder();
    if (!started || folder.empty()) std::abort();
    const std::string input = folder + "/input";
    if (!WriteWhole(input, data, size)) std::abort();

    // The last byte picks the method and the output formats, so that every one is reached
    // from any seed by one mutation.
    static const char* const kImageFormats[] = {"png", "jpg", "tif", "bmp", "ppm"};
    const unsigned choice = size > 0 ? data[size - 1] : 0;
    RunRequest options;
    options.method = static_cast<SegmentationMethod>(choice % 3);
    options.maxPixels = 64 * 64;
    options.labels = folder + ((choice / 3) % 2 ? "/labels.tif" : "/labels.png");
    const std::string output = folder + "/out." + kImageFormats[(choice / 6) % 5];
    if (IsPyramidMethod(options.method) && (choice / 30) % 2)
        options.levelsDir = folder + "/levels";
    const InputOutcome outcome = ProcessInput(options, input, output);
    // A run either writes everything asked for or reports why not.
    struct stat info;
    if (outcome.status == kExitDone &&
        (stat(output.c_str(), &info) != 0 || stat(options.labels.c_str(), &info) != 0))
        std::abort();
    if (outcome.status != kExitDone && outcome.error.empty()) std::abort();
    return 0;
}
