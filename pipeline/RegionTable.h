// The region table of a segmentation: for each region of a label map its size, bounding box,
// centroid, mean original colour, shown colour and pyramid level, and its CSV text. The
// window, the tool and the Python module all build it here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// No pyramid level: a region of the watershed alone.
constexpr int32_t kNoLevel = -1;

struct RegionRow {
    uint32_t label = 0;
    uint64_t pixels = 0;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;    // inclusive
    double centroidX = 0.0, centroidY = 0.0;       // mean pixel position
    double rMean = 0.0, gMean = 0.0, bMean = 0.0;  // of the original pixels
    uint8_t rShown = 0, gShown = 0, bShown = 0;    // the region's colour in the shown image
    int32_t level = kNoLevel;                      // pyramid level the region comes from
};

// The CSV header, in column order.
extern const char kRegionTableHeader[];

// One row per label 1..count, in label order. labels holds width * height numbers 1..count,
// original and shown width * height RGB triples; levels, when not empty, is indexed by label
// (entry 0 unused). Returns false when a label lies outside 1..count or a region is empty.
bool BuildRegionTable(const uint32_t* labels, uint32_t count, const uint8_t* original,
                      const uint8_t* shown, int width, int height,
                      const std::vector<int32_t>& levels, std::vector<RegionRow>* rows);

// The header line and one line per row; decimals with six places.
std::string RegionTableCsv(const std::vector<RegionRow>& rows);

// The CSV put in place atomically. Returns an error message, empty on success.
std::string WriteRegionTable(const std::string& path, const std::vector<RegionRow>& rows);
