// The records of the irregular pyramid: a stack of region adjacency graphs over one image.
#pragma once

#include <cstdint>

#include "EngineRecords.h"
#include "pyramid/GrowList.h"

// Every vertex list is created with this many slots and grows by this many.
constexpr int32_t kGrowStep = 10;

struct PyramidParams {
    int32_t reserved1;       // 0, not read
    int32_t reserved2;       // 0, not read
    int32_t colorThreshold;  // bound on the colour distance between neighbours
    float meanThreshold;     // bound on the mean luminance difference along a boundary
    int32_t minArea;         // smaller vertices take their most similar neighbour's colour
    int32_t reserved6;       // 99, not read
    int32_t reserved7;       // not set, not read
};

// The boundary between a vertex and one of its neighbours, seen from the vertex's side.
struct Edge {
    uint8_t active;   // 1 when the two vertices may merge
    int32_t diffY;
    int32_t diffCb;
    int32_t diffCr;
    int32_t pairs;    // pixel pairs behind the differences
    IntList pixels;   // boundary pixels; empty: the basin build counts pairs without them
};

// One region of one level.
struct Vertex {
    VertexList neighborhood;
    EdgeList edges;         // edge k belongs to neighbour k
    Vertex* parent;         // the vertex of the next level this one is contracted into
    uint8_t candidate;
    uint8_t survivor;
    uint8_t y;
    uint8_t cb;
    uint8_t cr;
    int64_t sumY;
    double sumCb;
    int32_t sumCr;
    float deviation;        // luminance standard deviation (a pixel vertex: its luminance)
    double sumY2;
    int32_t index;          // position in the level's array
    float key;
    int32_t area;           // pixels in the receptive field
    int32_t threshold;      // adaptive luminance threshold of survivor selection
    uint8_t shown;          // set by scale selection on the vertices it draws
};

struct Pyramid {
    Vertex* levels[kMaxLevels];      // vertex array of each level
    Vertex** recfields[kMaxLevels];  // receptive-field map of each level: pixel -> vertex
    PyramidParams params;
    int32_t level;                   // level being worked on; the top level after a run
    int32_t counts[kMaxLevels];      // vertices per level
    int32_t width;
    int32_t height;
    int32_t pixelCount;
    int32_t reserved;
    float chromaRatio;               // luminance range / chroma range
    uint8_t* luminance;              // Y plane
    uint8_t* chroma_b;               // Cb plane
    uint8_t* chroma_r;               // Cr plane
    float* mean_gray;                // scratch accumulators, indexed by vertex index
    float* mean_cb;
    float* mean_cr;
    int32_t growStep;
    int32_t channels;                // channel count of the caller's image
    float maxDeviation;              // largest deviation of any vertex above level 0
};
