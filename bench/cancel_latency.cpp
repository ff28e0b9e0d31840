// How long a segmentation run takes to return after a cancel request, on a binary PPM: one
// run to completion per method (its stages as the progress report shows them), then runs
// cancelled at evenly spaced moments of it, each timed from the request to the return, and
// runs cancelled at evenly spaced moments of the pyramid's base and first level, the longest
// stretch without a progress report. Not a test: it prints figures.
//
//   cancel_latency PHOTO.ppm [CANCELS_PER_METHOD] [--level0 CANCELS] [--only METHOD]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "OwnedSegmentation.h"
#include "StandardParams.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool ReadPpm(const char* path, std::vector<uint8_t>* rgb, int* width, int* height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> *width >> *height >> maxValue;
    in.get();
    if (!in || magic != "P6" || maxValue != 255 || *width <= 0 || *height <= 0) return false;
    rgb->resize(static_cast<size_t>(*width) * *height * 3);
    in.read(reinterpret_cast<char*>(rgb->data()), static_cast<std::streamsize>(rgb->size()));
    return static_cast<bool>(in);
}

enum Method { kWatershed, kPyramid, kWatershedPyramid };
const char* const kNames[] = {"watershed", "pyramid", "watershed+pyramid"};

// One run with its results released; returns the engine's status.
int Run(Method method, const SegImage& image, RunControl* control) {
    SegImage view = image;
    const WatershedParams wp = StandardWatershedParams();
    const PyramidParams pp = StandardPyramidParams(20);
    WatershedResult basins{};
    LevelOutputs outputs{};
    Pyramid pyramid{};
    int status = -1;
    switch (method) {
        case kWatershed: status = OwnedWatershedSegmentation(&view, &wp, &basins, control); break;
        case kPyramid:
            status = OwnedPyramidSegmentation(&view, &pp, &outputs, &pyramid, control);
            break;
        case kWatershedPyramid:
            status = OwnedWatershedPyramidSegmentation(&view, &wp, &pp, &basins, &outputs, &pyramid,
                                                       control);
            break;
    }
    if (status == 0) {
        ReleaseOwnedWatershed(&basins);
        if (method != kWatershed) ReleaseOwnedPyramid(&pyramid, &outputs);
    }
    return status;
}

// Cancels requested at `count` evenly spaced moments of [from, to) seconds after a run's
// start, each timed from the request to the return; prints each and the mean and worst.
void CancelSeries(Method method, const SegImage& image, double from, double to, int count) {
    double worst = 0.0, sum = 0.0;
    int cancelled = 0;
    for (int i = 1; i <= count; ++i) {
        RunControl control;
        int status = 1;
        const double at = from + (to - from) * i / (count + 1);
        std::thread run([&] { status = Run(method, image, &control); });
        std::this_thread::sleep_for(std::chrono::duration<double>(at));
        const int32_t stage = control.stage.load();
        const int32_t level = control.level.load();
        const Clock::time_point asked = Clock::now();
        control.cancelRequested = true;
        run.join();
        const double latency = Seconds(Clock::now() - asked);
        if (status == kRunCancelled) {
            ++cancelled;
            worst = std::max(worst, latency);
            sum += latency;
        }
        std::printf("  cancel at %6.3f s: status %d after %.3f s (asked in stage %d, level %d)\n",
                    at, status, latency, stage, level);
    }
    if (cancelled > 0)
        std::printf("  %d cancelled: latency mean %.3f s, worst %.3f s\n", cancelled,
                    sum / cancelled, worst);
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    int cancels = 8;
    int level0Cancels = 0;
    const char* only = nullptr;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--level0" && a + 1 < argc) {
            level0Cancels = std::atoi(argv[++a]);
        } else if (arg == "--only" && a + 1 < argc) {
            only = argv[++a];
        } else if (path == nullptr) {
            path = argv[a];
        } else {
            cancels = std::atoi(argv[a]);
        }
    }
    if (path == nullptr) {
        std::fprintf(stderr,
                     "usage: cancel_latency PHOTO.ppm [CANCELS_PER_METHOD] [--level0 CANCELS] "
                     "[--only watershed|pyramid|watershed+pyramid]\n");
        return 2;
    }
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!ReadPpm(path, &rgb, &width, &height)) {
        std::fprintf(stderr, "cancel_latency: cannot read %s\n", path);
        return 2;
    }
    const SegImage image{rgb.data(), 3, width, height, width * height};
    std::printf("%s: %d x %d\n", path, width, height);
    for (Method method : {kWatershed, kPyramid, kWatershedPyramid}) {
        if (only != nullptr && std::string(only) != kNames[method]) continue;
        // The whole run, with the longest time between two progress reports, and when the
        // pyramid's base and its level 1 begin.
        RunControl control;
        const Clock::time_point start = Clock::now();
        std::atomic<bool> done{false};
        int status = -1;
        std::thread worker([&] {
            status = Run(method, image, &control);
            done = true;
        });
        int32_t lastStage = -1, lastLevel = -1;
        Clock::time_point lastChange = start;
        double longestQuiet = 0.0, baseAt = -1.0, level1At = -1.0;
        int reports = 0;
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const int32_t stage = control.stage.load();
            const int32_t level = control.level.load();
            if (stage != lastStage || level != lastLevel) {
                const Clock::time_point now = Clock::now();
                longestQuiet = std::max(longestQuiet, Seconds(now - lastChange));
                lastChange = now;
                lastStage = stage;
                lastLevel = level;
                ++reports;
                if (stage == static_cast<int32_t>(RunStage::PyramidBase) && baseAt < 0)
                    baseAt = Seconds(now - start);
                if (stage == static_cast<int32_t>(RunStage::PyramidLevel) && level >= 1 &&
                    level1At < 0)
                    level1At = Seconds(now - start);
            }
        }
        worker.join();
        const double total = Seconds(Clock::now() - start);
        std::printf("%-18s full run %.3f s (status %d), %d progress changes, longest gap %.3f s\n",
                    kNames[method], total, status, reports, longestQuiet);
        if (cancels > 0) CancelSeries(method, image, 0.0, total, cancels);
        if (level0Cancels > 0 && baseAt >= 0 && level1At > baseAt) {
            std::printf("  base and level 0: %.3f to %.3f s\n", baseAt, level1At);
            CancelSeries(method, image, baseAt, level1At, level0Cancels);
        }
    }
    return 0;
}
