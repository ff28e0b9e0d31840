// The heap of a process that segments one image after another: the command-line tool, the
// window, and the worker processes that a batch starts. With the C library's
// defaults such a process maps most of a run's arrays anew and gives them back when they
// are freed, so every run writes its memory for the first time again, one page fault per
// 4 KB: a sixth of a run's time or more, and most of it on the run's own threads.
#pragma once

#include <cstddef>

// Working arrays up to this size come from the heap.
constexpr int kBatchOwnMappingBytes = 16 << 20;
// Freed heap memory kept rather than given back.
constexpr size_t kBatchKeptHeapBytes = size_t{128} << 20;

// Arrays larger than a photograph's level arrays are mapped on their own (a large image's
// peak stays what its arrays need); freed heap memory up to kBatchKeptHeapBytes is kept for
// the next level and the next file. A setting of the whole process, for programs that own
// theirs: called once, before anything large is allocated.
void SetBatchHeapPolicy();

// SetBatchHeapPolicy for a worker that runs its files on a thread of a pool: every thread
// then draws from the one heap. A thread's own arena holds at most 64 MB and maps the rest
// anew each time, and a heap readied before a run (RunHeap.h) would be in another arena.
void SetBatchWorkerHeapPolicy();
