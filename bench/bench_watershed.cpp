// Throughput and peak heap of the whole watershed run on a synthetic colour image of
// textured regions, with the shell's parameters.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "watershed/Watershed.h"

// The engine allocates with malloc and friends; counting them here gives the run's peak
// heap without touching the engine. glibc's own entry points do the work.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {

bool g_counting = false;
int64_t g_liveBytes = 0;
int64_t g_peakBytes = 0;

void Allocated(void* block) {
    if (!g_counting || block == nullptr) return;
    g_liveBytes += static_cast<int64_t>(malloc_usable_size(block));
    if (g_liveBytes > g_peakBytes) g_peakBytes = g_liveBytes;
}

void Released(void* block) {
    if (!g_counting || block == nullptr) return;
    g_liveBytes -= static_cast<int64_t>(malloc_usable_size(block));
}

}  // namespace

extern "C" {
void* malloc(size_t size) __THROW {
    void* block = __libc_malloc(size);
    Allocated(block);
    return block;
}
void* calloc(size_t count, size_t size) __THROW {
    void* block = __libc_calloc(count, size);
    Allocated(block);
    return block;
}
void* realloc(void* block, size_t size) __THROW {
    Released(block);
    void* grown = __libc_realloc(block, size);
    Allocated(grown != nullptr ? grown : block);
    return grown;
}
void free(void* block) __THROW {
    Released(block);
    __libc_free(block);
}
}

namespace {

uint32_t Hash(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

// Irregular patches (a grid warped by a slow wave) of one base colour each, with a
// stripe texture and fine noise inside them.
std::vector<uint8_t> SyntheticImage(int32_t width, int32_t height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t wx = x + ((y / 7) % 9) * 3;
            const int32_t wy = y + ((x / 5) % 11) * 2;
            const uint32_t patch = Hash(static_cast<uint32_t>((wx / 37) * 7919 + (wy / 29)));
            const uint32_t noise =
                Hash(static_cast<uint32_t>(y) * 65537u + static_cast<uint32_t>(x));
            const int32_t stripe = ((x + 2 * y) / 3) % 4 * 6;
            for (int32_t c = 0; c < 3; ++c) {
                int32_t v = static_cast<int32_t>((patch >> (8 * c)) & 0xFF);
                v += stripe + static_cast<int32_t>((noise >> (8 * c)) % 17) - 8;
                rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
    return rgb;
}

uint32_t Checksum(const uint8_t* image, size_t samples, const int32_t* labels, size_t pixels) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < samples; ++i) h = (h ^ image[i]) * 16777619u;
    for (size_t i = 0; i < pixels; ++i) h = (h ^ static_cast<uint32_t>(labels[i])) * 16777619u;
    return h;
}

void BM_RunWatershed(benchmark::State& state) {
    const int32_t side = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> rgb = SyntheticImage(side, side);
    const SegImage image{rgb.data(), 3, side, side, side * side};
    const WatershedParams params{1, 2, 5.0};
    std::vector<int32_t> labels(static_cast<size_t>(side) * static_cast<size_t>(side));
    WatershedResult result{nullptr, labels.data(), 0};

    // One counted run outside the timing: peak heap of the run itself (the label map and
    // the input belong to the caller and are not counted).
    g_liveBytes = 0;
    g_peakBytes = 0;
    g_counting = true;
    const int basins = RunWatershed(&image, &params, &result);
    g_counting = false;
    if (basins < 0) {
        state.SkipWithError("RunWatershed failed");
        return;
    }
    const uint32_t checksum = Checksum(result.image, rgb.size(), labels.data(), labels.size());
    std::free(result.image);

    for (auto _ : state) {
        benchmark::DoNotOptimize(RunWatershed(&image, &params, &result));
        std::free(result.image);
    }
    const double pixels = static_cast<double>(image.pixelCount);
    state.counters["MP/s"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakB/px"] = static_cast<double>(g_peakBytes) / pixels;
    state.counters["basins"] = basins;
    char label[32];
    std::snprintf(label, sizeof label, "output %08x", checksum);
    state.SetLabel(label);
}

}  // namespace

BENCHMARK(BM_RunWatershed)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
