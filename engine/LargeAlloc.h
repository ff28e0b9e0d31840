// Allocation of the arrays as large as an image (planes, maps, level arrays, working lists,
// images). A first write to fresh memory costs the system one fault per page; on 4 KB
// pages that is most of a large run's system time, so arrays of several megabytes ask for
// 2 MB pages where the system grants them on request. Only the 2 MB pages that lie wholly
// inside an array are asked for: rounding arrays up to whole large pages would raise the
// peak memory of a run.
#pragma once

#include <cstddef>

// As malloc(count * size), never null for a zero size; null when the size overflows or the
// memory cannot be had. Released with free.
void* AllocateLargeUnfilled(size_t count, size_t size);
// As realloc to count * size bytes, contents kept.
void* ReallocateLargeUnfilled(void* data, size_t count, size_t size);
// Asks for 2 MB pages for those lying wholly inside [data, data + bytes) of 4 MB or more
// (a smaller range holds one at most); advice only.
void AdviseHugePages(void* data, size_t bytes);
