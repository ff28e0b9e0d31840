// The status text that tells what lies under the mouse.
#pragma once

#include <cstdint>
#include <string>

// Position in image pixels, the original colour, an arrow and the shown colour, and the
// shown region with its pixel count; region 0 means no segmentation is shown, and the region
// part is left out.
std::string ReadoutText(int x, int y, const uint8_t* original, const uint8_t* shown,
                        uint32_t region, uint64_t pixels);
