// Both halves of a vertex range at once, for the stages whose vertices are settled each on
// its own (nothing one vertex writes is read for another), so the result does not depend
// on how the range is split. Small ranges run on the caller's thread alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RunControl.h"
#include "pyramid/PartWorker.h"

// Below this many vertices a second thread costs more than it saves.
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

// f(begin, end, part) over the vertices [0, n).
template <typename F>
void ForRanges(int32_t n, F&& f) {
    ForParts(n, SecondPartBegin(n), f);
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
