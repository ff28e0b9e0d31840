// How a caller on another thread follows a segmentation run and stops it: the run reads the
// cancel request between its steps and writes where it has got to; any thread may read or
// write any field at any time.
#pragma once

#include <atomic>
#include <cstdint>

// What a run is doing now.
enum class RunStage : int32_t {
    Starting = 0,
    Watershed = 1,     // the watershed, alone or before a pyramid over its basins
    PyramidBase = 2,   // colour planes and level 0 of a pyramid
    PyramidLevel = 3,  // contracting level `level`, which has `regions` regions
    Rendering = 4,     // the last level into the output image
};

struct RunControl {
    // Mutable so that a look at it can also make it, as the countdown below does.
    mutable std::atomic<bool> cancelRequested{false};
    std::atomic<int32_t> stage{static_cast<int32_t>(RunStage::Starting)};
    std::atomic<int32_t> level{0};
    std::atomic<int32_t> regions{0};
    // Called on the run's own thread after each report, when set; it may request the cancel.
    void (*onProgress)(RunControl* control, void* context) = nullptr;
    void* context = nullptr;
    // When set above zero, the run requests its own cancel at that look at the request, so
    // that a test can stop it at each place where it looks; zero leaves it off.
    mutable std::atomic<int64_t> cancelAtLook{0};
    // The most threads the run uses: one starts no worker, zero takes one per processor the
    // process may run on; never more than eight. The result is the same whatever it is.
    std::atomic<int32_t> threads{0};
};

// Returned by an entry point whose run saw a cancel request: everything it allocated is
// freed, and the caller's records hold no result.
constexpr int kRunCancelled = -2;

inline bool CancelRequested(const RunControl* control) {
    if (control == nullptr) return false;
    if (control->cancelRequested.load(std::memory_order_relaxed)) return true;
    if (control->cancelAtLook.load(std::memory_order_relaxed) <= 0) return false;
    if (control->cancelAtLook.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
    control->cancelRequested.store(true, std::memory_order_relaxed);
    return true;
}

inline void ReportProgress(RunControl* control, RunStage stage, int32_t level = 0,
                           int32_t regions = 0) {
    if (control == nullptr) return;
    // Level and count first, so a reader that sees the stage sees its figures too.
    control->level.store(level, std::memory_order_relaxed);
    control->regions.store(regions, std::memory_order_relaxed);
    control->stage.store(static_cast<int32_t>(stage), std::memory_order_release);
    if (control->onProgress != nullptr) control->onProgress(control, control->context);
}
