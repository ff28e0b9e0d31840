// Test helper: a finished pyramid laid out by hand as a run leaves it (kept colours,
// deviations and parents per level, over pixels or over a basin map, one shared image), and
// the plain rules its pictures are checked against: a pixel's vertex of level j found by
// following parents one at a time, and the video-range YCbCr to RGB conversion.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "pyramid/Pyramid.h"

// Vertex i of level j.
using VertexId = std::pair<int, int>;

class StoredPyramid {
public:
    // counts[l] vertices on levels 0..top (top = counts.size() - 1), levels 0..top - 1
    // rendered. An empty baseMap makes a pyramid over pixels (counts[0] must be the pixel
    // count). Colours are 128 and deviations 0 until set; parents must all be set.
    StoredPyramid(int width, int height, int channels, const std::vector<int32_t>& baseMap,
                  const std::vector<int>& counts) {
        std::memset(&pyramid, 0, sizeof pyramid);
        std::memset(&outputs, 0, sizeof outputs);
        const int pixels = width * height;
        const int top = static_cast<int>(counts.size()) - 1;
        pyramid.width = width;
        pyramid.height = height;
        pyramid.pixelCount = pixels;
        pyramid.channels = channels;
        pyramid.level = top;
        for (int l = 0; l <= top; ++l) {
            pyramid.counts[l] = counts[l];
            PyramidLevel& level = pyramid.levels[l];
            if (l == 0 && baseMap.empty()) {
                // Over pixels level 0's colours are the planes and it has no deviations.
                pyramid.luminance = Bytes(pixels);
                pyramid.chroma_b = Bytes(pixels);
                pyramid.chroma_r = Bytes(pixels);
                level.y = pyramid.luminance;
                level.cb = pyramid.chroma_b;
                level.cr = pyramid.chroma_r;
                level.parent = static_cast<int32_t*>(std::calloc(Size(pixels), sizeof(int32_t)));
                continue;
            }
            if (AllocateKeptLevel(&level, counts[l]) != 0) std::abort();
            std::memset(level.y, 128, Size(counts[l]));
            std::memset(level.cb, 128, Size(counts[l]));
            std::memset(level.cr, 128, Size(counts[l]));
            for (int i = 0; i < counts[l]; ++i) {
                level.deviation[i] = 0.0f;
                level.parent[i] = 0;
            }
        }
        if (!baseMap.empty()) {
            pyramid.baseMap = static_cast<int32_t*>(std::malloc(Size(pixels) * sizeof(int32_t)));
            std::memcpy(pyramid.baseMap, baseMap.data(), Size(pixels) * sizeof(int32_t));
        }
        pyramid.image = Bytes(pixels * channels);
        for (int k = 0; k < top; ++k) {
            outputs.images[k] = pyramid.image;
            outputs.regionCounts[k] = counts[k];
        }
        outputs.levelCount = top;
    }
    ~StoredPyramid() { ReleasePyramid(&pyramid, &outputs); }
    StoredPyramid(const StoredPyramid&) = delete;
    StoredPyramid& operator=(const StoredPyramid&) = delete;

    int top() const { return pyramid.level; }
    int pixels() const { return pyramid.pixelCount; }
    void SetColour(int l, int i, int y, int cb, int cr) {
        pyramid.levels[l].y[i] = static_cast<uint8_t>(y);
        pyramid.levels[l].cb[i] = static_cast<uint8_t>(cb);
        pyramid.levels[l].cr[i] = static_cast<uint8_t>(cr);
    }

    // Vertex of level j holding pixel p.
    int VertexOf(int j, int p) const {
        int v = pyramid.baseMap ? pyramid.baseMap[p] : p;
        for (int l = 0; l < j; ++l) v = pyramid.levels[l].parent[v];
        return v;
    }
    std::vector<VertexId> LevelMap(int j) const {
        std::vector<VertexId> map;
        for (int p = 0; p < pixels(); ++p) map.push_back({j, VertexOf(j, p)});
        return map;
    }

    // Level k as RenderStoredLevel paints it.
    std::vector<uint8_t> Render(int k) {
        if (RenderStoredLevel(&pyramid, &outputs, k) != 0) return {};
        return Shown();
    }
    // What the shared image holds now.
    std::vector<uint8_t> Shown() const {
        return std::vector<uint8_t>(pyramid.image,
                                    pyramid.image + Size(pixels() * pyramid.channels));
    }
    std::vector<uint32_t> Labels(int k, int* count) {
        std::vector<uint32_t> labels(Size(pixels()));
        *count = LabelShownRegions(&pyramid, k, labels.data());
        return labels;
    }

    // The picture of one vertex per pixel, by the conversion formula, three channels.
    std::vector<uint8_t> Picture(const std::vector<VertexId>& vertices) const {
        std::vector<uint8_t> image;
        for (const VertexId& v : vertices) {
            const PyramidLevel& level = pyramid.levels[v.first];
            for (uint8_t c : Rgb(level.y[v.second], level.cb[v.second], level.cr[v.second]))
                image.push_back(c);
        }
        return image;
    }

    static std::vector<uint8_t> Rgb(int y, int cb, int cr) {
        const int luma = static_cast<int>(1.164 * (y - 16));
        const int b = cb - 128, r = cr - 128;
        const int rgb[3] = {static_cast<int>(luma + 1.596 * r),
                            static_cast<int>(luma - 0.391 * b - 0.813 * r),
                            static_cast<int>(luma + 2.018 * b)};
        std::vector<uint8_t> out;
        for (int c : rgb) out.push_back(static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c));
        return out;
    }

    // Regions numbered 1..R in the order of their first pixel.
    template <typename T>
    static std::vector<uint32_t> FirstPixelNumbers(const std::vector<T>& ids) {
        std::map<T, uint32_t> numbers;
        std::vector<uint32_t> labels;
        for (const T& id : ids)
            labels.push_back(
                numbers.emplace(id, static_cast<uint32_t>(numbers.size() + 1)).first->second);
        return labels;
    }

    Pyramid pyramid;
    LevelOutputs outputs;

private:
    static size_t Size(int n) { return static_cast<size_t>(n > 0 ? n : 1); }
    static uint8_t* Bytes(int n) { return static_cast<uint8_t*>(std::calloc(Size(n), 1)); }
};
