// For every kind of valid file that the toolkit's decoders read correctly, our reader gives
// exactly the toolkit's pixels, so switching decoders changes no image and no segmentation.
#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "FixtureFiles.h"
#include "ImageFiles.h"

namespace {

struct Fixture {
    std::string name;
    std::string bytes;
};

// Makes a spec whose samples are a fixed hash of their position, so each run gets the same
// picture. At 13 by 11 neither side is a multiple of 8: a 1-bit row is 13 bits in two bytes, and
// the interlacing passes end in partly filled blocks.
PngSpec Png(int colourType, int bitDepth, bool interlaced) {
    PngSpec spec;
    spec.colourType = colourType;
    spec.bitDepth = bitDepth;
    spec.interlaced = interlaced;
    spec.width = 13;
    spec.height = 11;
    const size_t pixels = 13 * 11;
    const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
    const uint32_t top = (1u << bitDepth) - 1;
    // The hash is cut down to the sample range. Sample 1 is 2654435761 >> 7 = 20737779, which
    // gives 243 at 8 bits and 3 at 4 bits.
    for (size_t i = 0; i < pixels * channels; ++i)
        spec.samples.push_back(static_cast<uint16_t>((i * 2654435761u >> 7) % (top + 1)));
    // An index past the palette's end would make the file invalid, so samples are reduced again to
    // the number of entries, at three bytes an entry. The palette stops at 16 colours even at 8
    // bits, where sample 243 becomes 243 % 16 = 3.
    if (colourType == 3) {
        spec.palette = PatternPalette(1 << std::min(bitDepth, 4));
        for (uint16_t& s : spec.samples) s = static_cast<uint16_t>(s % (spec.palette.size() / 3));
    }
    return spec;
}

// The toolkit reads 8- and 24-bit PCX only and no 15-bit true-colour TGA; it reads a TGA
// stored right to left as if left to right and ignores where a colour map starts; it replaces
// the pixels an icon's mask hides, gives XPM's None a colour the image does not use, knows no
// #RGB colours and has colour names of its own (its navy, grey or orange are not X11's).
// Those files are left out here; the other tests check our pixels for them.
void AddOwnReaderFixtures(const Picture& photo, std::vector<Fixture>* f) {
    const int w = photo.width, h = photo.height;
    for (const bool rle : {true, false})
        for (const int extra : {0, 2}) {
            const std::string how =
                std::string(rle ? ", RLE" : ", uncoded") + (extra ? ", padded lines" : "");
            PcxSpec eight;
            eight.width = w;
            eight.height = h;
            eight.rle = rle;
            eight.extraLineBytes = extra;
            eight.indices = PatternIndices(w, h, 256);
            eight.palette = PatternPalette(256);
            f->push_back({"PCX 8-bit" + how, PcxFile(eight)});
            // The copy carries over the size, coding and padding, so all four layouts are tried at
            // 24 bits too.
            PcxSpec rgb = eight;
            rgb.planes = 3;
            rgb.rgb = photo.rgb;
            f->push_back({"PCX 24-bit" + how, PcxFile(rgb)});
        }

    for (const int bits : {16, 24, 32})
        for (const bool topDown : {false, true})
            for (const bool rle : {false, true}) {
                TgaSpec spec;
                spec.width = w;
                spec.height = h;
                spec.bits = bits;
                spec.topDown = topDown;
                spec.rle = rle;
                spec.rgb = photo.rgb;
                f->push_back({"TGA " + std::to_string(bits) + "-bit" +
                                  (topDown ? " top-down" : "") + (rle ? " RLE" : ""),
                              TgaFile(spec)});
            }
    TgaSpec extras;
    extras.width = w;
    extras.height = h;
    extras.rgb = photo.rgb;
    extras.id = "an image ID";
    extras.footer = true;
    f->push_back({"TGA with an ID and the footer", TgaFile(extras)});
    for (const int mapBits : {15, 16, 24, 32})
        for (const bool rle : {false, true}) {
            TgaSpec spec;
            spec.width = w;
            spec.height = h;
            spec.type = 1;
            spec.bits = 8;
            spec.mapBits = mapBits;
            spec.rle = rle;
            // Row order follows the coding, so each entry size makes two files and not four:
            // uncoded bottom-up and RLE top-down.
            spec.topDown = rle;
            spec.palette = PatternPalette(200);
            const std::vector<uint8_t> indices = PatternIndices(w, h, 200);
            spec.indices.assign(indices.begin(), indices.end());
            f->push_back({"TGA mapped, " + std::to_string(mapBits) + "-bit entries" +
                              (rle ? " RLE top-down" : ""),
                          TgaFile(spec)});
        }
    for (const int bits : {8, 16})
        for (const bool rle : {false, true}) {
            TgaSpec spec;
            spec.width = w;
            spec.height = h;
            spec.type = 3;
            spec.bits = bits;
            spec.rle = rle;
            // Grey is the photo's first channel, not a weighted sum; the expected pixels come from
            // the toolkit, so the pattern need not match the colour photo.
            for (size_t i = 0; i < photo.rgb.size(); i += 3) spec.grey.push_back(photo.rgb[i]);
            f->push_back(
                {"TGA grey " + std::to_string(bits) + "-bit" + (rle ? " RLE" : ""), TgaFile(spec)});
        }

    for (const int bits : {1, 4, 8, 24, 32})
        f->push_back({"ICO " + std::to_string(bits) + "-bit", IcoFile({PatternIcon(w, h, bits)})});
    IconEntry png = PatternIcon(w, h, 24);
    png.png = true;
    f->push_back({"ICO PNG entry", IcoFile({png})});
    // Which entry counts as the image is part of the comparison: the sizes differ, so picking 16
    // by 16 where the toolkit picks 37 by 29, or the reverse, fails on width.
    f->push_back({"ICO of two entries", IcoFile({PatternIcon(16, 16, 8), PatternIcon(w, h, 24)})});
    // The 2 passed to IcoFile sets the cursor files apart from the icons above; the two ANI frames
    // are cursors made the same way.
    f->push_back({"CUR 8-bit", IcoFile({PatternIcon(w, h, 8)}, 2)});
    f->push_back({"CUR 32-bit", IcoFile({PatternIcon(w, h, 32)}, 2)});
    f->push_back({"ANI of two frames", AniFile({IcoFile({PatternIcon(w, h, 8)}, 2),
                                                IcoFile({PatternIcon(w, h, 4)}, 2)})});

    // Covers four hex digits a channel, mixed case, names with spaces, a label or mono key before
    // c, and a grey key alone. The indices below are made for these 15 entries, so adding or
    // removing one means changing that number too.
    const std::vector<std::string> colours = {
        "c #FF8000",         "c #FFFF80000001", "c red",
        "c green",           "c Blue",          "c yellow",
        "c grey50",          "c Gray100",       "c dark slate gray",
        "c purple",          "c brown",         "s label c black",
        "m white c #010203", "g #808080",       "c white"};
    for (const int cpp : {1, 2, 3})
        f->push_back({"XPM " + std::to_string(cpp) + " characters a pixel",
                      XpmFile(w, h, cpp, colours, PatternIndices(w, h, 15))});
}

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> f;
    f.push_back({"PNG RGB 8-bit", PngFile(Png(2, 8, false))});
    f.push_back({"PNG RGB 8-bit interlaced", PngFile(Png(2, 8, true))});
    f.push_back({"PNG RGB 16-bit", PngFile(Png(2, 16, false))});
    f.push_back({"PNG grey 8-bit", PngFile(Png(0, 8, false))});
    f.push_back({"PNG grey 16-bit", PngFile(Png(0, 16, false))});
    f.push_back({"PNG grey 1-bit", PngFile(Png(0, 1, false))});
    f.push_back({"PNG grey 4-bit", PngFile(Png(0, 4, false))});
    f.push_back({"PNG palette 8-bit", PngFile(Png(3, 8, false))});
    f.push_back({"PNG palette 4-bit interlaced", PngFile(Png(3, 4, true))});
    f.push_back({"PNG RGBA 8-bit", PngFile(Png(6, 8, false))});

    // Neither side is a multiple of 8, so the last JPEG blocks are partly filled, and 24-bit BMP
    // rows need padding: 37 * 3 = 111 bytes become 112.
    const Picture photo = PatternPicture(37, 29);
    // JPEG loses detail, so the photo is no reference for these files. Two decoders of the same
    // bytes can still be compared, but they must round and upsample colour alike to agree exactly.
    f.push_back({"JPEG baseline", VipsFile(photo, ".jpg[Q=85]")});
    f.push_back({"JPEG progressive", VipsFile(photo, ".jpg[Q=85,interlace]")});
    f.push_back({"JPEG 4:4:4", VipsFile(photo, ".jpg[Q=95,subsample-mode=off]")});
    f.push_back({"TIFF uncompressed", VipsFile(photo, ".tif")});
    f.push_back({"TIFF LZW", VipsFile(photo, ".tif[compression=lzw]")});
    f.push_back({"TIFF deflate", VipsFile(photo, ".tif[compression=deflate]")});

    BmpSpec bmp24;
    bmp24.width = 37;
    bmp24.height = 29;
    bmp24.rgb = photo.rgb;
    f.push_back({"BMP 24-bit", BmpFile(bmp24)});
    BmpSpec topDown = bmp24;
    topDown.topDown = true;
    f.push_back({"BMP 24-bit top-down", BmpFile(topDown)});
    for (const int bits : {8, 4, 1}) {
        BmpSpec bmp;
        bmp.bits = bits;
        bmp.width = 37;
        bmp.height = 29;
        bmp.palette = PatternPalette(1 << bits);
        bmp.indices = PatternIndices(37, 29, 1 << bits);
        f.push_back({"BMP " + std::to_string(bits) + "-bit", BmpFile(bmp)});
        // Eight-bit pixels with six colours in the palette rather than 256. The copy is taken
        // before rle is set below, so this file stays uncoded.
        if (bits == 8) {
            BmpSpec shortPalette = bmp;
            shortPalette.palette = PatternPalette(6);
            shortPalette.indices = PatternIndices(37, 29, 6);
            f.push_back({"BMP 8-bit, 6 colours", BmpFile(shortPalette)});
        }
        // BMP defines run-length coding for 8 and 4 bits but not for 1.
        if (bits != 1) {
            bmp.rle = true;
            f.push_back({"BMP " + std::to_string(bits) + "-bit RLE", BmpFile(bmp)});
        }
    }

    std::vector<uint32_t> rgb(photo.rgb.begin(), photo.rgb.end());
    std::vector<uint32_t> grey;
    for (size_t i = 0; i < rgb.size(); i += 3) grey.push_back(rgb[i]);
    // The first argument is the digit of the PNM magic number: P6 and P5 are binary, P3 and P2
    // hold the same samples as decimal text.
    f.push_back({"PPM binary", PnmFile(6, 37, 29, 255, rgb)});
    f.push_back({"PPM text", PnmFile(3, 37, 29, 255, rgb)});
    f.push_back({"PGM binary", PnmFile(5, 37, 29, 255, grey)});
    f.push_back({"PGM text", PnmFile(2, 37, 29, 255, grey)});

    f.push_back(
        {"GIF 16 colours", GifFile(37, 29, PatternPalette(16), PatternIndices(37, 29, 16), -1)});
    f.push_back(
        {"GIF 256 colours", GifFile(37, 29, PatternPalette(256), PatternIndices(37, 29, 256), -1)});
    AddOwnReaderFixtures(photo, &f);
    return f;
}

// Returns the toolkit's pixels as packed RGB rows. An empty result means it could not read the
// file, and width and height are then left as they were. wxImage keeps alpha in a separate buffer,
// so transparency takes no part in the comparison.
std::vector<uint8_t> ToolkitPixels(const std::string& bytes, int* width, int* height) {
    wxLogNull quiet;
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY)) return {};
    *width = image.GetWidth();
    *height = image.GetHeight();
    return std::vector<uint8_t>(image.GetData(), image.GetData() + size_t{3} * *width * *height);
}

TEST(ToolkitParity, EveryValidFixtureDecodesToTheToolkitsPixels) {
    // The toolkit must be started before its handlers are registered, and it stays up until the
    // test ends. Without the registration LoadFile would fail on formats such as PNG and JPEG.
    wxInitializer toolkit;
    ASSERT_TRUE(toolkit.IsOk());
    wxInitAllImageHandlers();
    ASSERT_EQ(InitImageFiles(), "");
    for (const Fixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        ASSERT_FALSE(fixture.bytes.empty());
        int width = 0, height = 0;
        const std::vector<uint8_t> expected = ToolkitPixels(fixture.bytes, &width, &height);
        ASSERT_FALSE(expected.empty()) << "the toolkit no longer reads this fixture";
        RgbImage ours;
        ASSERT_EQ(DecodeImageBytes(reinterpret_cast<const uint8_t*>(fixture.bytes.data()),
                                   fixture.bytes.size(), int64_t{1} << 24, &ours),
                  "");
        // A size mismatch has to end the test here, since the loop below uses one index for both
        // buffers.
        ASSERT_EQ(ours.width, width);
        ASSERT_EQ(ours.height, height);
        const std::vector<uint8_t> got(ours.pixels.get(), ours.pixels.get() + ours.Bytes());
        // A count keeps the failure message short where comparing vectors would print their
        // contents; a 37 by 29 file has 3219 samples. Being an EXPECT, the check lets the
        // remaining fixtures run after a mismatch.
        size_t differing = 0;
        for (size_t i = 0; i < got.size(); ++i) differing += got[i] != expected[i];
        EXPECT_EQ(differing, 0u) << "of " << got.size() << " samples";
    }
}

// Pixels the toolkit never read: a tiled TIFF, read like its striped twin.
TEST(ToolkitParity, TiledTiffReadsLikeItsStripedTwin) {
    ASSERT_EQ(InitImageFiles(), "");
    // 70 by 50 in tiles of 32 makes three columns and two rows, with 6 pixel columns used in the
    // right-hand tiles and 18 pixel rows in the bottom ones; the tile padding must not reach the
    // picture. The file is lossless, so the photo itself is the reference and the toolkit is not
    // started.
    const Picture photo = PatternPicture(70, 50);
    const std::string tiled = VipsFile(photo, ".tif[tile,tile-width=32,tile-height=32]");
    RgbImage ours;
    ASSERT_EQ(DecodeImageBytes(reinterpret_cast<const uint8_t*>(tiled.data()), tiled.size(),
                               int64_t{1} << 24, &ours),
              "");
    EXPECT_EQ(std::vector<uint8_t>(ours.pixels.get(), ours.pixels.get() + ours.Bytes()), photo.rgb);
}

}  // namespace
