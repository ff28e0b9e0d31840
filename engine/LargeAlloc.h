// Allocation of the arrays as large as an image (planes, maps, level arrays, working lists,
// images), on ordinary pages. 2 MB pages fault less often, but each must be a whole free
// block of the system's, the kind a virtual machine hands back to its host when idle: on
// one, the first run after a pause paid 2.4 ms a megabyte for them against 0.4 on 4 KB
// pages, a third of a megapixel pyramid's time, and gained a tenth of that when warm.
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
