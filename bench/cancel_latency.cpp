// How long a segmentation run takes to return after a cancel request, on a binary PPM: one
// run to completion per method (its stages as the progress report shows them), then runs
// cancelled at evenly spaced moments of it, each timed from the request to the return. Not a
// test: it prints figures.
//
//   cancel_latency PHOTO.ppm [CANCELS_PER_METHOD]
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cancel_latency PHOTO.ppm [CANCELS_PER_METHOD]\n");
        return 2;
    }
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!ReadPpm(argv[1], &rgb, &width, &height)) {
        std::fprintf(stderr, "cancel_latency: cannot read %s\n", argv[1]);
        return 2;
    }
    const int cancels = argc > 2 ? std::atoi(argv[2]) : 8;
    const SegImage image{rgb.data(), 3, width, height, width * height};
    std::printf("%s: %d x %d\n", argv[1], width, height);
    for (Method method : {kWatershed, kPyramid, kWatershedPyramid}) {
        // The whole run, with the longest time between two progress reports.
        RunControl control;
        const Clock::time_point start = Clock::now();
        int status = -1;
        std::thread worker([&] { status = Run(method, image, &control); });
        int32_t lastStage = -1, lastLevel = -1;
        Clock::time_point lastChange = start;
        double longestQuiet = 0.0;
        int reports = 0;
        while (status == -1) {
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
            }
        }
        worker.join();
        const double total = Seconds(Clock::now() - start);
        std::printf("%-18s full run %.3f s (status %d), %d progress changes, longest gap %.3f s\n",
                    kNames[method], total, status, reports, longestQuiet);

        double worst = 0.0, sum = 0.0;
        int cancelled = 0;
        for (int i = 1; i <= cancels; ++i) {
            RunControl cancelControl;
            int cancelStatus = 1;
            std::thread run([&] { cancelStatus = Run(method, image, &cancelControl); });
            std::this_thread::sleep_for(std::chrono::duration<double>(total * i / (cancels + 1)));
            const Clock::time_point asked = Clock::now();
            cancelControl.cancelRequested = true;
            run.join();
            const double latency = Seconds(Clock::now() - asked);
            if (cancelStatus == kRunCancelled) {
                ++cancelled;
                worst = std::max(worst, latency);
                sum += latency;
            }
            std::printf("  cancel at %5.1f%%: status %d after %.3f s (stage %d, level %d)\n",
                        100.0 * i / (cancels + 1), cancelStatus, latency,
                        cancelControl.stage.load(), cancelControl.level.load());
        }
        if (cancelled > 0)
            std::printf("  %d cancelled: latency mean %.3f s, worst %.3f s\n", cancelled,
                        sum / cancelled, worst);
    }
    return 0;
}
