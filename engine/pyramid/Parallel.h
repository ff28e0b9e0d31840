// Parts of a vertex range at once, for the stages whose vertices are settled each on its own
// (nothing one vertex writes is read for another), so the result does not depend on how the
// range is split: two halves (ForParts) for the stages that keep scratch as large as the
// range for each part, even shares, one a thread, for the others (ForShares). Small ranges
// run on the caller's thread alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "RunControl.h"
#include "pyramid/PartWorker.h"

// Below this many vertices a thread costs more than it saves.
constexpr int32_t kParallelVertices = 4096;
constexpr int kParts = 2;

// Where the second part of [0, n) begins (n when there is one part only).
inline int32_t SecondPartBegin(int32_t n) { return n < kParallelVertices ? n : n / 2; }

// The same for the rows of an image of `samples` samples in all.
inline int32_t SecondRowsBegin(int32_t rows, size_t samples) {
    return samples < static_cast<size_t>(kParallelVertices) ? rows : rows / 2;
}

// f(begin, end, part) over [0, n) in two parts from `middle` (one part when it is n); part
// tells which per-part scratch to use.
template <typename F>
void ForParts(int32_t n, int32_t middle, F&& f) {
    if (middle >= n) {
        f(0, n, 0);
        return;
    }
    auto second = [&f, middle, n] { f(middle, n, 1); };
    using Second = decltype(second);
    PartWorker* worker = ThisThreadsWorker();
    if (worker == nullptr ||
        !worker->Post([](void* task) { (*static_cast<Second*>(task))(); }, &second)) {
        // No second thread to be had: the caller does both halves.
        f(0, middle, 0);
        second();
        return;
    }
    f(0, middle, 0);
    worker->Wait();
}

// The stages whose vertices are each settled on their own cut a range into up to this many
// shares, one thread each.
constexpr int kMostShares = kMostWorkers + 1;

// The threads a run's stages use: `limit` when it is above zero, else as many as the
// process may run on; at most kMostShares.
inline int ShareThreads(int32_t limit) {
    const int threads = limit > 0 ? limit : MachineThreads();
    return threads < kMostShares ? threads : kMostShares;
}

// The same for the run that control follows (its `threads`; none: no limit).
inline int ShareThreads(const RunControl* control) {
    return ShareThreads(control != nullptr ? control->threads.load(std::memory_order_relaxed) : 0);
}

// How many shares [0, n) is cut into when its elements hold `samples` samples in all (rows
// of an image, say): one share per kParallelVertices samples at most, and no more than
// `threads`.
inline int ShareCount(int32_t n, size_t samples, int threads) {
    if (n <= 1 || samples < static_cast<size_t>(kParallelVertices)) return 1;
    const size_t fit = samples / static_cast<size_t>(kParallelVertices);
    size_t shares = static_cast<size_t>(threads);
    if (fit < shares) shares = fit;
    if (static_cast<size_t>(n) < shares) shares = static_cast<size_t>(n);
    return static_cast<int>(shares);
}

inline int ShareCount(int32_t n, size_t samples, const RunControl* control) {
    return ShareCount(n, samples, ShareThreads(control));
}

// The same for n elements of one sample each (vertices, pixels).
inline int ShareCount(int32_t n, const RunControl* control) {
    return ShareCount(n, n > 0 ? static_cast<size_t>(n) : 0, control);
}

// Where ForParts' second part of [0, n) begins for the run that control follows: n, one
// part, when the run is to use one thread.
inline int32_t SecondPartBegin(int32_t n, const RunControl* control) {
    return ShareThreads(control) < 2 ? n : SecondPartBegin(n);
}

inline int32_t SecondRowsBegin(int32_t rows, size_t samples, const RunControl* control) {
    return ShareThreads(control) < 2 ? rows : SecondRowsBegin(rows, samples);
}

// f(begin, end, part) over the vertices [0, n), for the run that control follows.
template <typename F>
void ForRanges(int32_t n, const RunControl* control, F&& f) {
    ForParts(n, SecondPartBegin(n, control), f);
}

// Where share `share` of `shares` of [0, n) begins.
inline int32_t ShareBegin(int32_t n, int share, int shares) {
    return static_cast<int32_t>(static_cast<int64_t>(n) * share / shares);
}

// f(begin, end, share) over [0, n) cut into `shares` shares (at most kMostShares), share 0
// on the caller's thread; a share no worker can take is run by the caller after its own.
template <typename F>
void ForShares(int32_t n, int shares, F&& f) {
    if (shares <= 1) {
        f(0, n, 0);
        return;
    }
    if (shares > kMostShares) shares = kMostShares;
    struct Task {
        std::remove_reference_t<F>* f;
        int32_t begin;
        int32_t end;
        int share;
        PartWorker* worker;
    };
    auto run = [](void* argument) {
        Task* task = static_cast<Task*>(argument);
        (*task->f)(task->begin, task->end, task->share);
    };
    Task tasks[kMostShares];
    for (int s = 1; s < shares; ++s) {
        tasks[s] = {&f, ShareBegin(n, s, shares), ShareBegin(n, s + 1, shares), s,
                    ThisThreadsWorker(s - 1)};
        if (tasks[s].worker != nullptr && !tasks[s].worker->Post(run, &tasks[s]))
            tasks[s].worker = nullptr;
    }
    f(0, ShareBegin(n, 1, shares), 0);
    for (int s = 1; s < shares; ++s)
        if (tasks[s].worker == nullptr) run(&tasks[s]);
    for (int s = 1; s < shares; ++s)
        if (tasks[s].worker != nullptr) tasks[s].worker->Wait();
}

// The same in ShareCount(n, control) shares.
template <typename F>
void ForShares(int32_t n, const RunControl* control, F&& f) {
    ForShares(n, ShareCount(n, control), f);
}

// Long loops look at the cancel request once per this many elements: often enough to stop
// within a few milliseconds even where an element is a vertex whose children and neighbours
// are all walked, rarely enough to cost nothing.
constexpr int32_t kCancelLookSpan = 1 << 16;

// f(begin, end) over [begin, end) in order, a span at a time, looking at the cancel request
// before each span; false when it was made (the rest is then left undone).
template <typename F>
bool ForSpans(int32_t begin, int32_t end, const RunControl* control, F&& f) {
    for (int32_t at = begin; at < end;) {
        if (CancelRequested(control)) return false;
        const int32_t stop = end - at > kCancelLookSpan ? at + kCancelLookSpan : end;
        f(at, stop);
        at = stop;
    }
    return true;
}
