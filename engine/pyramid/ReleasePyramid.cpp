// Release of a pyramid: the only place that frees what a pyramid run allocated, used both
// for a retained result and for a run that failed half-way.
#include "LargeAlloc.h"

#include "pyramid/Pyramid.h"

namespace {

template <typename T>
void FreeAndClear(T*& pointer) {
    ReleaseLarge(pointer);
    pointer = nullptr;
}

}  // namespace

void ReleasePyramid(Pyramid* pyramid, LevelOutputs* outputs) {
    for (int32_t l = 0; l < kMaxLevels; ++l) {
        PyramidLevel& level = pyramid->levels[l];
        if (level.deviation != nullptr) {
            // One block, headed by the deviations.
            FreeAndClear(level.deviation);
        } else {
            // Level 0 over pixels: its colours are the planes, freed below.
            FreeAndClear(level.parent);
        }
        level = PyramidLevel{};
    }
    if (outputs != nullptr) {
        for (int32_t l = 0; l < outputs->levelCount && l < kMaxLevels; ++l)
            outputs->images[l] = nullptr;
        outputs->levelCount = 0;
    }
    FreeAndClear(pyramid->image);
    FreeAndClear(pyramid->tables);
    pyramid->tableEntries = 0;
    FreeAndClear(pyramid->luminance);
    FreeAndClear(pyramid->chroma_b);
    FreeAndClear(pyramid->chroma_r);
    FreeAndClear(pyramid->baseMap);
}
