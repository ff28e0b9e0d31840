/*
 * Checks how image files are measured, refused, loaded and saved. PeekDimensions finds a size in a
 * file's bytes without decoding them, and CheckPixelLimit turns a size into an error text;
 * LoadRgbImage and SaveRgbImage also return a text that is empty on success. The inputs come from
 * wxWidgets' writers, from the helpers under test or from bytes spelled out here, which allow
 * headers that are cut short, rare or far larger than any real test image could be.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <wx/image.h>

#include "ImageFiles.h"
#include "ImageSize.h"
#include "TempDir.h"
#include "TestImages.h"

namespace {

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<unsigned char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be read right after the call. Empty bytes still create an empty file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each channel grows at its own rate, so swapped channels, axes or rows change the picture. Values
// wrap at 256: at x = 37 red is 259, stored as 3.
wxImage Gradient(int width, int height) {
    wxImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetRGB(x, y, static_cast<unsigned char>(x * 7), static_cast<unsigned char>(y * 11),
                         static_cast<unsigned char>((x + y) * 3));
    return image;
}

// Files written by the toolkit itself: every reader must find their size.
TEST(ImageSize, HeadersOfRealFilesGiveTheirSize) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // 300 takes two bytes in a binary header and differs from 17, so a wrong byte order or swapped
    // sides would show.
    const wxImage image = Gradient(300, 17);
    // (The toolkit does not write GIF here; a hand-made GIF header is checked below.)
    for (const char* name : {"a.png", "a.jpg", "a.bmp", "a.tif", "a.pnm"}) {
        SCOPED_TRACE(name);
        wxImage copy = image.Copy();
        ASSERT_TRUE(copy.SaveFile(dir / name));
        const std::vector<unsigned char> bytes = FileBytes(dir / name);
        const auto dimensions = PeekDimensions(bytes.data(), bytes.size());
        ASSERT_TRUE(dimensions.has_value());
        EXPECT_EQ(dimensions->width, 300);
        EXPECT_EQ(dimensions->height, 17);
    }
}

TEST(ImageSize, HandMadeHeaders) {
    // PNG stores sizes with the high byte first: 0xC350 is 50000. The bytes end right after the
    // height, so the peek may not ask for the rest of the header.
    const std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                            0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                            0, 0, 0xC3, 0x50, 0, 0, 0xC3, 0x50};  // 50000
    // The numbers in the comment must be skipped, and spaces, tabs and line ends all separate
    // values.
    const std::string pnm = "P6\n# comment 9 9\n 1234\t\n567 255\n";
    // The height bytes F0 FF FF FF are -16 as a signed little-endian number. A negative height
    // marks a bitmap stored from the top row down, so the size reported is 16.
    const std::vector<unsigned char> bmpTopDown = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   40, 0, 0, 0, 0x10, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF};
    // BigTIFF has version 43, eight-byte offsets and twenty-byte entries. The directory is at 16
    // and has two entries: tag 256, the width, as an eight-byte value 0x9C40 = 40000, and tag 257,
    // the height, as a two-byte 16.
    const std::vector<unsigned char> bigTiff = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0,
                                                2, 0, 0, 0, 0, 0, 0, 0,
                                                0, 1, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x9C, 0, 0, 0, 0, 0, 0,
                                                1, 1, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0};
    // Classic TIFF with the high byte first. The two-byte width 0x012C = 300 sits at the start of
    // its four-byte field, so reading the whole field would give a wrong number; the height is a
    // four-byte 0x7530 = 30000.
    const std::vector<unsigned char> motorolaTiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2,
                                                     1, 0, 0, 3, 0, 0, 0, 1, 0x01, 0x2C, 0, 0,
                                                     1, 1, 0, 4, 0, 0, 0, 1, 0, 0, 0x75, 0x30};
    // The sides follow the six-character signature, low byte first: 0x012C = 300 and 0x0011 = 17.
    const std::vector<unsigned char> gif = {'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0x11, 0x00};
    struct Case {
        std::vector<unsigned char> bytes;
        int64_t width, height;
    };
    const Case cases[] = {
        {gif, 300, 17},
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
    // "P6 12" has a width but no height. The JPEG text contains a zero byte, so its length of 10
    // is given; it stops before the frame header, where a JPEG keeps its size.
    const std::string texts[] = {"", "\x89PNG\r\n\x1a\n", "hello world", "P6 12", "GIF89",
                                 "MM\0*", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10)};
    for (const std::string& text : texts) {
        EXPECT_FALSE(PeekDimensions(reinterpret_cast<const unsigned char*>(text.data()), text.size()))
            << text;
    }
}

TEST(ImageSize, PixelLimitIsTheEnginesThirtyTwoBitCount) {
    EXPECT_EQ(CheckPixelLimit(1, 1), "");
    EXPECT_EQ(CheckPixelLimit(46340, 46340), "");          // 2147395600 pixels
    // The limit itself, 2147483647, still passes. 46341 x 46341 makes 2147488281 pixels and is the
    // first square to be refused.
    EXPECT_EQ(CheckPixelLimit(2147483647, 1), "");
    EXPECT_NE(CheckPixelLimit(46341, 46341).find("46341 x 46341"), std::string::npos);
    EXPECT_NE(CheckPixelLimit(50000, 50000).find("more than the engine can count"), std::string::npos);
    EXPECT_NE(CheckPixelLimit(2147483648LL, 1), "");
    EXPECT_NE(CheckPixelLimit(0, 10).find("no pixels"), std::string::npos);
}

TEST(ImageFiles, HugeHeaderIsRefusedBeforeDecoding) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // A real PNG header claiming 50000 x 50000 RGB; decoding it would need 7.5 GB.
    const std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                            0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                            0, 0, 0xC3, 0x50, 0, 0, 0xC3, 0x50, 8, 2, 0, 0, 0,
                                            0, 0, 0, 0};
    // The file has no pixel data at all, so a message with the size in it shows that the header
    // was judged first.
    WriteBytes(dir / "huge.png", png);
    wxImage image;
    const std::string error = LoadRgbImage(dir / "huge.png", &image);
    EXPECT_NE(error.find("50000 x 50000"), std::string::npos) << error;
    EXPECT_FALSE(image.IsOk());
}

TEST(ImageFiles, UnreadableInputsSayWhy) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // The name ends in .png but the content is plain text, so the extension alone must not make it
    // an image.
    WriteBytes(dir / "text.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    WriteBytes(dir / "empty.png", {});
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {dir / "missing.png", "cannot open: No such file or directory"},
        {dir / "text.png", "not an image file that can be read"},
        {dir / "empty.png", "not an image file that can be read"},
        {dir.Path(), "is a folder, not an image"},
    };
    for (const Case& c : cases) {
        wxImage image;
        EXPECT_EQ(LoadRgbImage(c.path, &image), c.message) << c.path;
    }
}

TEST(ImageFiles, GreyAndPaletteImagesArriveAsRgb) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    wxImage grey(20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            // Reaches 19 * 13 + 9 * 5 = 292 in the last corner, which wraps to 36.
            const unsigned char v = static_cast<unsigned char>(x * 13 + y * 5);
            grey.SetRGB(x, y, v, v, v);
        }
    ASSERT_TRUE(WriteGreyPng(dir / "grey.png", grey));
    // The image has only 200 pixels, so a palette of 256 entries can hold every grey exactly and
    // the comparison below may demand equality.
    grey.SetOption(wxIMAGE_OPTION_PNG_FORMAT, wxPNG_TYPE_PALETTE);
    ASSERT_TRUE(grey.SaveFile(dir / "palette.png"));
    const std::vector<unsigned char> bytes = FileBytes(dir / "palette.png");
    ASSERT_GT(bytes.size(), 26u);
    // Byte 25 follows the signature (8), chunk length and type (8), width and height (8) and bit
    // depth (1). Without this check a writer that ignored the option would leave the palette case
    // untested.
    ASSERT_EQ(bytes[25], 3) << "colour type of an indexed PNG";
    for (const char* name : {"grey.png", "palette.png"}) {
        wxImage image;
        ASSERT_EQ(LoadRgbImage(dir / name, &image), "") << name;
        ASSERT_EQ(image.GetWidth(), 20);
        ASSERT_EQ(image.GetHeight(), 10);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                // Red is compared with the source image, then green and blue with red, which
                // together prove all three channels.
                ASSERT_EQ(image.GetRed(x, y), grey.GetRed(x, y)) << name << " " << x << "," << y;
                ASSERT_EQ(image.GetGreen(x, y), image.GetRed(x, y));
                ASSERT_EQ(image.GetBlue(x, y), image.GetRed(x, y));
            }
    }
}

TEST(ImageFiles, SavedPngReadsBackExactly) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    wxImage image = Gradient(33, 9);
    ASSERT_EQ(SaveRgbImage(dir / "x.png", image.GetData(), 33, 9), "");
    wxImage back;
    ASSERT_EQ(LoadRgbImage(dir / "x.png", &back), "");
    ASSERT_EQ(back.GetWidth(), 33);
    // A row is 33 * 3 = 99 bytes, not a multiple of four, so padding added to rows would shift the
    // data and show here.
    EXPECT_EQ(std::memcmp(back.GetData(), image.GetData(), 33 * 9 * 3), 0);

    // The extension chooses the format, so an unknown one is refused by name.
    EXPECT_NE(SaveRgbImage(dir / "x.nope", image.GetData(), 33, 9).find("extension 'nope'"),
              std::string::npos);
    // The folder "no" does not exist; the message has to carry the full path.
    EXPECT_NE(SaveRgbImage(dir / "no/x.png", image.GetData(), 33, 9).find("cannot write " + (dir / "no/x.png")),
              std::string::npos);
    EXPECT_TRUE(CanWriteExtension("jpg"));
    EXPECT_TRUE(CanWriteExtension("tiff"));
    EXPECT_FALSE(CanWriteExtension("nope"));
    EXPECT_FALSE(CanWriteExtension(""));
}

}  // namespace
