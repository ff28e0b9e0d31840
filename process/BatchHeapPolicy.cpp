/*
 * Pins glibc malloc's thresholds process-wide through mallopt, which also stops glibc adjusting
 * them itself.
 */
#include "BatchHeapPolicy.h"

#include <malloc.h>

void SetBatchHeapPolicy() {
    mallopt(M_MMAP_THRESHOLD, kBatchOwnMappingBytes);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kBatchKeptHeapBytes));
}

void SetBatchWorkerHeapPolicy() {
    SetBatchHeapPolicy();
    mallopt(M_ARENA_MAX, 1);
}
