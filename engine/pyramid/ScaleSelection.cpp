// Re-rendering from a finished pyramid: a stored level as it was, or a scale cut that takes
// for each pixel the highest region whose luminance deviation does not exceed the scale.
#include "pyramid/Pyramid.h"

int CutAtScale(Pyramid* pyramid, LevelOutputs* outputs, float scale) {
    const int32_t top = pyramid->level;
    // Only the vertices the map of level top - 1 points to can carry the flag (levels are
    // built with it clear and only cuts set it), so clearing those clears every level.
    Vertex** cut = pyramid->recfields[top - 1];
    for (int32_t p = 0; p < pyramid->pixelCount; ++p) cut[p]->shown = 0;

    // The cut is written into the map of the last rendered level; only the levels below
    // it are read, so one cut never influences the next.
    // Neighbouring pixels mostly share their regions, so each level remembers the last
    // vertex it tested: the test then costs no visit to the vertex.
    const Vertex* tested[kMaxLevels] = {};
    bool tooCoarse[kMaxLevels] = {};
    int regions = 0;
    for (int32_t p = 0; p < pyramid->pixelCount; ++p) {
        int32_t j = top - 2;
        Vertex* v = pyramid->recfields[j][p];
        for (;;) {
            if (v != tested[j]) {
                tested[j] = v;
                // A deviation that does not compare (NaN) stops the descent.
                tooCoarse[j] = v->deviation > scale;
            }
            if (!tooCoarse[j] || j == 0) break;
            --j;
            v = pyramid->recfields[j][p];
        }
        cut[p] = v;
        if (!v->shown) {
            v->shown = 1;
            ++regions;
        }
    }
    RenderLevel(outputs->images[top - 1], cut, pyramid->pixelCount, pyramid->channels);
    return regions;
}

void RenderStoredLevel(Pyramid* pyramid, LevelOutputs* outputs, int32_t k) {
    RenderLevel(outputs->images[k], pyramid->recfields[k], pyramid->pixelCount,
                pyramid->channels);
}
