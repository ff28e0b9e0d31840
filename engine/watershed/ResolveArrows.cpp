// Follows every pixel's arrows down to the basin number at their end and writes it into
// each pixel of the chain; resolved pixels end later chains at once.
#include "pyramid/GrowList.h"
#include "watershed/StackChunk.h"
#include "watershed/Watershed.h"

int ResolveArrows(const uint8_t* plane, int32_t* labels, int32_t width, int32_t height,
                  float percent) {
    (void)plane;  // the arrows alone decide
    const int32_t chunk = StackChunk(width, height, percent);
    IntList chain;
    if (CreateIntList(&chain, chunk) == -1) return -1;
    const int32_t pixels = width * height;
    for (int32_t i = 0; i < pixels; ++i) {
        int32_t v = i;
        while (labels[v] < 1) {
            if (PushInt(&chain, chunk, v) == -1) {
                ReleaseIntList(&chain);
                return -1;
            }
            int32_t nx = 0;
            int32_t ny = 0;
            NeighborFromCode(v % width, v / width, labels[v], &nx, &ny);
            v = ny * width + nx;
        }
        const int32_t basin = labels[v];
        while (chain.count > 0) labels[PopInt(&chain)] = basin;
    }
    ReleaseIntList(&chain);
    return 0;
}
