// A text digest of everything a pyramid run shows a user: console lines aside, the level
// count, region counts, largest deviation, every level's image and label map, and scale cuts
// with their counts, images and label maps. Two engines that agree on the digest agree on
// every output; the agreement test and the engine comparison program both use it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

#include "EngineRecords.h"
#include "Segmentation.h"
#include "StandardParams.h"
#include "pyramid/PyramidRecords.h"

namespace digest {

inline uint64_t Fnv(const void* data, size_t bytes, uint64_t h = 1469598103934665603ull) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Region of every pixel in what SelectLevel(level) shows (the last cut for the last rendered
// level once a cut was made), numbered by first appearance in pixel order.
#ifdef ORLIMO_DIGEST_OLD_ENGINE
std::vector<uint32_t> ShownLabels(const Pyramid& pyramid, int level);
#else
inline std::vector<uint32_t> ShownLabels(const Pyramid& pyramid, int level) {
    std::vector<uint32_t> labels(static_cast<size_t>(pyramid.pixelCount));
    if (SelectedLabels(level, labels.data()) < 0) labels.assign(1, 0xFFFFFFFFu);
    return labels;
}
#endif

inline std::string Hex(uint64_t h) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

inline std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

struct Run {
    SegImage image;
    int threshold;
    bool basins;
};

// Scales tried on every run, beside fractions of the largest deviation.
constexpr float kScales[] = {-1.0f, 0.0f, 0.5f, 1.0f, 2.5f, 4.0f, 8.0f, 16.0f, 32.0f, 1e9f};

inline std::string DigestRun(Run run, bool everyLevel = true) {
    FreeSegmentation();
    WatershedParams wp = StandardWatershedParams();
    PyramidParams pp = StandardPyramidParams(run.threshold);
    WatershedResult ws{};
    LevelOutputs outputs{};
    Pyramid pyramid{};
    const int result =
        run.basins ? WatershedPyramidSegmentation(&run.image, &wp, &pp, &ws, &outputs, &pyramid)
                   : PyramidSegmentation(&run.image, &pp, &outputs, &pyramid);
    std::string out = "result " + std::to_string(result) + "\n";
    if (result != 0) return out;
    const size_t bytes = static_cast<size_t>(run.image.pixelCount) * run.image.channels;
    const int n = outputs.levelCount;
    out += "levels " + std::to_string(n) + " counts";
    for (int k = 0; k < n; ++k) out += " " + std::to_string(outputs.regionCounts[k]);
    out += "\nmaxDeviation " + Format("%.9g", pyramid.maxDeviation) + "\n";
    if (run.basins) {
        out += "basins " + std::to_string(ws.basinCount) + " image " + Hex(Fnv(ws.image, bytes)) +
               " labels " + Hex(Fnv(ws.labels, bytes / run.image.channels * sizeof(int32_t))) +
               "\n";
    }
    out += "last " + Hex(Fnv(outputs.images[n - 1], bytes)) + "\n";
    auto labelHash = [&](int level) {
        std::vector<uint32_t> labels = ShownLabels(pyramid, level);
        return Hex(Fnv(labels.data(), labels.size() * sizeof(uint32_t)));
    };
    for (int k = 0; k < n; ++k) {
        if (!everyLevel && k != 0 && k != n / 2 && k != n - 1) continue;
        SelectLevel(k);
        out += "level " + std::to_string(k) + " " + Hex(Fnv(outputs.images[k], bytes)) + " " +
               labelHash(k) + "\n";
    }
    std::vector<float> scales(std::begin(kScales), std::end(kScales));
    for (float f : {0.25f, 0.5f, 0.999f, 1.0f}) scales.push_back(pyramid.maxDeviation * f);
    for (float s : scales) {
        const int regions = SelectScale(s);
        out += "cut " + Format("%.9g", s) + " " + std::to_string(regions) + " " +
               Hex(Fnv(outputs.images[n - 1], bytes)) + " " + labelHash(n - 1) + "\n";
    }
    // The top rendered level shows the last cut again; the others are unaffected.
    SelectLevel(n - 1);
    out += "after cut " + Hex(Fnv(outputs.images[n - 1], bytes)) + "\n";
    SelectLevel(0);
    out += "level 0 again " + Hex(Fnv(outputs.images[0], bytes)) + "\n";
    FreeSegmentation();
    return out;
}

// The engine's console lines during the run, then the digest: what the agreement table
// stores a hash of.
inline std::string CapturedDigest(Run run, bool everyLevel = true) {
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    if (capture == nullptr) return "no temporary file";
    const int saved = dup(fileno(stdout));
    dup2(fileno(capture), fileno(stdout));
    const std::string text = DigestRun(run, everyLevel);
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::string console;
    std::rewind(capture);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, capture)) > 0) console.append(buffer, got);
    std::fclose(capture);
    return console + text;
}

}  // namespace digest
