// Test helper: a pyramid whose level 0 is laid out by hand from a vertex table, an
// adjacency list (neighbour order as given) and a pixel-to-vertex label image.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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

class LevelFixture {
public:
    explicit LevelFixture(const LevelSpec& spec) {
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
        pyramid.growStep = kGrowStep;
        pyramid.channels = 3;
        pyramid.chromaRatio = spec.chromaRatio;
        pyramid.params.colorThreshold = spec.colorThreshold;
        pyramid.params.meanThreshold = spec.meanThreshold;
        pyramid.params.minArea = spec.minArea;
        // At least one entry per vertex: hand-made areas need not match the pixels.
        const size_t entries = static_cast<size_t>(pixels > n ? pixels : n);
        pyramid.mean_gray = static_cast<float*>(std::calloc(entries, sizeof(float)));
        pyramid.mean_cb = static_cast<float*>(std::calloc(entries, sizeof(float)));
        pyramid.mean_cr = static_cast<float*>(std::calloc(entries, sizeof(float)));
        pyramid.luminance = static_cast<uint8_t*>(std::calloc(entries, 1));
        pyramid.chroma_b = static_cast<uint8_t*>(std::calloc(entries, 1));
        pyramid.chroma_r = static_cast<uint8_t*>(std::calloc(entries, 1));

        pyramid.counts[0] = n;
        pyramid.levels[0] = static_cast<Vertex*>(std::calloc(static_cast<size_t>(n), sizeof(Vertex)));
        Vertex* level = pyramid.levels[0];
        for (int i = 0; i < n; ++i) {
            const VertexSpec& s = spec.vertices[i];
            Vertex& v = level[i];
            v.y = static_cast<uint8_t>(s.y);
            v.cb = static_cast<uint8_t>(s.cb);
            v.cr = static_cast<uint8_t>(s.cr);
            v.area = s.area;
            v.sumY = int64_t{s.y} * s.area;
            v.sumY2 = static_cast<double>(s.y) * s.y * s.area;
            v.sumCb = static_cast<double>(s.cb) * s.area;
            // Not read above level 0; kept in range for huge hand-made areas.
            v.sumCr = static_cast<int32_t>(std::min<int64_t>(int64_t{s.cr} * s.area, INT32_MAX));
            v.deviation = s.deviation;
            v.index = i;
            v.parent = &v;
            CreateVertexList(&v.neighborhood, kGrowStep);
            CreateEdgeList(&v.edges, kGrowStep);
        }
        for (int i = 0; i < n && i < static_cast<int>(spec.neighbours.size()); ++i) {
            for (int j : spec.neighbours[i]) {
                PushPointer(&level[i].neighborhood, kGrowStep, &level[j]);
                Edge edge{};
                edge.pairs = 1;
                PushEdge(&level[i].edges, kGrowStep, edge);
            }
        }
        pyramid.recfields[0] =
            static_cast<Vertex**>(std::calloc(static_cast<size_t>(pixels), sizeof(Vertex*)));
        for (int p = 0; p < pixels; ++p) {
            const Vertex& v = level[labels[p]];
            pyramid.recfields[0][p] = &level[labels[p]];
            pyramid.luminance[p] =
                static_cast<uint8_t>(spec.luminance.empty() ? v.y : spec.luminance[p]);
            pyramid.chroma_b[p] = v.cb;
            pyramid.chroma_r[p] = v.cr;
        }
    }
    ~LevelFixture() { ReleasePyramid(&pyramid, &outputs); }
    LevelFixture(const LevelFixture&) = delete;
    LevelFixture& operator=(const LevelFixture&) = delete;

    Vertex& at(int level, int i) { return pyramid.levels[level][i]; }
    Vertex* level(int l) { return pyramid.levels[l]; }
    Edge& edge(int level, int i, int k) { return pyramid.levels[level][i].edges.items[k]; }

    // Allocates level L + 1 and runs the four construction steps on level L.
    int Contract() {
        const int l = pyramid.level;
        int survivors = 0;
        for (int i = 0; i < pyramid.counts[l]; ++i) survivors += at(l, i).survivor;
        pyramid.counts[l + 1] = survivors;
        pyramid.levels[l + 1] =
            static_cast<Vertex*>(std::calloc(static_cast<size_t>(survivors), sizeof(Vertex)));
        if (BuildLevel(&pyramid, level(l), level(l + 1)) != 0) return -1;
        LinkNonSurvivors(&pyramid, level(l));
        ComputeLevelAttributes(&pyramid, level(l));
        ConnectNextLevel(&pyramid, level(l));
        return 0;
    }

    // Positions of a vertex's neighbours in their level's array, in slot order.
    std::vector<int> NeighbourIndices(int level, int i) {
        std::vector<int> indices;
        const Vertex& v = at(level, i);
        for (int k = 0; k < v.neighborhood.count; ++k) indices.push_back(v.neighborhood.items[k]->index);
        return indices;
    }

    Pyramid pyramid;
    LevelOutputs outputs;
};
