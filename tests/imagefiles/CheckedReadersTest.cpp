// Every variant our PCX, TGA, ICO, CUR, ANI, XPM and PAM readers take, made byte by byte
// with distinct colours, odd widths and padding: the pixels must be exactly the ones written.
#include <gtest/gtest.h>

#include "FixtureFiles.h"
#include "ImageFiles.h"
#include "ImageSize.h"

namespace {

// Builds image files in memory, each paired with the picture it was written from, and decodes them
// all through the same entry point. The Add functions append to one list; they take bytes from the
// fixture writers or a literal and derive the expected picture from the same indices or colours,
// so no expectation passes through a reader. The single test then walks the list, decodes each
// entry and compares size and pixels, and checks that the header alone yields the same size. Image
// support has to be initialised before the first decode.
struct Case {
    std::string name;
    std::string bytes;
    Picture expected;
};

// Each sample is repeated three times because the decoded pixels are compared as RGB. The caller
// must pass width * height samples in row order.
Picture Grey(int width, int height, const std::vector<uint8_t>& grey) {
    Picture p{width, height, {}};
    for (uint8_t v : grey) p.rgb.insert(p.rgb.end(), {v, v, v});
    return p;
}

// 29 is odd, so the first 256 samples all differ even though they wrap: sample 8 is 235 and sample
// 9 is 264 - 256 = 8.
std::vector<uint8_t> GreyPattern(int width, int height) {
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 29 + 3);
    return grey;
}

void AddPcx(std::vector<Case>* cases) {
    const std::vector<uint8_t> palette256 = PatternPalette(256);
    PcxSpec eight;
    // The size is left at the spec's default, which has to be 5 x 3 to agree with the picture
    // below.
    eight.indices = PatternIndices(5, 3, 256);
    eight.palette = palette256;
    const Picture eightPicture = ThroughPalette(5, 3, eight.indices, palette256);
    cases->push_back({"PCX 8-bit", PcxFile(eight), eightPicture});
    PcxSpec raw = eight;
    // Only the coding changes, so the expected picture is shared with the coded file.
    raw.rle = false;
    cases->push_back({"PCX 8-bit uncoded", PcxFile(raw), eightPicture});

    PcxSpec padded;  // odd width, two more bytes a line, a window away from 0,0
    // Seven bytes are rounded up to 8 and two more make 10 a line. The window runs from 10,300 to
    // 16,303, so a reader must subtract the origin and must use the high byte of the row numbers.
    padded.width = 7;
    padded.height = 4;
    padded.extraLineBytes = 2;
    padded.xmin = 10;
    padded.ymin = 300;
    padded.indices = PatternIndices(7, 4, 200);
    padded.palette = palette256;
    cases->push_back({"PCX 8-bit padded, window at 10,300", PcxFile(padded),
                      ThroughPalette(7, 4, padded.indices, palette256)});

    PcxSpec across;     // rows of one colour, coded as one stream whose runs cross the rows
    across.width = 10;  // no padding byte to end a run at the end of a row
    across.height = 4;
    // 0xC5 has its top two bits set, so it cannot be stored as a plain byte. After the last row is
    // overwritten, 30 equal bytes remain and form one run over three rows.
    across.indices.assign(40, 0xC5);
    for (int x = 0; x < 10; ++x) across.indices[30 + x] = static_cast<uint8_t>(x);
    across.palette = palette256;
    across.runsAcrossRows = true;
    cases->push_back({"PCX 8-bit runs across rows", PcxFile(across),
                      ThroughPalette(10, 4, across.indices, palette256)});

    // Seven pixels take 8 bytes in each plane, or 10 with the extra padding, so a coded line is 24
    // or 30 bytes before compression.
    for (const int extra : {0, 2}) {
        PcxSpec rgb;
        rgb.width = 7;
        rgb.height = 3;
        rgb.planes = 3;
        rgb.extraLineBytes = extra;
        rgb.rgb = PatternPicture(7, 3).rgb;
        cases->push_back({"PCX 24-bit, " + std::to_string(extra) + " bytes of padding",
                          PcxFile(rgb), PatternPicture(7, 3)});
    }

    // Sixteen entries fit in the file header, so no palette follows the pixels here.
    const std::vector<uint8_t> palette16 = PatternPalette(16);
    PcxSpec four;
    four.width = 5;
    four.bits = 4;
    four.indices = PatternIndices(5, 3, 16);
    four.palette = palette16;
    cases->push_back(
        {"PCX 4-bit, one plane", PcxFile(four), ThroughPalette(5, 3, four.indices, palette16)});
    // Copied for its palette. Bit p of an index goes into plane p, so index 5 sets a pixel in
    // planes 0 and 2.
    PcxSpec planes = four;
    planes.width = 11;
    planes.bits = 1;
    planes.planes = 4;
    planes.indices = PatternIndices(11, 3, 16);
    cases->push_back({"PCX 4-bit, four planes", PcxFile(planes),
                      ThroughPalette(11, 3, planes.indices, palette16)});

    PcxSpec mono;
    mono.width = 13;
    mono.bits = 1;
    mono.indices = PatternIndices(13, 3, 2);
    mono.palette = PatternPalette(16);  // not the colours of a two-colour file
    // The expected colours are plain black and white. Entry 0 of the palette in the header is 13,
    // 255, 60, so a reader that used it would be caught.
    cases->push_back({"PCX 1-bit", PcxFile(mono),
                      ThroughPalette(13, 3, mono.indices, {0, 0, 0, 255, 255, 255})});
}

void AddTga(std::vector<Case>* cases) {
    const Picture picture = PatternPicture(5, 3);
    TgaSpec base;
    base.rgb = picture.rgb;
    // All eight combinations share one expected picture, because the writer reorders the pixels to
    // suit the flags and the reader has to undo that.
    for (const bool topDown : {false, true})
        for (const bool rightToLeft : {false, true})
            for (const bool rle : {false, true}) {
                TgaSpec spec = base;
                spec.topDown = topDown;
                spec.rightToLeft = rightToLeft;
                spec.rle = rle;
                cases->push_back({std::string("TGA 24-bit") + (topDown ? " top-down" : "") +
                                      (rightToLeft ? " right-to-left" : "") + (rle ? " RLE" : ""),
                                  TgaFile(spec), picture});
            }
    // The fourth byte is written as 255 and must be dropped.
    TgaSpec thirtyTwo = base;
    thirtyTwo.bits = 32;
    cases->push_back({"TGA 32-bit", TgaFile(thirtyTwo), picture});
    // Five bits a channel lose the low three, so the expected colours are rounded the same way:
    // 100 becomes 96 | 3 = 99.
    for (const int bits : {15, 16}) {
        TgaSpec spec = base;
        spec.bits = bits;
        cases->push_back({"TGA " + std::to_string(bits) + "-bit",
                          TgaFile(spec),
                          {5, 3, FiveBitsEach(picture.rgb)}});
    }
    // The ID puts 19 bytes between the header and the pixels, and the footer adds bytes after them
    // that are not image data.
    TgaSpec labelled = base;
    labelled.id = "an image ID to skip";
    labelled.footer = true;
    cases->push_back({"TGA with an ID and the 2.0 footer", TgaFile(labelled), picture});
    TgaSpec unusedMap = base;
    // The three map entries sit between the header and the pixels, and have to be stepped over
    // although no pixel uses them.
    unusedMap.mapWithTrueColour = true;
    unusedMap.palette = PatternPalette(3);
    cases->push_back({"TGA true colour with a colour map", TgaFile(unusedMap), picture});

    // Runs of a colour that run on from one row into the next.
    Picture runs{7, 4, {}};
    // Top-down, the ten pixels of 40 end at column 2 of the second row, and the fifteen of 200 go
    // on to column 3 of the last. The final three pixels all differ and end in a raw packet.
    for (int i = 0; i < 28; ++i) {
        const uint8_t v = i < 10 ? 40 : i < 25 ? 200 : static_cast<uint8_t>(i);
        runs.rgb.insert(runs.rgb.end(), {v, static_cast<uint8_t>(v / 2), 7});
    }
    for (const bool topDown : {false, true}) {
        TgaSpec spec;
        spec.width = 7;
        spec.height = 4;
        spec.rgb = runs.rgb;
        spec.rle = true;
        spec.topDown = topDown;
        cases->push_back({std::string("TGA RLE runs across rows") + (topDown ? " top-down" : ""),
                          TgaFile(spec), runs});
    }

    const std::vector<uint8_t> palette = PatternPalette(20);
    const std::vector<uint8_t> indices = PatternIndices(5, 3, 20);
    const Picture mappedPicture = ThroughPalette(5, 3, indices, palette);
    for (const int mapBits : {15, 16, 24, 32})
        for (const bool rle : {false, true}) {
            TgaSpec spec;
            spec.type = 1;
            spec.bits = 8;
            spec.rle = rle;
            spec.mapBits = mapBits;
            spec.palette = palette;
            spec.indices.assign(indices.begin(), indices.end());
            Picture expected = mappedPicture;
            // Entries of 15 or 16 bits hold five bits a channel. Reducing the finished picture
            // gives the same result as reducing the palette first.
            if (mapBits < 24) expected.rgb = FiveBitsEach(expected.rgb);
            cases->push_back(
                {"TGA mapped, " + std::to_string(mapBits) + "-bit entries" + (rle ? " RLE" : ""),
                 TgaFile(spec), expected});
        }
    TgaSpec offsetMap;  // entries 300..319, named by 16-bit indices
    offsetMap.type = 1;
    offsetMap.bits = 16;
    offsetMap.mapFirst = 300;
    offsetMap.palette = palette;
    // Only 20 entries are stored, so the reader must subtract 300: index 304 means stored entry 4.
    for (uint8_t i : indices) offsetMap.indices.push_back(static_cast<uint16_t>(300 + i));
    cases->push_back(
        {"TGA mapped, 16-bit indices from entry 300", TgaFile(offsetMap), mappedPicture});

    const std::vector<uint8_t> grey = GreyPattern(5, 3);
    // Sixteen-bit grey is a grey byte followed by 255, and only the first may reach the picture.
    for (const int bits : {8, 16})
        for (const bool rle : {false, true}) {
            TgaSpec spec;
            spec.type = 3;
            spec.bits = bits;
            spec.rle = rle;
            spec.grey = grey;
            cases->push_back({"TGA grey " + std::to_string(bits) + "-bit" + (rle ? " RLE" : ""),
                              TgaFile(spec), Grey(5, 3, grey)});
        }
}

// Must pick the same source as the icon writer: PNG entries are written from rgb whatever their
// bits say, other entries of up to 8 bits from their indices.
Picture EntryPicture(const IconEntry& e) {
    if (e.bits <= 8 && !e.png) return ThroughPalette(e.width, e.height, e.indices, e.palette);
    return {e.width, e.height, e.rgb};
}

void AddIcons(std::vector<Case>* cases) {
    // The widths exercise row padding: at 1 bit, 5 pixels fill one byte padded to 4, and 33 pixels
    // fill five bytes padded to 8. The mask rows follow the same rule.
    for (const int bits : {1, 4, 8, 24, 32})
        for (const int width : {5, 33}) {
            IconEntry e = PatternIcon(width, 3, bits);
            e.maskSet = bits == 8;  // the mask is dropped: the colours stay
            cases->push_back(
                {"ICO " + std::to_string(bits) + "-bit " + std::to_string(width) + " wide",
                 IcoFile({e}), EntryPicture(e)});
        }
    IconEntry png = PatternIcon(6, 5, 24);
    png.png = true;
    cases->push_back({"ICO PNG entry", IcoFile({png}), EntryPicture(png)});
    IconEntry wide = PatternIcon(256, 2, 24);
    wide.png = true;
    cases->push_back(
        {"ICO PNG entry 256 wide (width byte 0)", IcoFile({wide}), EntryPicture(wide)});

    // Largest first; then, among equals, more bits; then the first.
    const IconEntry small = PatternIcon(5, 3, 32), large4 = PatternIcon(8, 6, 4),
                    large8 = PatternIcon(8, 6, 8), other8 = PatternIcon(6, 8, 8);
    // The areas are 15, 48 and 42, so the 4-bit entry wins over two 32-bit ones: size comes before
    // depth.
    cases->push_back({"ICO largest of three", IcoFile({small, large4, PatternIcon(7, 6, 32)}),
                      EntryPicture(large4)});
    // The winner stands last, so this fails for a reader that keeps the first of two equal sizes
    // without looking at depth.
    cases->push_back(
        {"ICO same size, more bits", IcoFile({large4, small, large8}), EntryPicture(large8)});
    // 8 x 6 and 6 x 8 both cover 48 pixels at 8 bits, which leaves only their order to decide.
    cases->push_back(
        {"ICO same size and bits, first", IcoFile({large8, other8}), EntryPicture(large8)});
    IconEntry pngLarge = PatternIcon(9, 7, 24);
    pngLarge.png = true;
    cases->push_back(
        {"ICO PNG entry largest", IcoFile({large8, pngLarge}), EntryPicture(pngLarge)});

    // In a cursor, the two directory fields that hold planes and depth in an icon carry the hot
    // spot, here 1 and 2, so the depth is not in the directory.
    cases->push_back({"CUR 8-bit", IcoFile({large8}, 2), EntryPicture(large8)});
    cases->push_back({"CUR two entries", IcoFile({small, large4}, 2), EntryPicture(large4)});
    cases->push_back({"ANI first of two frames",
                      AniFile({IcoFile({large8}, 2), IcoFile({small}, 2)}), EntryPicture(large8)});
    // The frame is itself a file with two entries, so the rule for choosing an entry applies
    // inside the frame too.
    cases->push_back(
        {"ANI frame of an icon file", AniFile({IcoFile({small, large4})}), EntryPicture(large4)});
}

void AddXpm(std::vector<Case>* cases) {
    // Every colour notation, each next to the value it stands for.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> colours = {
        {"c #FF8000", {255, 128, 0}},
        {"c #3a7", {0x30, 0xA0, 0x70}},
        {"c #123456789", {0x12, 0x45, 0x78}},
        {"c #FFFF80000001", {255, 128, 0}},
        {"c red", {255, 0, 0}},
        {"c Light Grey", {211, 211, 211}},
        {"c NAVY", {0, 0, 128}},
        {"c grey50", {127, 127, 127}},
        {"c Gray100", {255, 255, 255}},
        {"c green", {0, 255, 0}},
        {"c None", {0, 0, 0}},
        {"c olive", {128, 128, 0}},
        {"s label c blue", {0, 0, 255}},
        {"m white c #010203", {1, 2, 3}},
        {"g #808080", {128, 128, 128}},
        {"m black", {0, 0, 0}},
        {"c dark slate gray", {47, 79, 79}},
    };
    // specs and palette grow together, so index i means the same colour in the file and in the
    // expected picture.
    std::vector<std::string> specs;
    std::vector<uint8_t> palette;
    for (const auto& [spec, rgb] : colours) {
        specs.push_back(spec);
        palette.insert(palette.end(), rgb.begin(), rgb.end());
    }
    const int n = static_cast<int>(colours.size());
    for (const int cpp : {1, 2, 3}) {
        // The 35 pixels reach all 17 colours within the first three rows, so each notation above
        // is really looked at.
        const std::vector<uint8_t> indices = PatternIndices(7, 5, n);
        cases->push_back({"XPM " + std::to_string(cpp) + " characters a pixel",
                          XpmFile(7, 5, cpp, specs, indices),
                          ThroughPalette(7, 5, indices, palette)});
    }
    // A blank is one of the two pixel characters, so rows and colour lines must not be trimmed:
    // the row " x " is three pixels, dark, yellow, dark. The values line also carries the hot spot
    // 0,1, and the strings after the second row are extension data, not pixels.
    const std::string extended =
        "/* XPM */\nstatic const char * const_name_2[] = {\n"
        "\"3 2 2 1 0 1 XPMEXT\",\n\"  c #102030\",\n\"x\tc   yellow  \",\n"
        "\" x \",  /* a comment between rows */ \"xx \",\n"
        "\"XPMEXT ext1 data\",\n\"XPMENDEXT\"\n};";
    cases->push_back(
        {"XPM with blank pixel characters, hot spot, extensions",
         extended,
         {3, 2, {16, 32, 48, 255, 255, 0, 16, 32, 48, 255, 255, 0, 255, 255, 0, 16, 32, 48}}});
}

void AddPam(std::vector<Case>* cases) {
    const Picture picture = PatternPicture(5, 3);
    const std::vector<uint32_t> rgb(picture.rgb.begin(), picture.rgb.end());
    // An alpha of 17 is nearly transparent, so a reader that blended or multiplied by it would
    // change the colours.
    std::vector<uint32_t> rgba;
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 17});
    cases->push_back({"PAM RGB",
                      PamFile("WIDTH 5\nHEIGHT 3\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n", 255, rgb),
                      picture});
    cases->push_back({"PAM RGB_ALPHA, comments and blanks",
                      PamFile("# made by a test\nWIDTH  5 \n\tHEIGHT 3\nDEPTH 4\nMAXVAL 255\n"
                              "TUPLTYPE RGB_ALPHA\n\n",
                              255, rgba),
                      picture});
    cases->push_back({"PAM without a tuple type",
                      PamFile("WIDTH 5\nHEIGHT 3\nDEPTH 3\nMAXVAL 255\n", 255, rgb), picture});
    // Scaled as the PNM reader scales: (v * 255 + maxval / 2) / maxval.
    cases->push_back({"PAM GRAYSCALE 16-bit",
                      PamFile("WIDTH 4\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\nTUPLTYPE GRAYSCALE\n",
                              65535, {0, 32768, 65535, 257}),
                      Grey(4, 1, {0, 128, 255, 1})});
    // The samples are pairs of grey and alpha. 500 gives (127500 + 500) / 1000 = 128, and the
    // second pixel stays 255 although its alpha is 0.
    cases->push_back({"PAM GRAYSCALE_ALPHA, maxval 1000",
                      PamFile("WIDTH 3\nHEIGHT 1\nDEPTH 2\nMAXVAL 1000\nTUPLTYPE GRAYSCALE_ALPHA\n",
                              1000, {500, 1000, 1000, 0, 2, 999}),
                      Grey(3, 1, {128, 255, 1})});
    // 7 gives (1785 + 7) / 15 = 119, with the remainder dropped.
    cases->push_back(
        {"PAM GRAYSCALE, maxval 15",
         PamFile("WIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 15\nTUPLTYPE GRAYSCALE\n", 15, {0, 7, 15}),
         Grey(3, 1, {0, 119, 255})});
    // In this format 1 is white, the opposite of a PBM bitmap.
    cases->push_back(
        {"PAM BLACKANDWHITE",
         PamFile("WIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\n", 1, {0, 1, 0}),
         Grey(3, 1, {0, 255, 0})});
    cases->push_back(
        {"PAM BLACKANDWHITE_ALPHA",
         PamFile("WIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\n", 1,
                 {1, 0, 0, 1}),
         Grey(2, 1, {255, 0})});
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    AddPcx(&cases);
    AddTga(&cases);
    AddIcons(&cases);
    AddXpm(&cases);
    AddPam(&cases);
    return cases;
}

TEST(CheckedReaders, EveryVariantReadsExactly) {
    ASSERT_EQ(InitImageFiles(), "");
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        RgbImage image;
        const std::string error = DecodeImageBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                   c.bytes.size(), int64_t{1} << 24, &image);
        ASSERT_EQ(error, "");
        // The sizes are asserted first, so a wrong size stops the test before the pixels are
        // compared.
        ASSERT_EQ(image.width, c.expected.width);
        ASSERT_EQ(image.height, c.expected.height);
        EXPECT_EQ(std::vector<uint8_t>(image.pixels.get(), image.pixels.get() + image.Bytes()),
                  c.expected.rgb);
        // The header gives the same size before anything is decoded.
        const auto dimensions =
            PeekDimensions(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        ASSERT_TRUE(dimensions.has_value());
        EXPECT_EQ(dimensions->width, c.expected.width);
        EXPECT_EQ(dimensions->height, c.expected.height);
    }
}

}  // namespace
