// The window program's heap: the batch heap of process/, since the window too segments one
// image after another, on a worker thread, and readies the heap before each run as the tool
// does (PrepareHeapForRun); freed memory past a bound is given back after each run.
#pragma once

#include <cstddef>

#include "BatchHeapPolicy.h"

// Freed memory kept by the process between runs, at most.
constexpr size_t kKeptHeapBytes = kBatchKeptHeapBytes;

// The batch heap, every thread drawing from the one heap. Called once, before anything is
// allocated.
void SetHeapPolicy();

// Gives the system back the freed memory past kKeptHeapBytes, wherever it lies in the heap
// (after a run, its working arrays are freed but sit between live blocks), when the heap
// holds more than twice that freed.
void ReturnFreedMemory();
