#include "HeapPolicy.h"

#include <malloc.h>

void SetHeapPolicy() { SetBatchWorkerHeapPolicy(); }

void ReturnFreedMemory() { malloc_trim(kKeptHeapBytes); }
