// Allocation of the arrays as large as an image. A first write to fresh memory costs the
// system one fault per page; on 4 KB pages that is most of a large run's system time, so
// arrays of several megabytes ask for 2 MB pages where the system grants them on request.
#pragma once

#include <cstddef>

// As malloc and realloc; the memory is used the same way whatever pages back it.
void* AllocateLarge(size_t bytes);
void* ReallocateLarge(void* data, size_t bytes);
