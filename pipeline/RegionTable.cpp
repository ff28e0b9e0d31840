// One pass over the label map gathers every region's sums; means and centroids divide at the
// end, in double precision.
#include "RegionTable.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "StagedFile.h"

// The columns must stay in the order of the values in RegionTableCsv's format string; a new column
// needs a change in both.
const char kRegionTableHeader[] =
    "label,pixels,min_x,min_y,max_x,max_y,centroid_x,centroid_y,r_mean,g_mean,b_mean,"
    "r_shown,g_shown,b_shown,level";

namespace {

// Sums in 64 bits: at 255 per pixel a 32-bit channel sum would overflow after about 16.8 million
// pixels. They stay out of RegionRow because only the means are kept.
struct Sums {
    uint64_t x = 0, y = 0, r = 0, g = 0, b = 0;
};

}  // namespace

// When this returns false the rows may be partly filled and must not be used.
bool BuildRegionTable(const uint32_t* labels, uint32_t count, const uint8_t* original,
                      const uint8_t* shown, int width, int height,
                      const std::vector<int32_t>& levels, std::vector<RegionRow>* rows) {
    rows->assign(count, RegionRow{});
    std::vector<Sums> sums(count);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t p = static_cast<size_t>(y) * width + x;
            const uint32_t label = labels[p];
            // Tested before label - 1 is used as an index: label 0 would wrap around to a huge
            // one.
            if (label == 0 || label > count) return false;
            RegionRow& row = (*rows)[label - 1];
            Sums& sum = sums[label - 1];
            // pixels is still 0 at a region's first pixel. The box has to start from that pixel,
            // since a default minimum of 0 would win every std::min.
            if (row.pixels == 0) {
                // Every pixel of a region is shown in its one colour.
                row.minX = row.maxX = x;
                row.minY = row.maxY = y;
                row.rShown = shown[3 * p];
                row.gShown = shown[3 * p + 1];
                row.bShown = shown[3 * p + 2];
            }
            ++row.pixels;
            row.minX = std::min(row.minX, x);
            row.maxX = std::max(row.maxX, x);
            row.maxY = y;  // rows come in order
            sum.x += static_cast<uint64_t>(x);
            sum.y += static_cast<uint64_t>(y);
            sum.r += original[3 * p];
            sum.g += original[3 * p + 1];
            sum.b += original[3 * p + 2];
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        RegionRow& row = (*rows)[i];
        // A label that no pixel carries means that count and map disagree; stopping here also
        // avoids dividing by zero.
        if (row.pixels == 0) return false;
        const double n = static_cast<double>(row.pixels);
        row.label = i + 1;
        row.centroidX = static_cast<double>(sums[i].x) / n;
        row.centroidY = static_cast<double>(sums[i].y) / n;
        row.rMean = static_cast<double>(sums[i].r) / n;
        row.gMean = static_cast<double>(sums[i].g) / n;
        row.bMean = static_cast<double>(sums[i].b) / n;
        // levels is indexed by label, so row 0 reads levels[1]. An empty vector, as a watershed
        // run passes, gives kNoLevel for each row.
        row.level = i + 1 < levels.size() ? levels[i + 1] : kNoLevel;
    }
    return true;
}

std::string RegionTableCsv(const std::vector<RegionRow>& rows) {
    std::string csv = kRegionTableHeader;
    csv += '\n';
    // Ample for the longest line: a mean takes at most 10 characters (255.000000) and a 64-bit
    // count 20.
    char line[320];
    for (const RegionRow& r : rows) {
        std::snprintf(line, sizeof line,
                      "%" PRIu32 ",%" PRIu64
                      ",%d,%d,%d,%d,%.6f,%.6f,%.6f,%.6f,%.6f,%d,%d,%d,%" PRId32 "\n",
                      r.label, r.pixels, r.minX, r.minY, r.maxX, r.maxY, r.centroidX, r.centroidY,
                      r.rMean, r.gMean, r.bMean, r.rShown, r.gShown, r.bShown, r.level);
        csv += line;
    }
    return csv;
}

std::string WriteRegionTable(const std::string& path, const std::vector<RegionRow>& rows) {
    StagedFile file(path);
    std::string error = file.Error();
    // Each step runs only while no error is set, so a failed write or flush never reaches Commit.
    if (error.empty()) error = file.Write(RegionTableCsv(rows));
    if (error.empty()) error = file.Flush();
    if (error.empty()) error = file.Commit();
    return error;
}
