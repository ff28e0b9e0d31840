// Zero-filled allocation of the pyramid's large arrays (vertex arrays, list pools,
// receptive-field maps, level images), asking the system for huge pages where it offers
// them: a level of a large image touches hundreds of megabytes once, and page faults would
// dominate.
#pragma once

#include <cstddef>

// Like calloc(count, size); the result is released with free.
void* AllocateLarge(size_t count, size_t size);
