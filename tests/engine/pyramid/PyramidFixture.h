// A pyramid record prepared the way the driver leaves it before level 0 is built: planes of
// exact size and the level-0 vertex count, with the build's working storage beside it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pyramid/Pyramid.h"

struct Planes {
    std::vector<uint8_t> y;
    std::vector<uint8_t> cb;
    std::vector<uint8_t> cr;
};

class TestPyramid {
public:
    // Empty plane vectors stand for planes of the constant 128.
    TestPyramid(int32_t width, int32_t height, const Planes& planes, int32_t vertexCount) {
        std::memset(&record_, 0, sizeof record_);
        const int32_t pixels = width * height;
        record_.width = width;
        record_.height = height;
        record_.pixelCount = pixels;
        record_.counts[0] = vertexCount;
        // Exact sizes, so that the sanitizer sees any read past a plane.
        record_.luminance = CopyPlane(planes.y, pixels);
        record_.chroma_b = CopyPlane(planes.cb, pixels);
        record_.chroma_r = CopyPlane(planes.cr, pixels);
    }
    ~TestPyramid() { ReleasePyramid(&record_, nullptr); }
    TestPyramid(const TestPyramid&) = delete;
    TestPyramid& operator=(const TestPyramid&) = delete;

    Pyramid* get() { return &record_; }
    PyramidWork* work() { return &work_; }

    // Neighbour lists of a level, in list order.
    template <typename Level>
    static std::vector<std::vector<int32_t>> Lists(const Level& level) {
        std::vector<std::vector<int32_t>> lists(static_cast<size_t>(level.count));
        for (int32_t v = 0; v < level.count; ++v)
            level.ForEachNeighbour(v, [&](auto, int32_t u) { lists[v].push_back(u); });
        return lists;
    }

private:
    static uint8_t* CopyPlane(const std::vector<uint8_t>& values, int32_t pixels) {
        auto* plane =
            static_cast<uint8_t*>(std::malloc(static_cast<size_t>(pixels > 0 ? pixels : 1)));
        for (int32_t i = 0; i < pixels; ++i) plane[i] = values.empty() ? 128 : values[i];
        return plane;
    }

    Pyramid record_;
    PyramidWork work_;
};
