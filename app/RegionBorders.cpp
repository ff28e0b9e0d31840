// Marks the screen pixels where the region changes towards the right or downwards, so a
// border is one screen pixel wide and lies on the side of the region above or to the left.
#include "RegionBorders.h"

#include <cstddef>
#include <cstring>

void PaintRegionBorders(const uint32_t* labels, int imageWidth, const std::vector<int>& columns,
                        const std::vector<int>& rows, uint8_t* rgb) {
    const size_t width = columns.size() - 1;
    const size_t height = rows.size() - 1;
    for (size_t y = 0; y < height; ++y) {
        const uint32_t* row = labels + static_cast<size_t>(rows[y]) * imageWidth;
        const uint32_t* below =
            rows[y + 1] < 0 ? nullptr : labels + static_cast<size_t>(rows[y + 1]) * imageWidth;
        uint8_t* out = rgb + y * width * 3;
        for (size_t x = 0; x < width; ++x, out += 3) {
            const uint32_t here = row[columns[x]];
            const bool right = columns[x + 1] >= 0 && row[columns[x + 1]] != here;
            const bool down = below != nullptr && below[columns[x]] != here;
            if (right || down) std::memcpy(out, kBorderColour, 3);
        }
    }
}
