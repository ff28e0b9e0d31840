// Pixel maps of stored levels, composed from the parents.
#include "pyramid/PixelMaps.h"

int ComputeLevelMap(const Pyramid* pyramid, int32_t k, int32_t* map) {
    return ForEachPixelOfLevel(
        pyramid, k, [](int32_t, int32_t i) { return static_cast<uint32_t>(i); },
        [map](int32_t p, uint32_t v) { map[p] = static_cast<int32_t>(v); });
}
