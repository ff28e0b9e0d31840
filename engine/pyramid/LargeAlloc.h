// Allocation of the arrays as large as an image (planes, maps, level arrays, working lists,
// images). A first write to fresh memory costs the system one fault per page, most of a
// large run's system time on 4 KB pages, and how often a run pays it would otherwise depend
// on the C library's heap settings, which belong to the program. So arrays of 128 KB and
// more are mappings of the engine's own: asked for 2 MB pages where the system grants them
// on request, and, once released, kept in a cache shared by every run of the process (up to
// kKeptLargeBytes) that later arrays are cut from, or made of, pages already written.
// Smaller arrays come from the heap. Safe from any thread.
#pragma once

#include <cstddef>

// Released memory the cache keeps at most; what is released past it goes back to the system.
constexpr size_t kKeptLargeBytes = size_t{192} << 20;

// Room for count * size bytes, contents unspecified, never null for a zero size; null when
// the size overflows or the memory cannot be had. Released with ReleaseLarge only.
void* AllocateLargeUnfilled(size_t count, size_t size);
// As AllocateLargeUnfilled, every byte zero.
void* AllocateLargeZeroed(size_t count, size_t size);
// Resizes to count * size bytes, the contents kept up to the smaller size; on failure null,
// and data stays as it was. Null data allocates.
void* ReallocateLargeUnfilled(void* data, size_t count, size_t size);
// Gives back what the three above returned; harmless on null.
void ReleaseLarge(void* data);

// Maps about `bytes` bytes (kKeptLargeBytes at most) of fresh memory, writes every page in (zero)
// and keeps it in the cache, so that the arrays of a run that follows are cut from pages already
// written. Meant for a thread that would otherwise idle while the image is decoded. Does nothing
// where the arrays come from the heap, or when the memory cannot be had.
void PrefillLargeCache(size_t bytes);
// What the cache holds now, in bytes (for tests and benchmarks).
size_t CachedLargeBytes();
// Gives the whole cache back to the system.
void TrimLargeCache();

// Asks for 2 MB pages for those lying wholly inside [data, data + bytes) of 4 MB or more
// (a smaller range holds one at most); advice only.
void AdviseHugePages(void* data, size_t bytes);
