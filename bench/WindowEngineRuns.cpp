// The engine as the window's three segmentation commands call it (the window's heap policy,
// the canvas's EngineCalls on the engine thread that the window's runs share, the last run's
// results retained through the next run and replaced by its own once it is done, the window's
// parameters), run after run in one process on one
// binary PPM, without a display. Prints one line per run: the method and the seconds of the
// engine call, as the window's console line times it.
//
//   window_engine_runs watershed|pyramid|watershed-pyramid RUNS IMAGE.ppm [THRESHOLD]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <future>
#include <vector>

#include "EngineCalls.h"
#include "EngineThread.h"
#include "HeapPolicy.h"
#include "Segmentation.h"
#include "StandardParams.h"

namespace {

bool ReadPpm(const char* path, std::vector<uint8_t>* pixels, int* width, int* height) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    int maxValue = 0;
    const bool header = std::fscanf(file, "P6 %d %d %d", width, height, &maxValue) == 3 &&
                        maxValue == 255 && std::fgetc(file) != EOF && *width > 0 && *height > 0;
    bool read = false;
    if (header) {
        pixels->resize(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 3);
        read = std::fread(pixels->data(), 1, pixels->size(), file) == pixels->size();
    }
    std::fclose(file);
    return read;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s METHOD RUNS IMAGE.ppm [THRESHOLD]\n", argv[0]);
        return 2;
    }
    SetHeapPolicy();
    const std::string method = argv[1];
    const int runs = std::atoi(argv[2]);
    const int threshold = argc > 4 ? std::atoi(argv[4]) : 20;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    if (!ReadPpm(argv[3], &pixels, &width, &height)) {
        std::fprintf(stderr, "%s: cannot read %s as a binary PPM\n", argv[0], argv[3]);
        return 2;
    }
    SegImage image{pixels.data(), 3, width, height, width * height};
    const WatershedParams watershedParams = StandardWatershedParams();
    const PyramidParams pyramidParams = StandardPyramidParams(threshold);
    Pyramid* pyramid = new Pyramid{};
    for (int i = 0; i < runs; ++i) {
        // Each run's records are new, as each run's job is; the retained ones are copies.
        WatershedResult result{};
        LevelOutputs outputs{};
        *pyramid = Pyramid{};
        int status = -1;
        double seconds = 0;
        std::future<void> done = EngineThread::Post([&] {
            const auto start = std::chrono::steady_clock::now();
            if (method == "watershed") {
                status = EngineCalls::RunWatershed(&image, &watershedParams, &result, nullptr);
            } else if (method == "pyramid") {
                status =
                    EngineCalls::RunPyramid(&image, &pyramidParams, &outputs, pyramid, nullptr);
            } else if (method == "watershed-pyramid") {
                status = EngineCalls::RunWatershedPyramid(&image, &watershedParams, &pyramidParams,
                                                          &result, &outputs, pyramid, nullptr);
            } else {
                status = -3;
            }
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        done.get();
        if (status == -3) {
            std::fprintf(stderr, "%s: unknown method %s\n", argv[0], method.c_str());
            return 2;
        }
        if (status != 0) {
            std::fprintf(stderr, "%s: the engine failed\n", argv[0]);
            return 1;
        }
        // As the canvas finishes a run: the results it showed give way to the new ones.
        FreeSegmentation();
        RetainOwnedResults(method != "pyramid" ? &result : nullptr,
                           method != "watershed" ? &outputs : nullptr, pyramid);
        std::printf("%s %.3f\n", method.c_str(), seconds);
        std::fflush(stdout);
    }
    FreeSegmentation();
    delete pyramid;
    return 0;
}
