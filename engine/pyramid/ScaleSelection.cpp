// Re-rendering from a finished pyramid: a stored level as it was, or a scale cut that takes
// for each pixel the highest region whose luminance deviation does not exceed the scale.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "pyramid/Pyramid.h"

namespace {

// Pixels rendered per block: the block's cut is still in cache when it is painted.
constexpr int32_t kBlockPixels = 4096;

// Only vertices the map of level top - 1 points to can carry the flag (levels are built
// with it clear and only cuts set it, writing what they set into that map).
void ClearShown(Vertex* const* cut, int32_t pixelCount) {
    const Vertex* last = nullptr;
    for (int32_t p = 0; p < pixelCount; ++p) {
        if (cut[p] == last) continue;
        last = cut[p];
        cut[p]->shown = 0;
    }
}

// The same for the vertices of level 0 only. Few pixels of a cut show level 0, so the test
// is nearly always false and a plain address test per pixel beats tracking runs.
void ClearBaseShown(Vertex* const* cut, int32_t pixelCount, const Vertex* base, int32_t count) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(base);
    const uintptr_t bytes = static_cast<uintptr_t>(count) * sizeof(Vertex);
    for (int32_t p = 0; p < pixelCount; ++p) {
        if (reinterpret_cast<uintptr_t>(cut[p]) - begin < bytes) cut[p]->shown = 0;
    }
}

// The cut pixel by pixel, each walking the maps downward; needs no storage of its own, so
// it stands in when the per-vertex choices cannot be allocated.
int CutPixelByPixel(Pyramid* pyramid, Vertex** cut, int32_t highest, float scale) {
    const Vertex* tested[kMaxLevels] = {};
    bool tooCoarse[kMaxLevels] = {};
    int regions = 0;
    for (int32_t p = 0; p < pyramid->pixelCount; ++p) {
        int32_t j = highest;
        Vertex* v = pyramid->recfields[j][p];
        for (;;) {
            if (v != tested[j]) {
                tested[j] = v;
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
    return regions;
}

// One slice per level 1..highest, indexed like the level's vertex array, in one block.
Vertex** AllocateChoices(const Pyramid* pyramid, int32_t highest) {
    size_t total = 0;
    for (int32_t j = 1; j <= highest; ++j) total += static_cast<size_t>(pyramid->counts[j]);
    return static_cast<Vertex**>(std::malloc(std::max<size_t>(total, 1) * sizeof(Vertex*)));
}

// Receptive fields nest (a vertex's pixels all lie in its parent's field), so a pixel's
// choice depends only on its level-1 vertex. Settles top-down, for every vertex of levels
// 1..highest, the vertex shown for its pixels (null: they show their level-0 vertices):
// walking the vertex arrays in order costs far less than following each pixel's parents,
// whose records lie scattered. Every vertex has pixels, so a vertex that chooses itself is
// shown; the flags of these levels are rewritten here. Returns the slice of level 1 and
// adds the shown vertices to regions.
Vertex** SettleChoices(const Pyramid* pyramid, int32_t highest, float scale, Vertex** block,
                       int* regions) {
    Vertex** above = nullptr;
    Vertex** choices = block;
    for (int32_t j = 1; j <= highest; ++j) choices += pyramid->counts[j];
    for (int32_t j = highest; j >= 1; --j) {
        choices -= pyramid->counts[j];
        Vertex* vertices = pyramid->levels[j];
        const Vertex* parents = pyramid->levels[j + 1];
        for (int32_t i = 0; i < pyramid->counts[j]; ++i) {
            Vertex* v = &vertices[i];
            Vertex* chosen = above != nullptr ? above[v->parent - parents] : nullptr;
            // A deviation that does not compare (NaN) stops the descent.
            if (chosen == nullptr && !(v->deviation > scale)) chosen = v;
            choices[i] = chosen;
            const uint8_t shown = chosen == v ? 1 : 0;
            *regions += shown;
            // Written only when it changes, so that unchanged records stay clean in cache.
            if (v->shown != shown) v->shown = shown;
        }
        above = choices;
    }
    return choices;
}

// Writes the cut of pixels start..end-1 from the level-1 choices (null when the pixels
// show level 0); returns the level-0 vertices newly shown.
int CutBlock(const Pyramid* pyramid, Vertex* const* choices, Vertex** cut, int32_t start,
             int32_t end) {
    Vertex* const* base = pyramid->recfields[0];
    Vertex* const* fields = choices != nullptr ? pyramid->recfields[1] : nullptr;
    const Vertex* level1 = pyramid->levels[1];
    int regions = 0;
    for (int32_t p = start; p < end; ++p) {
        Vertex* v = fields != nullptr ? choices[fields[p] - level1] : nullptr;
        if (v == nullptr) {
            v = base[p];
            if (!v->shown) {
                v->shown = 1;
                ++regions;
            }
        }
        cut[p] = v;
    }
    return regions;
}

}  // namespace

int CutAtScale(Pyramid* pyramid, LevelOutputs* outputs, float scale) {
    const int32_t top = pyramid->level;
    const int32_t highest = top - 2;
    // The cut is written into the map of the last rendered level; only the levels below
    // it are read, so one cut never influences the next.
    Vertex** cut = pyramid->recfields[top - 1];
    uint8_t* image = outputs->images[top - 1];
    Vertex** block = highest >= 1 ? AllocateChoices(pyramid, highest) : nullptr;
    if (highest >= 1 && block == nullptr) {
        ClearShown(cut, pyramid->pixelCount);
        const int regions = CutPixelByPixel(pyramid, cut, highest, scale);
        RenderLevel(image, cut, pyramid->pixelCount, pyramid->channels);
        return regions;
    }

    // Level 0's flags are cleared through the last cut; the levels above are rewritten.
    ClearBaseShown(cut, pyramid->pixelCount, pyramid->levels[0], pyramid->counts[0]);
    int regions = 0;
    Vertex* const* choices =
        highest >= 1 ? SettleChoices(pyramid, highest, scale, block, &regions) : nullptr;
    const size_t channels = static_cast<size_t>(pyramid->channels);
    for (int32_t start = 0; start < pyramid->pixelCount; start += kBlockPixels) {
        const int32_t end = std::min(pyramid->pixelCount, start + kBlockPixels);
        regions += CutBlock(pyramid, choices, cut, start, end);
        RenderLevel(image + start * channels, cut + start, end - start, pyramid->channels);
    }
    std::free(block);
    return regions;
}

void RenderStoredLevel(Pyramid* pyramid, LevelOutputs* outputs, int32_t k) {
    RenderLevel(outputs->images[k], pyramid->recfields[k], pyramid->pixelCount,
                pyramid->channels);
}
