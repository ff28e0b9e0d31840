// The PNG writer that adds up the stream's checksum on a second thread must give libpng's
// file to the byte: the same chunks, cut where libpng cuts them, the same stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "PngFile.h"
#include "PngStreamEncoder.h"

namespace {

std::vector<uint8_t> Picture(const std::string& kind, int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                if (kind == "noise") p[c] = static_cast<uint8_t>(random());
                if (kind == "flat") p[c] = static_cast<uint8_t>(40 + 70 * c);
                // Regions in their mean colour, as the segmentations write them.
                if (kind == "regions")
                    p[c] = static_cast<uint8_t>((x / 13 * 37 + y / 7 * 91 + c * 53) % 256);
                if (kind == "ramp") p[c] = static_cast<uint8_t>((x + 2 * y + 5 * c) % 256);
            }
        }
    }
    return rgb;
}

TEST(PngStreamEncoder, WritesLibpngsBytes) {
    struct Size {
        int width, height;
        bool own;  // written by the stream encoder rather than left to libpng
    };
    // Around the size under which libpng narrows zlib's window, single rows and columns,
    // and images of many chunks.
    const Size sizes[] = {{10, 10, false}, {72, 75, false},  {73, 75, true},    {1, 6000, true},
                          {6000, 1, true}, {257, 129, true}, {1024, 768, true}, {2000, 1500, true}};
    uint32_t seed = 1;
    for (const char* kind : {"noise", "flat", "regions", "ramp"}) {
        for (const Size& size : sizes) {
            const std::string name = std::string(kind) + " " + std::to_string(size.width) + " x " +
                                     std::to_string(size.height);
            const std::vector<uint8_t> rgb = Picture(kind, size.width, size.height, ++seed);
            std::string own, libpng;
            EXPECT_EQ(EncodePngStream(rgb.data(), size.width, size.height, &own), size.own) << name;
            ASSERT_EQ(EncodePngThroughLibpng(rgb.data(), size.width, size.height, &libpng), "")
                << name;
            if (size.own) {
                EXPECT_TRUE(own == libpng)
                    << name << ": " << own.size() << " bytes against " << libpng.size();
            }
            std::string chosen;
            ASSERT_EQ(EncodePng(rgb.data(), size.width, size.height, &chosen), "") << name;
            EXPECT_TRUE(chosen == libpng) << name;
        }
    }
}

}  // namespace
