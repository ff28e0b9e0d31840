// Test helper: a pyramid whose level 0 is a region level laid out by hand from a vertex
// table, an adjacency list (neighbour order as given) and a pixel-to-vertex label image.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pyramid/PixelMaps.h"
#include "pyramid/Pyramid.h"

struct VertexSpec {
    int y;
    int area = 1;
    float deviation = 0.0f;
    int cb = 128;
    int cr = 128;
};

struct LevelSpec {
    std::vector<VertexSpec> vertices;
    std::vector<std::vector<int>> neighbours;  // slot order of each vertex's list
    // Pixel -> vertex; empty means one pixel per vertex in a single row.
    std::vector<int> labels;
    int width = 0;
    int height = 0;
    // Per-pixel Y plane; empty means each pixel takes its vertex's y.
    std::vector<int> luminance;
    int colorThreshold = 10;
    float meanThreshold = 1.0f;
    int minArea = 10;
    float chromaRatio = 1.0f;
};

// A width x height image as one vertex per pixel, each listing the pixels around it in the
// fixed visiting order (level 0 over pixels, written as regions). colour(x, y) gives each
// vertex, called pixel by pixel in index order.
template <typename Colour>
LevelSpec PixelRegions(int width, int height, Colour colour) {
    LevelSpec spec;
    spec.width = width;
    spec.height = height;
    for (int p = 0; p < width * height; ++p) {
        const int x = p % width, y = p / width;
        spec.vertices.push_back(colour(x, y));
        spec.labels.push_back(p);
        std::vector<int> around;
        for (int d = 0; d < kNeighbourCount; ++d) {
            const int nx = x + kNeighbourDx[d], ny = y + kNeighbourDy[d];
            if (nx >= 0 && ny >= 0 && nx < width && ny < height) around.push_back(ny * width + nx);
        }
        spec.neighbours.push_back(around);
    }
    return spec;
}

class LevelFixture {
public:
    explicit LevelFixture(const LevelSpec& spec) : spec_(spec) {
        std::memset(&pyramid, 0, sizeof(pyramid));
        std::memset(&outputs, 0, sizeof(outputs));
        const int n = static_cast<int>(spec.vertices.size());
        std::vector<int> labels = spec.labels;
        int width = spec.width, height = spec.height;
        if (labels.empty()) {
            for (int i = 0; i < n; ++i) labels.push_back(i);
            width = n;
            height = 1;
        }
        const int pixels = width * height;
        pyramid.width = width;
        pyramid.height = height;
        pyramid.pixelCount = pixels;
        pyramid.channels = 3;
        pyramid.chromaRatio = spec.chromaRatio;
        pyramid.params.colorThreshold = spec.colorThreshold;
        pyramid.params.meanThreshold = spec.meanThreshold;
        pyramid.params.minArea = spec.minArea;
        // Exact sizes, so that the sanitizer sees any read past a plane.
        const size_t planeBytes = static_cast<size_t>(pixels > 0 ? pixels : 1);
        pyramid.luminance = static_cast<uint8_t*>(std::calloc(planeBytes, 1));
        pyramid.chroma_b = static_cast<uint8_t*>(std::calloc(planeBytes, 1));
        pyramid.chroma_r = static_cast<uint8_t*>(std::calloc(planeBytes, 1));
        pyramid.baseMap = static_cast<int32_t*>(std::calloc(planeBytes, sizeof(int32_t)));

        pyramid.counts[0] = n;
        PyramidLevel& kept = pyramid.levels[0];
        RegionArrays& arrays = work.regions[0];
        size_t listed = 0;
        for (int i = 0; i < n && i < static_cast<int>(spec.neighbours.size()); ++i)
            listed += spec.neighbours[i].size();
        const size_t count = static_cast<size_t>(n);
        ok_ = AllocateKeptLevel(&kept, n) == 0 && arrays.area.Fit(count) &&
              arrays.sumY.Fit(count) && arrays.sumY2.Fit(count) && arrays.threshold.Fit(count) &&
              arrays.flags.Fit(count) && arrays.first.Fit(count + 1) &&
              arrays.neighbours.Fit(listed) && arrays.active.Fit(listed);
        if (!ok_) return;
        levels_[0] = RegionLevel{n,
                                 kept.y,
                                 kept.cb,
                                 kept.cr,
                                 kept.deviation,
                                 kept.parent,
                                 arrays.threshold.data,
                                 arrays.flags.data,
                                 arrays.area.data,
                                 arrays.sumY.data,
                                 arrays.sumY2.data,
                                 arrays.first.data,
                                 arrays.neighbours.data,
                                 arrays.active.data};
        RegionLevel& level = levels_[0];
        size_t slot = 0;
        for (int i = 0; i < n; ++i) {
            const VertexSpec& s = spec.vertices[i];
            level.y[i] = static_cast<uint8_t>(s.y);
            level.cb[i] = static_cast<uint8_t>(s.cb);
            level.cr[i] = static_cast<uint8_t>(s.cr);
            level.deviation[i] = s.deviation;
            level.area[i] = s.area;
            level.sumY[i] = int64_t{s.y} * s.area;
            level.sumY2[i] = static_cast<double>(s.y) * s.y * s.area;
            level.threshold[i] = 0;
            level.flags[i] = 0;
            level.parent[i] = i;
            level.first[i] = static_cast<uint32_t>(slot);
            if (i < static_cast<int>(spec.neighbours.size())) {
                for (int j : spec.neighbours[i]) {
                    level.neighbours[slot] = j;
                    level.active[slot] = 0;
                    ++slot;
                }
            }
        }
        level.first[n] = static_cast<uint32_t>(slot);
        for (int p = 0; p < pixels; ++p) {
            pyramid.baseMap[p] = labels[p];
            pyramid.luminance[p] = static_cast<uint8_t>(spec.luminance.empty() ? level.y[labels[p]]
                                                                               : spec.luminance[p]);
            pyramid.chroma_b[p] = level.cb[labels[p]];
            pyramid.chroma_r[p] = level.cr[labels[p]];
        }
    }
    ~LevelFixture() { ReleasePyramid(&pyramid, &outputs); }
    LevelFixture(const LevelFixture&) = delete;
    LevelFixture& operator=(const LevelFixture&) = delete;

    bool ok() const { return ok_; }

    // The level being decimated (pyramid.level) or the one just built above it; lower levels
    // have given their working arrays to the levels above.
    RegionLevel* level(int l) { return &levels_[l % 2]; }
    // Active byte of slot k of vertex i's list on level l.
    uint8_t& active(int l, int i, int k) {
        RegionLevel* r = level(l);
        return r->active[r->first[i] + static_cast<uint32_t>(k)];
    }
    bool survivor(int l, int i) { return (level(l)->flags[i] & kSurvivor) != 0; }
    void Survive(int l, std::initializer_list<int> vertices) {
        for (int i : vertices) level(l)->flags[i] |= kSurvivor;
    }
    const VertexSpec& spec(int i) const { return spec_.vertices[static_cast<size_t>(i)]; }

    // Builds level L + 1 from the flags of level L (pyramid.level) with the construction
    // steps, stopping at the first that fails, and returns its result.
    int Contract() {
        const int l = pyramid.level;
        RegionLevel* lower = level(l);
        int survivors = 0;
        for (int i = 0; i < lower->count; ++i) survivors += survivor(l, i) ? 1 : 0;
        pyramid.counts[l + 1] = survivors;
        RegionLevel* upper = level(l + 1);
        RegionArrays* arrays = &work.regions[(l + 1) % 2];
        if (BuildLevel(&pyramid, lower, upper, arrays) != 0) return -1;
        if (LinkNonSurvivors(&pyramid, lower) != 0) return -1;
        if (GroupChildren(lower->parent, lower->count, upper->count, &work) != 0) return -1;
        if (ComputeLevelAttributes(&pyramid, lower, upper, &work) != 0) return -1;
        return ConnectNextLevel(lower, upper, arrays, &work);
    }

    // The whole level loop over the hand-made level 0.
    int RunLoop() { return BuildUpperLevels(&pyramid, &outputs, &work, nullptr, &levels_[0]); }

    // Positions of a vertex's neighbours on level l, in slot order.
    std::vector<int> NeighbourIndices(int l, int i) {
        std::vector<int> listed;
        level(l)->ForEachNeighbour(i, [&](uint32_t, int32_t u) { listed.push_back(u); });
        return listed;
    }

    // Vertex of level l holding each level-0 vertex, found by following parents one by one.
    std::vector<int> AncestorsAt(int l) {
        std::vector<int> ancestors;
        for (int i = 0; i < pyramid.counts[0]; ++i) {
            int v = i;
            for (int j = 0; j < l; ++j) v = pyramid.levels[j].parent[v];
            ancestors.push_back(v);
        }
        return ancestors;
    }
    // Sum of the hand-made level-0 areas under vertex v of level l.
    int64_t AreaUnder(int l, int v) {
        const std::vector<int> ancestors = AncestorsAt(l);
        int64_t area = 0;
        for (size_t i = 0; i < ancestors.size(); ++i)
            if (ancestors[i] == v) area += spec_.vertices[i].area;
        return area;
    }

    // Vertex of level l holding each pixel.
    std::vector<int32_t> Map(int l) {
        std::vector<int32_t> map(static_cast<size_t>(pyramid.pixelCount));
        if (ComputeLevelMap(&pyramid, l, map.data()) != 0) map.clear();
        return map;
    }

    Pyramid pyramid;
    LevelOutputs outputs;
    PyramidWork work;

private:
    LevelSpec spec_;
    RegionLevel levels_[2]{};
    bool ok_ = false;
};
