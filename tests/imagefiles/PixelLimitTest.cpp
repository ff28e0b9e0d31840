// Small files that describe huge images are refused from their header, wherever the header
// lies in the file, before a pixel is decoded; the limit is a setting.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FixtureFiles.h"
#include "ImageFiles.h"

namespace {

// Low byte first: 40000 (0x9C40) gives 40 9C. Only 16 bits are kept, so larger values need
// Little32.
std::string Little16(uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string Little32(uint32_t v) { return Little16(v & 0xFFFF) + Little16(v >> 16); }
std::string Big16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// A 41-byte GIF: a 1 x 1 screen, then a 40000 x 40000 frame of one LZW code.
std::string GifFrameLargerThanScreen() {
    // Flag 0x80 announces a colour table of two entries, the six bytes added next.
    std::string b = "GIF89a" + Little16(1) + Little16(1) + std::string("\x80\0\0", 3);
    b += std::string("\0\0\0\xff\xff\xff", 6);
    b += "\x2c" + Little16(0) + Little16(0) + Little16(40000) + Little16(40000) + '\0';
    // Code size 2, then a block of two bytes: 44 01, read from the lowest bit in threes, is 4
    // (clear), 0 (one pixel) and 5 (end).
    b += std::string("\x02\x02\x44\x01\0;", 6);
    return b;
}

// An LZW TIFF whose directory follows 300 KB of strip data, as common writers place it; the
// sizes typed as given.
std::string TiffDirectoryAtTheEnd(uint16_t sizeType, uint32_t width, uint32_t height) {
    const uint32_t data = 300 * 1024;
    // The header points to the directory at 8 + 307200 = 307208, behind the data. The zero byte is
    // a string of its own, since a plain literal would end at it.
    std::string b = "II*" + std::string(1, '\0') + Little32(8 + data);
    b += std::string(data, '\x80');
    // Each row is tag, type, count and value, in rising tag order as TIFF asks. Rows per strip
    // (278) equals the height, so there is one strip, at offset 8 and as long as the data.
    const uint32_t entries[][4] = {{256, sizeType, 1, width},
                                   {257, sizeType, 1, height},
                                   {259, 3, 1, 5},
                                   {262, 3, 1, 1},
                                   {273, 4, 1, 8},
                                   {278, 4, 1, height},
                                   {279, 4, 1, data}};
    b += Little16(7);
    for (const auto& e : entries) {
        b += Little16(e[0]) + Little16(e[1]) + Little32(e[2]);
        // Types 3 and 8 are 16 bits wide and fill the first half of the four-byte field; the
        // others used here take all of it.
        b += (e[1] == 3 || e[1] == 8) ? Little16(e[3]) + Little16(0) : Little32(e[3]);
    }
    return b + Little32(0);
}

// A JPEG whose frame header comes after 300 KB of comment segments.
std::string JpegFrameAfterComments(uint16_t width, uint16_t height) {
    std::string b = "\xff\xd8";
    // A segment length counts its own two bytes, so 60000 leaves 59998 for text; five segments
    // with their markers make 300010 bytes.
    for (int k = 0; k < 5; ++k) b += "\xff\xfe" + Big16(60000) + std::string(59998, 'c');
    // Length 11 is 2 for itself, 1 for the precision, 2 each for height and width, 1 for the
    // component count and 3 for the one component. Height comes before width.
    b += "\xff\xc0" + Big16(11) + '\x08' + Big16(height) + Big16(width) + '\x01';
    b += std::string("\x01\x11\0", 3);
    return b + std::string("\xff\xd9", 2);
}

// Only the signature and header chunk of a PNG: no file this short holds 20000^2 pixels.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
    auto big32 = [](uint32_t v) { return Big16(v >> 16) + Big16(v & 0xFFFF); };
    // The checksum is a plain 0, not computed. The parts add up to 8 + 4 + 4 + 13 + 4 = 33 bytes,
    // the number a test below expects in the message.
    return std::string("\x89PNG\r\n\x1a\n", 8) + big32(13) + "IHDR" + big32(width) + big32(height) +
           std::string("\x08\x02\0\0\0", 5) + big32(0);
}

// The highest resident size so far, in KB on Linux. It never falls, so the difference of two
// readings shows only growth past the earlier peak.
long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(PixelLimit, BombsAreRefusedFromTheirHeaderWithoutDecoding) {
    struct Bomb {
        const char* name;
        std::string bytes;
        const char* refusal;
    };
    // The sizes run from 400 million to 1.6 billion pixels: above the default limit of 300000000
    // but under 2147483647, so the message is the setting's and not the engine's.
    const Bomb bombs[] = {
        {"GIF frame larger than its screen", GifFrameLargerThanScreen(), "40000 x 40000 pixels"},
        {"TIFF directory past 300 KB", TiffDirectoryAtTheEnd(4, 30000, 30000), "30000 x 30000"},
        {"TIFF sizes typed SSHORT", TiffDirectoryAtTheEnd(8, 30000, 30000), "30000 x 30000"},
        {"TIFF sizes typed SLONG", TiffDirectoryAtTheEnd(9, 30000, 30000), "30000 x 30000"},
        {"JPEG frame after 300 KB of comments", JpegFrameAfterComments(30000, 30000),
         "30000 x 30000"},
        {"PNG of 20000 x 20000", PngHeaderOnly(20000, 20000), "20000 x 20000"},
    };
    ScratchDir dir;
    // Read after the bombs are built, so that their own bytes are not counted.
    const long before = PeakResidentKb();
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const std::string path = dir / "bomb";
        ASSERT_TRUE(WriteFile(path, bomb.bytes));
        RgbImage image;
        const std::string error = ReadImageFile(path, &image);
        EXPECT_NE(error.find(bomb.refusal), std::string::npos) << error;
        EXPECT_NE(error.find("more than the 300000000 allowed"), std::string::npos) << error;
        EXPECT_EQ(image.pixels, nullptr);
    }
    // Reading each file whole is all the memory a refusal may take.
    EXPECT_LT(PeakResidentKb() - before, 100 * 1024);
}

TEST(PixelLimit, ASizeTooLargeForTheFileIsADamagedHeader) {
    ScratchDir dir;
    // 12000 x 12000 is 144000000 pixels, within the default limit, so it is the file's length that
    // refuses this size.
    ASSERT_TRUE(WriteFile(dir / "a.png", PngHeaderOnly(12000, 12000)));
    RgbImage image;
    const std::string error = ReadImageFile(dir / "a.png", &image);
    EXPECT_NE(error.find("more than a file of 33 bytes can hold"), std::string::npos) << error;
}

TEST(PixelLimit, TheLimitIsASettingOfEveryRead) {
    ScratchDir dir;
    const Picture picture = PatternPicture(100, 50);
    const std::string files[] = {PngFile(RgbPng(picture)), VipsFile(picture, ".jpg"),
                                 VipsFile(picture, ".tif")};
    for (const std::string& file : files) {
        ASSERT_TRUE(WriteFile(dir / "f", file));
        RgbImage image;
        // 100 x 50 is 5000 pixels: 4999 refuses and 5000 accepts, so the limit itself is still
        // allowed.
        EXPECT_NE(ReadImageFile(dir / "f", &image, 4999).find("more than the 4999 allowed"),
                  std::string::npos);
        EXPECT_EQ(ReadImageFile(dir / "f", &image, 5000), "");
        EXPECT_EQ(image.width * image.height, 5000);
    }
}

TEST(PixelLimit, TheEnvironmentSetsTheDefault) {
    struct Case {
        const char* value;  // nullptr: unset
        int64_t limit;
        bool valid;
    };
    // Unset and empty both mean the default, without an error. Zero, a negative number, trailing
    // letters or a value past 2147483647 also give the default but set an error, so the returned
    // number alone does not tell whether the setting was good.
    const Case cases[] = {{nullptr, 300000000, true}, {"", 300000000, true},
                          {"1234", 1234, true},       {"2147483647", 2147483647, true},
                          {"0", 300000000, false},    {"-5", 300000000, false},
                          {"12x", 300000000, false},  {"2147483648", 300000000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        if (c.value == nullptr)
            unsetenv("ORLIMO_MAX_PIXELS");
        else
            setenv("ORLIMO_MAX_PIXELS", c.value, 1);
        std::string error;
        EXPECT_EQ(MaxPixelsFromEnvironment(&error), c.limit);
        EXPECT_EQ(error.empty(), c.valid) << error;
    }
    // The environment belongs to the whole process, so a value left here would reach later tests.
    unsetenv("ORLIMO_MAX_PIXELS");
}

}  // namespace
