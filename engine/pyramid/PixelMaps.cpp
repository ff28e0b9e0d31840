// Pixel maps of stored levels, composed from the parents.
#include "pyramid/PixelMaps.h"

int ComputeLevelMap(const Pyramid* pyramid, int32_t k, int32_t* map) {
    const int32_t n = pyramid->pixelCount;
    if (k == 0 || (k == 1 && pyramid->baseMap == nullptr)) {
        // Level 0 itself, or its parents over pixels: no composing needed.
        const int32_t* source = k == 0 ? pyramid->baseMap : pyramid->levels[0].parent;
        for (int32_t p = 0; p < n; ++p) map[p] = source ? source[p] : p;
        return 0;
    }
    const int32_t floor = LookupLevel(pyramid);
    const int32_t largest = LargestCount(pyramid, k);
    Scratch<int32_t> values, spare;
    if (!values.Fit(static_cast<size_t>(largest)) || !spare.Fit(static_cast<size_t>(largest)))
        return -1;
    for (int32_t i = 0; i < pyramid->counts[k]; ++i) values.data[i] = i;
    const int32_t* atFloor = PullDown(pyramid, k, floor, values.data, spare.data);
    ForEachPixelValue(pyramid, atFloor, [map](int32_t p, int32_t v, int) { map[p] = v; });
    return 0;
}
