// Zero-filled allocation of the pyramid's large arrays (vertex arrays, list pools,
// receptive-field maps, level images), asking the system for huge pages where it offers
// them: a level of a large image touches hundreds of megabytes once, and page faults would
// dominate.
#pragma once

#include <cstddef>

// Like calloc(count, size); the result is released with free.
void* AllocateLarge(size_t count, size_t size);
// The same without the zero fill, for arrays written whole before anything reads them (the
// maps above level 0 and the level images): filling them would be one more pass over
// hundreds of megabytes.
void* AllocateLargeUnfilled(size_t count, size_t size);
