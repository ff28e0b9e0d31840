// Cost of the pyramid's base over a 1024 x 1024 image: colour planes, level 0 from pixels,
// level 0 from blob-like basins.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "pyramid/Pyramid.h"

namespace {

// Times the colour conversion and the two ways of building level 0 on one generated image with
// fixed seeds, so that runs compare like with like. Prepare allocates the planes and sets the
// sizes, an Init call builds the level, and ReleasePyramid ends each round. The two base
// benchmarks repeat all of this per iteration, so their times include the plane allocation and
// conversion.
constexpr int32_t kSide = 1024;
constexpr int32_t kPixels = kSide * kSide;

std::vector<uint8_t> RandomImage() {
    // The standard fixes this generator's sequence for a given seed, so the image is the same on
    // every platform.
    std::mt19937 rng(7);
    std::vector<uint8_t> rgb(static_cast<size_t>(kPixels) * 3);
    for (auto& s : rgb) s = static_cast<uint8_t>(rng());
    return rgb;
}

// Basins as cells of a jittered grid of seeds, each pixel taking the nearest seed of its
// neighbourhood of cells: about `cell` x `cell` pixels per basin, irregular boundaries.
std::vector<int32_t> CellLabels(int32_t cell, int32_t* basins) {
    std::mt19937 rng(11);
    // The cell size should divide kSide, as the registered sizes do; otherwise the last rows and
    // columns lie outside the grid of seeds.
    const int32_t cells = kSide / cell;
    std::vector<int32_t> sx(cells * cells), sy(cells * cells);
    for (int32_t j = 0; j < cells; ++j) {
        for (int32_t i = 0; i < cells; ++i) {
            // The offset stays below the cell size, so each seed lies in its own cell and no two
            // seeds coincide.
            sx[j * cells + i] = i * cell + static_cast<int32_t>(rng() % cell);
            sy[j * cells + i] = j * cell + static_cast<int32_t>(rng() % cell);
        }
    }
    std::vector<int32_t> labels(kPixels);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            int32_t best = -1, bestD = 0;
            for (int32_t j = y / cell - 1; j <= y / cell + 1; ++j) {
                for (int32_t i = x / cell - 1; i <= x / cell + 1; ++i) {
                    if (i < 0 || j < 0 || i >= cells || j >= cells) continue;
                    const int32_t s = j * cells + i;
                    const int32_t d = (sx[s] - x) * (sx[s] - x) + (sy[s] - y) * (sy[s] - y);
                    // The strict comparison leaves a tie with the seed met first, which keeps the
                    // labels repeatable.
                    if (best < 0 || d < bestD) best = s, bestD = d;
                }
            }
            // Labels start at 1. Each one occurs, since the pixel a seed stands on is at distance
            // 0 from that seed alone.
            labels[y * kSide + x] = best + 1;
        }
    }
    *basins = cells * cells;
    return labels;
}

// Clears the record without freeing anything, so it must not be called on a pyramid that still
// holds planes.
void Prepare(Pyramid* pyramid, const std::vector<uint8_t>& rgb, int32_t vertices) {
    std::memset(pyramid, 0, sizeof *pyramid);
    pyramid->width = kSide;
    pyramid->height = kSide;
    pyramid->pixelCount = kPixels;
    pyramid->counts[0] = vertices;
    pyramid->luminance = static_cast<uint8_t*>(std::malloc(kPixels));
    pyramid->chroma_b = static_cast<uint8_t*>(std::malloc(kPixels));
    pyramid->chroma_r = static_cast<uint8_t*>(std::malloc(kPixels));
    RgbToYCbCr(rgb.data(), pyramid->luminance, pyramid->chroma_b, pyramid->chroma_r, kPixels, 3);
}

void BM_ColourPlanes(benchmark::State& state) {
    const std::vector<uint8_t> rgb = RandomImage();
    Pyramid pyramid{};
    Prepare(&pyramid, rgb, 0);
    for (auto _ : state) {
        // Writes into the planes allocated before the loop, so allocation is not part of this
        // time.
        RgbToYCbCr(rgb.data(), pyramid.luminance, pyramid.chroma_b, pyramid.chroma_r, kPixels, 3);
        ComputeChromaRatio(&pyramid);
        benchmark::DoNotOptimize(pyramid.chromaRatio);
    }
    ReleasePyramid(&pyramid, nullptr);
}
BENCHMARK(BM_ColourPlanes)->Unit(benchmark::kMillisecond);

// Build and release together: both are paid once per run.
void BM_BaseFromPixels(benchmark::State& state) {
    const std::vector<uint8_t> rgb = RandomImage();
    for (auto _ : state) {
        Pyramid pyramid{};
        Prepare(&pyramid, rgb, kPixels);
        PyramidWork work;
        PixelLevel level{};
        // An error ends the loop at its next check, so the release below still runs for this
        // round.
        if (InitBaseFromPixels(&pyramid, &work, &level) != 0) state.SkipWithError("build failed");
        ReleasePyramid(&pyramid, nullptr);
    }
}
BENCHMARK(BM_BaseFromPixels)->Unit(benchmark::kMillisecond);

void BM_BaseFromBasins(benchmark::State& state) {
    const std::vector<uint8_t> rgb = RandomImage();
    int32_t basins = 0;
    // Labelling happens before the timed loop; the argument is the side of a cell in pixels.
    const std::vector<int32_t> labels = CellLabels(static_cast<int32_t>(state.range(0)), &basins);
    for (auto _ : state) {
        Pyramid pyramid{};
        Prepare(&pyramid, rgb, basins);
        PyramidWork work;
        RegionLevel level{};
        if (InitBaseFromBasins(&pyramid, &work, labels.data(), &level) != 0)
            state.SkipWithError("build failed");
        ReleasePyramid(&pyramid, nullptr);
    }
}
// Sides of 8, 64 and 256 give 128, 16 and 4 cells across, hence 16384, 256 and 16 basins.
BENCHMARK(BM_BaseFromBasins)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
