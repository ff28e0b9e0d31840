/*
 * Checks that an image's width and height can be read from the start of a file, and that a size is
 * held to the pixel count the engine can take. Real files and hand-made byte arrays go through
 * PeekDimensions, which gives an optional size, empty when the header is cut or unknown.
 * CheckPixelLimit is tested on bare numbers and answers with an empty string for an accepted size
 * and with a reason otherwise. The two are separate steps: PeekDimensions hands on sizes such as
 * 50000 x 50000, or even -1 x 5, that a caller still has to judge.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FixtureFiles.h"
#include "ImageSize.h"

namespace {

// Files written by libpng, libvips and our own writers: every reader must find their size.
TEST(ImageSize, HeadersOfRealFilesGiveTheirSize) {
    // Unequal sides show a swap of width and height, and 300 (0x012C) does not fit one byte, so a
    // wrong byte order shows too.
    const Picture picture = PatternPicture(300, 17);
    BmpSpec bmp;
    bmp.width = 300;
    bmp.height = 17;
    bmp.rgb = picture.rgb;
    const std::vector<uint32_t> grey(300 * 17, 9);
    const std::string files[] = {
        PngFile(RgbPng(picture)),
        VipsFile(picture, ".jpg"),
        VipsFile(picture, ".tif"),
        VipsFile(picture, ".tif[tile,tile-width=64,tile-height=64]"),
        VipsFile(picture, ".webp"),
        VipsFile(picture, ".webp[lossless]"),
        BmpFile(bmp),
        PnmFile(5, 300, 17, 255, grey),
        GifFile(300, 17, PatternPalette(4), PatternIndices(300, 17, 4), -1),
    };
    for (const std::string& file : files) {
        // An empty fixture stops the test here, before it can look like a failure of
        // PeekDimensions.
        ASSERT_FALSE(file.empty());
        SCOPED_TRACE(file.substr(0, 4));
        const auto dimensions =
            PeekDimensions(reinterpret_cast<const unsigned char*>(file.data()), file.size());
        ASSERT_TRUE(dimensions.has_value());
        EXPECT_EQ(dimensions->width, 300);
        EXPECT_EQ(dimensions->height, 17);
    }
}

TEST(ImageSize, HandMadeHeaders) {
    // The array ends right after the height, at 24 bytes, so the size must be found without the
    // rest of the header chunk.
    const std::vector<unsigned char> png = {0x89, 'P',  'N', 'G', '\r', '\n', 0x1A, '\n', 0,
                                            0,    0,    13,  'I', 'H',  'D',  'R',  0,    0,
                                            0xC3, 0x50, 0,   0,   0xC3, 0x50};  // 50000
    // The 9 9 in the comment must be skipped, and the numbers are parted by a mix of spaces, tabs
    // and line ends.
    const std::string pnm = "P6\n# comment 9 9\n 1234\t\n567 255\n";
    // The height bytes F0 FF FF FF are -16, the sign that marks rows stored top down; the height
    // expected is 16.
    const std::vector<unsigned char> bmpTopDown = {'B',  'M', 0, 0, 0,    0,    0,    0,   0,
                                                   0,    0,   0, 0, 0,    40,   0,    0,   0,
                                                   0x10, 0,   0, 0, 0xF0, 0xFF, 0xFF, 0xFF};
    // Version 43 has 8-byte offsets and 20-byte entries. The width is typed 16, a 64-bit integer,
    // and 40 9C reads as 0x9C40 = 40000.
    const std::vector<unsigned char> bigTiff = {
        'I', 'I', 43, 0, 8,  0, 0, 0, 16, 0, 0, 0, 0,    0, 0,    0,    2, 0, 0, 0, 0, 0,
        0,   0,   0,  1, 16, 0, 1, 0, 0,  0, 0, 0, 0,    0, 0x40, 0x9C, 0, 0, 0, 0, 0, 0,
        1,   1,   3,  0, 1,  0, 0, 0, 0,  0, 0, 0, 0x10, 0, 0,    0,    0, 0, 0, 0};
    // In big-endian order a 16-bit width sits in the first two bytes of its four-byte field, so 01
    // 2C 00 00 is 300.
    const std::vector<unsigned char> motorolaTiff = {
        'M', 'M',  0,    42, 0, 0, 0, 8, 0, 2, 1, 0, 0, 3, 0, 0,    0,
        1,   0x01, 0x2C, 0,  0, 1, 1, 0, 4, 0, 0, 0, 1, 0, 0, 0x75, 0x30};
    // Screen 300 x 17, a graphic control extension, then the first frame's descriptor.
    const std::vector<unsigned char> gif = {
        'G', 'I', 'F', '8', '9', 'a',  0x2C, 0x01, 0x11, 0x00, 0,    0,    0,    0x21, 0xF9, 4,
        0,   0,   0,   0,   0,   0x2C, 0,    0,    0,    0,    0x2C, 0x01, 0x11, 0x00, 0};
    // A 1 x 1 screen whose first frame is 40000 x 40000: the canvas decoded is the frame's.
    const std::vector<unsigned char> gifBomb = {
        'G',  'I', 'F', '8', '9', 'a',  1,    0,    1,    0,
        0x80, 0,   0,   0,   0,   0,    255,  255,  255,  // two palette entries
        0x2C, 0,   0,   0,   0,   0x40, 0x9C, 0x40, 0x9C, 0};
    // A frame placed at (1000, 20) on a 16 x 16 screen reaches 1100 x 70.
    const std::vector<unsigned char> gifOffset = {'G', 'I', 'F', '8', '7', 'a',  16,   0,
                                                  16,  0,   0,   0,   0,   0x2C, 0xE8, 0x03,
                                                  20,  0,   100, 0,   50,  0,    0};
    // Sizes typed SSHORT and SLONG, which libtiff reads as well.
    const std::vector<unsigned char> signedTiff = {'I', 'I', 42, 0, 8, 0, 0,    0,    2, 0, 0, 1,
                                                   8,   0,   1,  0, 0, 0, 0x30, 0x75, 0, 0, 1, 1,
                                                   9,   0,   1,  0, 0, 0, 0x30, 0x75, 0, 0};
    // FF FF typed SSHORT is -1, not 65535, and the negative width is reported as it stands.
    const std::vector<unsigned char> negativeTiff = {'I', 'I', 42, 0, 8, 0, 0,    0,    2, 0, 0, 1,
                                                     8,   0,   1,  0, 0, 0, 0xFF, 0xFF, 0, 0, 1, 1,
                                                     4,   0,   1,  0, 0, 0, 5,    0,    0, 0};
    struct Case {
        std::vector<unsigned char> bytes;
        int64_t width, height;
    };
    const Case cases[] = {
        {gif, 300, 17},
        {gifBomb, 40000, 40000},
        {gifOffset, 1100, 70},
        {signedTiff, 30000, 30000},
        {negativeTiff, -1, 5},
        {png, 50000, 50000},
        {std::vector<unsigned char>(pnm.begin(), pnm.end()), 1234, 567},
        {bmpTopDown, 16, 16},
        {bigTiff, 40000, 16},
        {motorolaTiff, 300, 30000},
    };
    for (const Case& c : cases) {
        const auto dimensions = PeekDimensions(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(dimensions.has_value());
        EXPECT_EQ(dimensions->width, c.width);
        EXPECT_EQ(dimensions->height, c.height);
    }
}

TEST(ImageSize, CutOrUnknownHeadersGiveNothing) {
    // The 13-byte GIF ends after its screen and the 17-byte one inside an extension: a screen size
    // alone is no answer, since a frame may reach beyond it.
    const std::string texts[] = {"",
                                 "\x89PNG\r\n\x1a\n",
                                 "hello world",
                                 "P6 12",
                                 "GIF89",
                                 std::string("GIF89a\x2c\x01\x11\x00\0\0\0", 13),  // no frame
                                 std::string("GIF89a\1\0\1\0\0\0\0\x21\xf9\4\0", 17),
                                 "MM\0*",
                                 std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10),
                                 "P7\nWIDTH 3\nHEIGHT 4\n",
                                 "/* XPM */\nstatic char *x[] = {\n\"3 4",
                                 std::string("\0\0\1\0\2\0\x10\x10\0\0", 10),  // 2 icons, 1 listed
                                 "RIFF\x40\0\0\0ACONanih"};
    for (const std::string& text : texts) {
        EXPECT_FALSE(
            PeekDimensions(reinterpret_cast<const unsigned char*>(text.data()), text.size()))
            << text;
    }
}

TEST(ImageSize, PixelLimitIsTheEnginesThirtyTwoBitCount) {
    // The bound is on the product, not on a side: 46341 x 46341 is 2147488281, past 2147483647,
    // while 2147483647 x 1 just fits.
    EXPECT_EQ(CheckPixelLimit(1, 1), "");
    EXPECT_EQ(CheckPixelLimit(46340, 46340), "");  // 2147395600 pixels
    EXPECT_EQ(CheckPixelLimit(2147483647, 1), "");
    EXPECT_NE(CheckPixelLimit(46341, 46341).find("46341 x 46341"), std::string::npos);
    EXPECT_NE(CheckPixelLimit(50000, 50000).find("more than the engine can count"),
              std::string::npos);
    EXPECT_NE(CheckPixelLimit(2147483648LL, 1), "");
    EXPECT_NE(CheckPixelLimit(0, 10).find("no pixels"), std::string::npos);
}

}  // namespace
