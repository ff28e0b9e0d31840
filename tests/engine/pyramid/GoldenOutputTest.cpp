// Regression guard for the optimised pyramid: checksums of every rendered level, region
// count and scale cut on seeded images, recorded from the first straightforward version
// (one allocation per list, insertion-sorted differences) before any optimisation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "SyntheticImage.h"
#include "pyramid/Pyramid.h"
#include "watershed/Watershed.h"

namespace {

// Folds bytes in one at a time, XOR first and then multiply with unsigned wraparound, so the
// result depends on the order of the Add calls as well as on their values. Reordering them
// invalidates every recorded checksum.
struct Hash {
    uint64_t value = 1469598103934665603ull;
    void Add(const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i) value = (value ^ p[i]) * 1099511628211ull;
    }
    // Numbers go in as their raw object bytes, so a float that differs only in its last bit still
    // changes the checksum.
    void Add(int32_t v) { Add(&v, sizeof v); }
    void Add(float v) { Add(&v, sizeof v); }
};

struct GoldenCase {
    int width, height, cells, noise;
    uint32_t seed;
    int threshold;
    bool basins;
    uint64_t expected;
};

// Returns 0 when a step fails; no recorded checksum is 0, so a failed step also fails the test.
uint64_t RunAndHash(const GoldenCase& c) {
    SyntheticImage source = MakeTexturedImage(c.width, c.height, c.seed, c.cells, c.noise);
    SegImage image{source.data.data(), 3, c.width, c.height, c.width * c.height};
    PyramidParams params{};
    params.colorThreshold = c.threshold;
    // Kept as a float, so a threshold of 35 gives 8.75 rather than 8.
    params.meanThreshold = c.threshold * 0.25f;
    params.minArea = 10;
    WatershedResult basins{};
    std::vector<int32_t> labels(static_cast<size_t>(image.pixelCount));
    basins.labels = labels.data();
    const WatershedParams wp{1, 2, 5.0};
    if (c.basins && RunWatershed(&image, &wp, &basins) <= 0) return 0;
    auto pyramid = std::make_unique<Pyramid>();
    LevelOutputs outputs{};
    Hash h;
    if (BuildPyramid(&image, &params, c.basins ? &basins : nullptr, &outputs, pyramid.get()) != 0)
        return 0;
    const size_t bytes = static_cast<size_t>(image.pixelCount) * 3;
    h.Add(outputs.levelCount);
    h.Add(pyramid->maxDeviation);
    for (int l = 0; l < outputs.levelCount; ++l) {
        h.Add(outputs.regionCounts[l]);
        // Every level shares one image: each is rendered when it is to be read.
        if (RenderStoredLevel(pyramid.get(), &outputs, l) != 0) return 0;
        h.Add(outputs.images[l], bytes);
    }
    // Each cut replaces the picture in the last level's image, so it is hashed before the next cut
    // runs. The region count returned by the cut goes in ahead of the pixels.
    for (float fraction : {0.0f, 0.1f, 0.5f}) {
        h.Add(static_cast<int32_t>(
            CutAtScale(pyramid.get(), &outputs, pyramid->maxDeviation * fraction)));
        h.Add(outputs.images[outputs.levelCount - 1], bytes);
    }
    ReleasePyramid(pyramid.get(), &outputs);
    // Still null from the zero initialisation when no watershed ran, which free accepts. The
    // labels belong to the vector and must not be freed here.
    std::free(basins.image);
    return h.value;
}

class GoldenOutput : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenOutput, MatchesTheStraightforwardVersion) {
    const GoldenCase& c = GetParam();
    const uint64_t actual = RunAndHash(c);
    // Printed in hexadecimal to compare directly with the literals below; 0x0 means a step failed
    // before hashing finished.
    EXPECT_EQ(actual, c.expected) << std::hex << "0x" << actual;
}

// The first two cases differ only in the basins flag, so one image is checked from both pixel and
// basin starts.
INSTANTIATE_TEST_SUITE_P(
    SeededImages, GoldenOutput,
    ::testing::Values(GoldenCase{64, 48, 12, 8, 101, 20, false, 0x7fb928bbe36fd6e4ull},
                      GoldenCase{64, 48, 12, 8, 101, 20, true, 0x90471d33610ebe75ull},
                      GoldenCase{80, 60, 20, 15, 202, 10, false, 0x6cb016f1e42da0bcull},
                      GoldenCase{80, 60, 20, 15, 202, 35, true, 0xd92eccf23d5cf6a9ull},
                      GoldenCase{57, 71, 7, 25, 303, 30, false, 0x3047d48bbfa1f8baull},
                      GoldenCase{96, 96, 30, 4, 404, 20, true, 0xdfc0151f201bbbe4ull},
                      GoldenCase{96, 96, 30, 4, 404, 6, false, 0x4f3151a2d1e9dce0ull}));

}  // namespace
