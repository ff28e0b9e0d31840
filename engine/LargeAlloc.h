// Allocation of the arrays as large as an image (planes, maps, level arrays, working lists,
// images). A first write to fresh memory costs the system one fault per page; on 4 KB
// pages that is most of a large run's system time, so arrays of several megabytes ask for
// 2 MB pages where the system grants them on request. Only the 2 MB pages that lie wholly
// inside an array are asked for: rounding arrays up to whole large pages would raise the
// peak memory of a run.
//
// A program that keeps its freed heap (the command-line tool) writes a run's memory once.
// One that does not (a Python process, with the C library's defaults) would have every run
// write all of its arrays anew, so such a program can have released arrays kept for the
// next run instead: ReleaseLarge keeps them within a budget the program sets.
#pragma once

#include <cstddef>

// As malloc(count * size), never null for a zero size; null when the size overflows or the
// memory cannot be had. Released with ReleaseLarge, or with free (then never kept).
void* AllocateLargeUnfilled(size_t count, size_t size);
// As realloc to count * size bytes, contents kept.
void* ReallocateLargeUnfilled(void* data, size_t count, size_t size);
// The same without asking for large pages, for arrays grown in many small steps: advice at
// every step doubled the page faults of a 24 MP watershed's stacks.
void* ReallocateStepwise(void* data, size_t count, size_t size);
// Elements of `size` bytes that the array of these functions has room for, at least as many
// as asked for.
size_t LargeArrayRoom(const void* data, size_t size);
// Gives back an array of any malloc-family allocation. Arrays of a megabyte or more are
// kept for the next allocations that they fit (up to twice the size asked) while the kept
// arrays stay within the budget; the oldest kept are freed to make room. Thread-safe.
void ReleaseLarge(void* data);
// Sets the budget of kept arrays in bytes (0, the default, keeps none) and frees those kept
// past it.
void KeepReleasedLargeArrays(size_t budget);
// Bytes of the released arrays kept now.
size_t KeptLargeArrayBytes();
// Asks for 2 MB pages for those lying wholly inside [data, data + bytes) of 4 MB or more
// (a smaller range holds one at most); advice only.
void AdviseHugePages(void* data, size_t bytes);
