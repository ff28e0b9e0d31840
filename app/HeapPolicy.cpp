#include "HeapPolicy.h"

#include <malloc.h>

#include "LargeAlloc.h"

void SetHeapPolicy() {
    SetBatchWorkerHeapPolicy();
    // Given back by a run, the engine's arrays serve the next one as they are; the trim after
    // each run would otherwise hand their pages back and have them written anew.
    KeepReleasedLargeArrays(kKeptHeapBytes);
}

namespace {

constexpr size_t kTrimmedHeapBytes = 2 * kKeptHeapBytes;

}  // namespace

void ReturnFreedMemory() {
    // A trim walks the heap, and every page it hands back is written anew by the next run:
    // worth it only once a run has left much more freed memory than is kept. A 1 MP run
    // leaves about 140 MB while the last result is still held.
    if (mallinfo2().fordblks > kTrimmedHeapBytes) malloc_trim(kKeptHeapBytes);
}
