// Speed and heap use of the pyramid: whole runs over pixels and over watershed basins, and
// re-rendering a stored level or a scale cut, on a photograph (a PPM file named by
// ORLIMO_BENCH_IMAGE; bench/run makes them) or else on a deterministic image of textured
// regions of the size given as argument.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "TestImages.h"
#include "pyramid/Pyramid.h"
#include "watershed/Watershed.h"

extern "C" {
// The replacements below call these glibc entry points for the real work, since calling malloc or
// free there would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {

// Live heap bytes of the whole process and their peak since the last reset.
std::atomic<size_t> g_live{0};
// Both counters are constant-initialised, so they are already valid for allocations made before
// main and before dynamic initialisers run.
std::atomic<size_t> g_peak{0};

// Adds the block's usable size, not the requested one, because Uncount can read the same figure
// back from the pointer alone and the two cancel exactly.
void Count(void* p) {
    if (p == nullptr) return;
    const size_t live = g_live += malloc_usable_size(p);
    size_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this thread has stored its total or
    // another thread has stored one at least as high.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {}
}

void Uncount(void* p) {
    if (p != nullptr) g_live -= malloc_usable_size(p);
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    Count(p);
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    Count(p);
    return p;
}
void* realloc(void* old, size_t size) {
    // The old size has to be read first: after a successful realloc the old block may be gone.
    Uncount(old);
    void* p = __libc_realloc(old, size);
    // When realloc fails for a nonzero size the old block is still alive, so it is counted again;
    // with size 0 a null result means it was freed.
    Count(p != nullptr ? p : (size == 0 ? nullptr : old));
    return p;
}
void free(void* p) {
    // Must come before the release, as the usable size can only be read from a live block.
    Uncount(p);
    __libc_free(p);
}
void* aligned_alloc(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    Count(p);
    return p;
}
void* memalign(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    Count(p);
    return p;
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    // Failure is the return value here, and the caller's pointer is left as it was.
    if (p == nullptr) return 12;  // ENOMEM
    Count(p);
    *out = p;
    return 0;
}
}

namespace {

// Jittered-grid cells of random colours with per-sample noise: regions of about 32 x 32
// pixels, each textured, so both the merging and the boundaries are exercised.
std::vector<uint8_t> MakeImage(int width, int height) {
    uint32_t state = 12345u;
    auto next = [&state]() {
        // Unsigned wrap-around is the modulus of this generator. Its low bits repeat with short
        // periods, so the next line drops eight of them.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    constexpr int kCell = 32;
    // Rounds up so that a partial cell at the edge still gets a seed: a width of 1000 gives 1031 /
    // 32 = 32 columns.
    const int cols = (width + kCell - 1) / kCell, rows = (height + kCell - 1) / kCell;
    std::vector<int> cx(cols * rows), cy(cols * rows), colour(cols * rows * 3);
    for (int c = 0; c < cols * rows; ++c) {
        cx[c] = (c % cols) * kCell + static_cast<int>(next() % kCell);
        cy[c] = (c / cols) * kCell + static_cast<int>(next() % kCell);
        for (int k = 0; k < 3; ++k) colour[c * 3 + k] = 30 + static_cast<int>(next() % 196);
    }
    std::vector<uint8_t> data(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int best = 0, bestDistance = 1 << 30;
            const int gx = x / kCell, gy = y / kCell;
            // Looks only at the pixel's own cell and its neighbours, not at every seed. The
            // pixel's own cell is always inside the grid, so best is always set from a real seed.
            for (int j = gy - 1; j <= gy + 1; ++j) {
                for (int i = gx - 1; i <= gx + 1; ++i) {
                    if (i < 0 || j < 0 || i >= cols || j >= rows) continue;
                    const int c = j * cols + i;
                    const int d = (x - cx[c]) * (x - cx[c]) + (y - cy[c]) * (y - cy[c]);
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = c;
                    }
                }
            }
            // Texture: a gentle ramp plus noise of +-12.
            const int ramp = ((x + y) % 16) - 8;
            for (int k = 0; k < 3; ++k) {
                // Base colours run from 30 to 225, the ramp from -8 to 7 and the noise from -12 to
                // 12, so samples lie between 10 and 244 and the clamp never flattens the texture.
                int v = colour[best * 3 + k] + ramp + static_cast<int>(next() % 25) - 12;
                v = v < 0 ? 0 : v > 255 ? 255 : v;
                data[(static_cast<size_t>(y) * width + x) * 3 + k] = static_cast<uint8_t>(v);
            }
        }
    }
    return data;
}

struct BenchImage {
    std::vector<uint8_t> data;
    int width = 0;
    int height = 0;
};

// The photograph named by ORLIMO_BENCH_IMAGE, else a side x side synthetic image.
BenchImage LoadImage(int side) {
    BenchImage image;
    if (const char* path = std::getenv("ORLIMO_BENCH_IMAGE")) {
        if (ReadPpm(path, &image.data, &image.width, &image.height)) return image;
        std::fprintf(stderr, "cannot read %s; using the synthetic image\n", path);
    }
    // Sets all three fields, so whatever a failed read left in them is overwritten.
    image.data = MakeImage(side, side);
    image.width = image.height = side;
    return image;
}

PyramidParams BenchParams() {
    PyramidParams params{};
    params.colorThreshold = 20;
    params.meanThreshold = 5.0f;
    params.minArea = 10;
    params.reserved6 = 99;
    return params;
}

// Everything one run produces. Only the pyramid record frees itself; the buffers stay allocated
// until Release is called.
struct Run {
    std::unique_ptr<Pyramid> pyramid = std::make_unique<Pyramid>();
    LevelOutputs outputs{};
    WatershedResult basins{};

    void Release() {
        ReleasePyramid(pyramid.get(), &outputs);
        // After a run over pixels both pointers are still null, and free ignores them.
        std::free(basins.labels);
        std::free(basins.image);
        basins = WatershedResult{};
    }
};

// One run; returns false on failure.
bool RunOnce(SegImage* image, bool overBasins, Run* run) {
    const PyramidParams params = BenchParams();
    if (overBasins) {
        // The label map is allocated inside the measured run, so its 4 bytes per pixel count
        // towards the peak of the basin variant.
        run->basins.labels = static_cast<int32_t*>(
            std::malloc(sizeof(int32_t) * static_cast<size_t>(image->pixelCount)));
        const WatershedParams wp{1, 2, 5.0};
        // The basins must be complete before BuildPyramid, which takes them as its starting
        // regions; a null basins pointer makes it start from pixels.
        if (run->basins.labels == nullptr || RunWatershed(image, &wp, &run->basins) == -1)
            return false;
    }
    return BuildPyramid(image, &params, overBasins ? &run->basins : nullptr, &run->outputs,
                        run->pyramid.get()) == 0;
}

// Reads the outputs, so it has to run before Release. Each iteration overwrites the counters,
// which leaves the last run's figures in the report.
void ReportRun(benchmark::State& state, const Run& run, int32_t pixels, size_t baseline) {
    state.counters["levels"] = run.outputs.levelCount;
    state.counters["regions"] = run.outputs.regionCounts[run.outputs.levelCount - 1];
    // Growth over the baseline, not the whole heap: a peak 64 MiB above it on 1024 x 1024 pixels
    // reports 64.
    state.counters["peakB/px"] = static_cast<double>(g_peak - baseline) / pixels;
    state.counters["MP"] = pixels / 1e6;
}

void BM_Segmentation(benchmark::State& state, bool overBasins) {
    // The size argument matters only for the synthetic image; a photograph keeps its own
    // dimensions.
    BenchImage data = LoadImage(static_cast<int>(state.range(0)));
    SegImage image{data.data.data(), 3, data.width, data.height, data.width * data.height};
    size_t baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Run run;
        // Taken after the Run record and the input image exist, so neither counts towards the
        // peak. Resetting the peak to the live total stops an earlier iteration's maximum from
        // carrying over.
        baseline = g_live;
        g_peak = g_live.load();
        state.ResumeTiming();
        if (!RunOnce(&image, overBasins, &run)) {
            state.SkipWithError("segmentation failed");
            break;
        }
        state.PauseTiming();
        ReportRun(state, run, image.pixelCount, baseline);
        // Released while the clock is stopped, so freeing is not timed, and before the next
        // baseline is taken.
        run.Release();
        state.ResumeTiming();
    }
}

void BM_PyramidOverPixels(benchmark::State& state) { BM_Segmentation(state, false); }
void BM_WatershedPlusPyramid(benchmark::State& state) { BM_Segmentation(state, true); }

BENCHMARK(BM_PyramidOverPixels)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WatershedPlusPyramid)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3);

// Re-rendering from a finished pixel pyramid, as the sliders do: the first level (the
// longest walk from the top) or a cut half-way through the deviations.
void BM_Rerender(benchmark::State& state, bool cut) {
    BenchImage data = LoadImage(static_cast<int>(state.range(0)));
    SegImage image{data.data.data(), 3, data.width, data.height, data.width * data.height};
    Run run;
    // Built once outside the timed loop; the iterations below all render from this same pyramid.
    if (!RunOnce(&image, false, &run)) {
        state.SkipWithError("segmentation failed");
        return;
    }
    const float scale = run.pyramid->maxDeviation * 0.5f;
    // Stays 0 in the stored-level variant, as only the cut returns a count.
    int regions = 0;
    for (auto _ : state) {
        if (cut) {
            regions = CutAtScale(run.pyramid.get(), &run.outputs, scale);
        } else {
            RenderStoredLevel(run.pyramid.get(), &run.outputs, 1);
        }
        // Uses a sample of the rendered buffer so that the compiler cannot discard the work as
        // unused.
        benchmark::DoNotOptimize(run.outputs.images[0][0]);
    }
    state.counters["regions"] = regions;
    state.counters["MP"] = image.pixelCount / 1e6;
    run.Release();
}

void BM_RenderStoredLevel(benchmark::State& state) { BM_Rerender(state, false); }
void BM_CutAtScale(benchmark::State& state) { BM_Rerender(state, true); }

BENCHMARK(BM_RenderStoredLevel)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutAtScale)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
