// Region borders drawn over a block of the view, one screen pixel wide whatever the zoom.
#pragma once

#include <cstdint>
#include <vector>

// The colour of border pixels: pure magenta, which photographs and region means rarely show.
inline constexpr uint8_t kBorderColour[3] = {255, 0, 255};

// rgb holds the block, columns.size() - 1 screen pixels wide and rows.size() - 1 high; entry
// i of columns and rows is the image column or row that screen column or row i shows, the
// extra last entry the one just past the block, or -1 past the image's edge. A screen pixel
// is a border pixel when its right or lower neighbour on screen shows another region.
void PaintRegionBorders(const uint32_t* labels, int imageWidth, const std::vector<int>& columns,
                        const std::vector<int>& rows, uint8_t* rgb);
