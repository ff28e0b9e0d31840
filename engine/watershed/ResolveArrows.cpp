// Follows every pixel's arrows down to the basin number at their end and writes it into
// each pixel of the chain; resolved pixels end later chains at once.
#include "pyramid/GrowList.h"
#include "watershed/StackChunk.h"
#include "watershed/Watershed.h"

int ResolveArrows(const uint8_t* plane, int32_t* labels, int32_t width, int32_t height,
                  float percent) {
    (void)plane;  // the arrows alone decide
    // Index step of each arrow, by -code; the same moves as NeighborFromCode.
    int32_t step[8];
    for (int32_t code = 0; code >= DIR_SW; --code) {
        int32_t nx = 0;
        int32_t ny = 0;
        NeighborFromCode(0, 0, code, &nx, &ny);
        step[-code] = ny * width + nx;
    }
    const int32_t chunk = StackChunk(width, height, percent);
    IntList chain;
    if (CreateIntList(&chain, chunk) == -1) return -1;
    const int32_t pixels = width * height;
    for (int32_t i = 0; i < pixels; ++i) {
        // Most chains are one step long: every arrow to W, NW, N or NE ends on a pixel
        // already resolved. A basin pixel looks at itself, so only a longer chain branches.
        const int32_t label = labels[i];
        const int32_t arrow = -static_cast<int32_t>(label < 1);  // all ones for an arrow
        const int32_t target = labels[i + (step[-label & 7] & arrow)];
        if (target >= 1) {
            labels[i] = target;
            continue;
        }
        int32_t v = i;
        while (labels[v] < 1) {
            if (chain.count < chain.capacity) {
                chain.items[chain.count++] = v;
            } else if (PushInt(&chain, chunk, v) == -1) {
                ReleaseIntList(&chain);
                return -1;
            }
            v += step[-labels[v]];
        }
        const int32_t basin = labels[v];
        while (chain.count > 0) labels[chain.items[--chain.count]] = basin;
    }
    ReleaseIntList(&chain);
    return 0;
}
