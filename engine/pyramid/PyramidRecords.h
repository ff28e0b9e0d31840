// The records of the irregular pyramid: a stack of region adjacency graphs over one image.
//
// How a pyramid is held. Vertices are numbered 0..count-1 within their level (a vertex's
// number is its index), and every attribute is a flat array indexed by that number. What a
// finished pyramid keeps of each level is what rendering and scale cuts read: the colour,
// the luminance deviation and the parent (the number of the vertex of the level above that
// it was contracted into). A level's pixel map is never stored; the vertex of level k holding
// pixel p is found by following parents up from level 0, where the vertex of pixel p is p
// itself over pixels and its basin over watershed basins (`baseMap`).
//
// While a level is decimated it also has adjacency and statistics (see LevelGraph.h); they
// live only until the level above has been built.
#pragma once

#include <cstdint>

#include "EngineRecords.h"

struct PyramidParams {
    int32_t reserved1;       // 0, not read
    int32_t reserved2;       // 0, not read
    int32_t colorThreshold;  // bound on the colour distance between neighbours
    float meanThreshold;     // bound on the mean luminance difference along a boundary
    int32_t minArea;         // smaller vertices take their most similar neighbour's colour
    int32_t reserved6;       // 99, not read
    int32_t reserved7;       // not set, not read
};

// What a finished pyramid keeps of one level. The colour is the region's mean colour as the
// level was rendered (small regions may have taken a neighbour's colour).
struct PyramidLevel {
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
    float* deviation;  // luminance standard deviation (a pixel vertex: its luminance)
    int32_t* parent;   // vertex of the next level; null on the top level
};

struct Pyramid {
    PyramidLevel levels[kMaxLevels];
    int32_t counts[kMaxLevels];  // vertices per level
    PyramidParams params;
    int32_t level;  // level being worked on; the top level after a run
    int32_t width;
    int32_t height;
    int32_t pixelCount;
    int32_t channels;    // channel count of the caller's image
    float chromaRatio;   // luminance range / chroma range
    float maxDeviation;  // largest deviation of any vertex above level 0
    // Colour planes of the (smoothed, over pixels) image. Over pixels they are level 0's
    // colours and stay; over basins they are freed when the run ends.
    uint8_t* luminance;
    uint8_t* chroma_b;
    uint8_t* chroma_r;
    int32_t* baseMap;  // level-0 vertex of each pixel over basins; null over pixels
    uint8_t* image;    // the one rendered image all LevelOutputs entries share
    // Two tables of tableEntries values (the largest level's count from the lookup level
    // up), kept so that re-rendering a level or a cut allocates nothing.
    uint32_t* tables;
    int32_t tableEntries;
    // Set once a scale cut has been drawn: the last rendered level then shows that cut, as
    // long as no other cut replaces it.
    int32_t cutShown;
    float cutScale;
    // The threads of the run that built it (RunControl::threads; 0: no limit), which its
    // renderings use too.
    int32_t threads;
};
