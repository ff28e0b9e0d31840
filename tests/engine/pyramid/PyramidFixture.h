// A pyramid record prepared the way the driver leaves it before level 0 is built: planes,
// a zero-filled level-0 vertex array, a level-0 receptive-field map and the growth step.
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
        record_.growStep = kGrowStep;
        record_.counts[0] = vertexCount;
        // Exact sizes, so that the sanitizer sees any read past a plane.
        record_.luminance = CopyPlane(planes.y, pixels);
        record_.chroma_b = CopyPlane(planes.cb, pixels);
        record_.chroma_r = CopyPlane(planes.cr, pixels);
        record_.levels[0] = static_cast<Vertex*>(std::calloc(vertexCount, sizeof(Vertex)));
        record_.recfields[0] = static_cast<Vertex**>(std::calloc(pixels, sizeof(Vertex*)));
    }
    ~TestPyramid() { ReleasePyramid(&record_, nullptr); }
    TestPyramid(const TestPyramid&) = delete;
    TestPyramid& operator=(const TestPyramid&) = delete;

    Pyramid* get() { return &record_; }
    Vertex& vertex(int32_t k) { return record_.levels[0][k]; }

    // Positions of a vertex's neighbours in the level-0 array, in list order.
    std::vector<int32_t> Neighbours(int32_t k) {
        const Vertex& v = vertex(k);
        std::vector<int32_t> out;
        for (int32_t n = 0; n < v.neighborhood.count; ++n) {
            out.push_back(static_cast<int32_t>(v.neighborhood.items[n] - record_.levels[0]));
        }
        return out;
    }

    // The edge from vertex k to vertex to; null when they are not neighbours.
    const Edge* EdgeTo(int32_t k, int32_t to) {
        const Vertex& v = vertex(k);
        for (int32_t n = 0; n < v.neighborhood.count; ++n) {
            if (v.neighborhood.items[n] == &record_.levels[0][to]) return &v.edges.items[n];
        }
        return nullptr;
    }

private:
    static uint8_t* CopyPlane(const std::vector<uint8_t>& values, int32_t pixels) {
        auto* plane = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(pixels)));
        for (int32_t i = 0; i < pixels; ++i) plane[i] = values.empty() ? 128 : values[i];
        return plane;
    }

    Pyramid record_;
};
