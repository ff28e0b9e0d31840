// The watershed's stages share large images between the caller and its second thread; the
// labels and images must be those of the caller working alone, to the byte, wherever the
// split falls (odd sizes, one row, one column) and whatever crosses it (plateaus, arrow
// chains, basins).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "TestImages.h"
#include "pyramid/Parallel.h"
#include "watershed/Watershed.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Labels = std::vector<int32_t>;

// Runs f while the calling thread's second thread is kept busy: every split then runs on
// the caller alone, as on a machine where no thread can be had.
template <typename F>
void OnCallerAlone(F&& f) {
    PartWorker* worker = ThisThreadsWorker();
    ASSERT_NE(worker, nullptr);
    std::atomic<bool> release{false};
    auto hold = [](void* flag) {
        while (!static_cast<std::atomic<bool>*>(flag)->load()) std::this_thread::yield();
    };
    ASSERT_TRUE(worker->Post(hold, &release));
    f();
    release = true;
    worker->Wait();
}

struct Outcome {
    int basins = -1;
    Bytes image;
    Labels labels;
};

Outcome Watershed(const Bytes& data, int32_t width, int32_t height, int32_t channels,
                  const WatershedParams& params) {
    const SegImage image{data.data(), channels, width, height, width * height};
    Outcome run;
    run.labels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    WatershedResult result{nullptr, run.labels.data(), 0};
    run.basins = RunWatershed(&image, &params, &result);
    if (run.basins != -1) run.image.assign(result.image, result.image + data.size());
    std::free(result.image);
    return run;
}

// The channels of an RGB image that a case asks for: grey, grey and alpha, RGB, RGBA.
Bytes WithChannels(const Bytes& rgb, int32_t channels) {
    const size_t pixels = rgb.size() / 3;
    Bytes out(pixels * static_cast<size_t>(channels));
    for (size_t i = 0; i < pixels; ++i) {
        for (int32_t c = 0; c < channels; ++c) {
            out[i * channels + c] =
                c < 3 ? rgb[3 * i + (channels < 3 ? 0 : c)] : static_cast<uint8_t>(i * 7);
        }
    }
    return out;
}

TEST(ParallelWatershed, TheCallerAloneReallyRunsBothParts) {
    // Without this the comparisons below would compare the shared path with itself.
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id second;
    OnCallerAlone([&] {
        ForParts(2 * kParallelVertices, kParallelVertices, [&](int32_t, int32_t, int part) {
            if (part == 1) second = std::this_thread::get_id();
        });
    });
    EXPECT_EQ(second, caller);
}

TEST(ParallelWatershed, SharedRunsEqualTheCallerAlone) {
    // Large enough to be split (kParallelVertices pixels and more), with odd sizes, a single
    // row and a single column among them.
    const char* const images[] = {
        "photo:211:97:3",    "photo:97:211:5",   "noise:130:67:2",   "blocks:301:45:4",
        "stripes:129:129:3", "constant:90:91:2", "columns:257:33:1", "photo:8193:1:1",
        "photo:1:8193:2",    "noise:4099:2:6",   "noise:2:4099:7",   "photo:641:479:9",
        "blocks:1000:7:3",   "stripes:7:1000:2",
    };
    for (const char* spec : images) {
        Bytes rgb;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(MakeTestImage(spec, &rgb, &width, &height)) << spec;
        // Colour images with the tool's smoothing and without; the other channel counts
        // (own planes instead of the rendered image's) on the first images.
        const bool allChannels = spec == images[0] || spec == images[7];
        for (int32_t channels : {3, 1, 2, 4}) {
            if (channels != 3 && !allChannels) continue;
            const Bytes data = WithChannels(rgb, channels);
            for (int32_t smoothing : {2, 0}) {
                const WatershedParams params{1, smoothing, 5.0};
                const std::string what = std::string(spec) + " channels " +
                                         std::to_string(channels) + " smoothing " +
                                         std::to_string(smoothing);
                const Outcome shared = Watershed(data, width, height, channels, params);
                Outcome alone;
                OnCallerAlone([&] { alone = Watershed(data, width, height, channels, params); });
                ASSERT_GT(shared.basins, 0) << what;
                EXPECT_EQ(shared.basins, alone.basins) << what;
                EXPECT_TRUE(shared.labels == alone.labels) << what;
                EXPECT_TRUE(shared.image == alone.image) << what;
            }
        }
    }
}

// A relief whose arrow chains all cross the middle of the map: one minimum in a corner
// and a slope towards it, so every pixel of the far half drains through the other half.
TEST(ParallelWatershed, ChainsAcrossTheSplitResolveAsAlone) {
    for (const bool minimumLast : {true, false}) {
        for (const int32_t width : {1, 3, 64, 257}) {
            const int32_t height = 3 * kParallelVertices / width + 5;
            const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
            Bytes plane(pixels);
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    // Flat runs of 3 rows make plateaus that drain through the split too.
                    const int32_t d =
                        minimumLast ? (width - 1 - x) + (height - 1 - y) / 3 : x + y / 3;
                    plane[static_cast<size_t>(y) * width + x] =
                        static_cast<uint8_t>(d < 255 ? d : 255);
                }
            }
            auto flood = [&](Labels* labels) {
                labels->assign(pixels, 0);
                const int basins = FloodBasins(plane.data(), labels->data(), width, height, 5.0f);
                EXPECT_EQ(ResolveArrows(plane.data(), labels->data(), width, height, 5.0f), 0);
                return basins;
            };
            Labels shared;
            Labels alone;
            const int sharedBasins = flood(&shared);
            int aloneBasins = -1;
            OnCallerAlone([&] { aloneBasins = flood(&alone); });
            const std::string what =
                "width " + std::to_string(width) + " minimum " + (minimumLast ? "last" : "first");
            EXPECT_EQ(sharedBasins, aloneBasins) << what;
            EXPECT_TRUE(shared == alone) << what;
            // Every chain ended in a basin.
            for (int32_t label : shared) ASSERT_GE(label, 1) << what;
        }
    }
}

// Basin means from two sets of sums equal those of one set, with the sums of large basins
// (many pixels each) and of many small ones.
TEST(ParallelWatershed, RenderedMeansEqualTheCallerAlone) {
    for (const int32_t basins : {1, 7, 300, 5000}) {
        const int32_t pixels = 5 * kParallelVertices + 3;
        Bytes rgb(static_cast<size_t>(pixels) * 3);
        Labels labels(static_cast<size_t>(pixels));
        uint32_t state = 11;
        for (int32_t i = 0; i < pixels; ++i) {
            state = state * 1664525u + 1013904223u;
            labels[i] = 1 + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(basins));
            for (int c = 0; c < 3; ++c)
                rgb[3 * static_cast<size_t>(i) + c] = (state >> (8 * c)) & 0xFF;
        }
        Bytes shared(rgb.size());
        Bytes alone(rgb.size());
        ASSERT_EQ(RenderBasins(rgb.data(), labels.data(), shared.data(), pixels, 3, basins), 0);
        OnCallerAlone([&] {
            ASSERT_EQ(RenderBasins(rgb.data(), labels.data(), alone.data(), pixels, 3, basins), 0);
        });
        EXPECT_TRUE(shared == alone) << basins << " basins";
    }
}

}  // namespace
