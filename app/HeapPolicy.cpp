#include "HeapPolicy.h"

#include <malloc.h>

#include "LargeAlloc.h"

void SetHeapPolicy() {
    SetBatchWorkerHeapPolicy();
    // Given back by a run, the engine's arrays serve the next one as they are; the trim after
    // each run would otherwise hand their pages back and have them written anew.
    KeepReleasedLargeArrays(kKeptHeapBytes);
}

void ReturnFreedMemory() {
    // A trim walks the heap, and every page it hands back is written anew by the next run:
    // worth it only once a run has left more freed memory than is kept.
    if (mallinfo2().fordblks > kKeptHeapBytes) malloc_trim(kKeptHeapBytes);
}
