// How much freed memory the window program keeps for its next segmentation.
#pragma once

#include <cstddef>

// Freed memory kept by the process between runs, at most.
constexpr size_t kKeptHeapBytes = size_t{100} << 20;

// Large arrays to the system directly, freed heap memory past kKeptHeapBytes returned at
// once. Called once, before anything is allocated.
void SetHeapPolicy();

// Gives the system back the freed memory past kKeptHeapBytes, wherever it lies in the heap
// (after a run, its working arrays are freed but sit between live blocks).
void ReturnFreedMemory();
