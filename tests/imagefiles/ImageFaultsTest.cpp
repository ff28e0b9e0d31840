// The files that crashed or fooled the toolkit's decoders, rebuilt by hand: each is refused
// with one plain message, nothing reaches standard error, and valid neighbours still read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <zlib.h>

#include <cstring>
#include <utility>

#include "FixtureFiles.h"
#include "ImageFiles.h"
#include "support/PngChunks.h"

namespace {

// Captures what is written to file descriptor 2 while alive.
class StderrCapture {
public:
    // The stream is flushed first so that text already buffered still goes to the real standard
    // error. The swap is made on the descriptor and not on the stream, so output that a C library
    // writes straight to descriptor 2 is caught too.
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        if (file_ != nullptr) dup2(fileno(file_), 2);
    }
    // Call this once for each capture: putting descriptor 2 back happens here and not in a
    // destructor. The flush must come before dup2, or text still buffered would land on the real
    // standard error and be missing from the result.
    std::string Finish() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::string text;
        // This text is not empty, so a test that expects silence fails when no temporary file
        // could be made, instead of passing without having looked.
        if (file_ == nullptr) return "(no capture)";
        // Descriptor 2 and the temporary file share one file position, which stands after the last
        // byte written. Without the rewind the loop below would read nothing.
        std::rewind(file_);
        // The character is held as an int so that a captured byte 0xFF is not taken for EOF.
        for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
        std::fclose(file_);
        return text;
    }

private:
    int saved_ = -1;
    FILE* file_ = nullptr;
};

// The outcome of one decode: the refusal text (empty when the file was read), the pixels, and
// whatever the libraries printed meanwhile.
struct Decoded {
    std::string error;
    RgbImage image;
    std::string stderrText;
};

// Runs the decoder on bytes in memory with standard error captured around that one call. The limit
// of 2^26 = 67,108,864 pixels separates two groups of cases below: 4000 x 4000 is 16,000,000 and
// passes it, so such a file must be refused for its length, while 65535 x 65535 is over it.
Decoded Decode(const std::string& bytes) {
    Decoded d;
    StderrCapture capture;
    d.error = DecodeImageBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               int64_t{1} << 26, &d.image);
    d.stderrText = capture.Finish();
    return d;
}

// Copies the pixels into a vector that can be compared whole. An image without pixels gives an
// empty vector, so a comparison fails instead of reading through a null pointer.
std::vector<uint8_t> Rgb(const RgbImage& image) {
    if (!image.pixels) return {};
    return std::vector<uint8_t>(image.pixels.get(), image.pixels.get() + image.Bytes());
}

class ImageFaults : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so nothing is decoded unless the set-up
    // succeeded.
    void SetUp() override { ASSERT_EQ(InitImageFiles(), ""); }
};

// The 32 x 32 file in 16 colours that the GIF tests share. The default of -1 gives the valid file;
// any other value goes to GifFile as the code size to use, with the same picture behind it.
std::string SmallGif(int minCodeSize = -1) {
    return GifFile(32, 32, PatternPalette(16), PatternIndices(32, 32, 16), minCodeSize);
}

TEST_F(ImageFaults, ValidFixturesReadAsMade) {
    // The neighbours of the faulty files below: these must read, or the refusals prove nothing.
    const Decoded gif = Decode(SmallGif());
    ASSERT_EQ(gif.error, "");
    // The expected pixels are looked up from the same indices and palette that the file was built
    // from, so the decoder is checked against an independent result.
    EXPECT_EQ(Rgb(gif.image),
              ThroughPalette(32, 32, PatternIndices(32, 32, 16), PatternPalette(16)).rgb);

    BmpSpec bmp;
    bmp.bits = 8;
    // Seven one-byte pixels do not fill a multiple of four, so each uncompressed row carries a
    // padding byte that the reader has to skip.
    bmp.width = 7;
    bmp.palette = PatternPalette(5);
    bmp.indices = PatternIndices(7, 3, 5);
    // The same picture is stored plain and run-length coded, and both must give the same pixels.
    // The streamed flag tells which of the two failed.
    for (const bool rle : {false, true}) {
        bmp.rle = rle;
        const Decoded d = Decode(BmpFile(bmp));
        ASSERT_EQ(d.error, "") << rle;
        EXPECT_EQ(Rgb(d.image), ThroughPalette(7, 3, bmp.indices, bmp.palette).rgb) << rle;
    }
}

TEST_F(ImageFaults, GifWithAnOutOfRangeCodeSizeIsRefused) {
    // GIF codes are at most 12 bits wide and the first ones are a bit wider than the minimum code
    // size. A minimum of 12 would therefore start at 13 bits, which makes it the smallest value
    // that cannot work; 255 is the largest the byte can hold.
    for (const int codeSize : {12, 13, 255}) {
        SCOPED_TRACE(codeSize);
        const Decoded d = Decode(SmallGif(codeSize));
        EXPECT_NE(d.error, "");
        // Calling rfind with position 0 can match at the very start only, so this asks whether the
        // message begins with the prefix.
        EXPECT_EQ(d.error.rfind("not a readable GIF file: ", 0), 0u) << d.error;
        EXPECT_EQ(d.error.find('\n'), std::string::npos);
        EXPECT_EQ(d.stderrText, "");
    }
}

TEST_F(ImageFaults, GifWithFlippedLzwBytesNeverCrashes) {
    const std::string good = SmallGif();
    const size_t first = GifCodeSizeOffset(good) + 2;  // past the code size and a block length
    int refused = 0;
    // Two neighbouring bytes are damaged at every fifth position. The bound keeps both inside the
    // file and leaves its last two bytes alone: the largest position is size - 4, which changes
    // size - 4 and size - 3.
    for (size_t at = first; at + 3 < good.size(); at += 5) {
        std::string bad = good;
        // Inverting all bits, and XOR with a value other than zero, change the byte whatever it
        // held, so each round really tests a damaged file.
        bad[at] = static_cast<char>(~bad[at]);
        bad[at + 1] = static_cast<char>(bad[at + 1] ^ 0x5A);
        const Decoded d = Decode(bad);
        // Either a plain refusal or an image of the file's size: nothing in between.
        if (!d.error.empty()) {
            ++refused;
            EXPECT_EQ(d.error.find('\n'), std::string::npos);
        } else {
            EXPECT_EQ(d.image.width, 32);
            EXPECT_EQ(d.image.height, 32);
        }
        EXPECT_EQ(d.stderrText, "") << at;
    }
    // Some damage may still decode to a picture of the right size, but if no round at all was
    // refused the loop would have proved nothing about refusals.
    EXPECT_GT(refused, 0);
}

// Each case asks for its own reason as well as the BMP prefix, so a file refused for some other
// fault does not count as a pass.
TEST_F(ImageFaults, BmpFieldsThatNameMissingColoursAreRefused) {
    struct Case {
        const char* what;
        BmpSpec spec;
        const char* message;
    };
    // Valid on its own: 8-bit pixels with a palette of 4 colours and indices 0 to 3. The cases
    // that start from it change one thing each.
    BmpSpec base;
    base.bits = 8;
    base.width = 6;
    base.height = 4;
    base.palette = PatternPalette(4);
    base.indices = PatternIndices(6, 4, 4);

    BmpSpec usedPastPalette = base;  // an 8-bit file's colours-used field past 256
    usedPastPalette.coloursUsed = 300;
    BmpSpec usedPastFile = base;  // a field that claims more entries than are stored
    // 200 is within the 256 colours that 8 bits can name, so the file passes that test and must be
    // refused because its 4 stored entries fall short.
    usedPastFile.coloursUsed = 200;
    BmpSpec indexPastPalette = base;  // a pixel naming entry 9 of a 4-entry palette
    indexPastPalette.indices[5] = 9;
    BmpSpec rle4Short;  // 4-bit RLE with a 3-entry palette, pixels up to 15
    rle4Short.bits = 4;
    rle4Short.rle = true;
    rle4Short.width = 8;
    rle4Short.height = 4;
    rle4Short.palette = PatternPalette(3);
    rle4Short.indices = PatternIndices(8, 4, 16);
    // The same picture and 3-colour palette with 8-bit codes, so that both run-length forms are
    // checked for indices past the palette.
    BmpSpec rle8Short = rle4Short;
    rle8Short.bits = 8;
    const Case cases[] = {
        {"colours used past 2^bits", usedPastPalette, "can only name 256"},
        {"colours used past the stored palette", usedPastFile, "palette is shorter"},
        {"index past the palette", indexPastPalette, "past its palette of 4"},
        {"RLE4 index past a short palette", rle4Short, "past its palette of 3"},
        {"RLE8 index past a short palette", rle8Short, "past its palette of 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = Decode(BmpFile(c.spec));
        EXPECT_EQ(d.error.rfind("not a readable BMP file: ", 0), 0u) << d.error;
        EXPECT_NE(d.error.find(c.message), std::string::npos) << d.error;
        // A refusal must not leave a partly decoded picture behind for the caller to use.
        EXPECT_FALSE(d.image.pixels);
    }
}

TEST_F(ImageFaults, BmpAndPnmOutsideTheirFormatsRangeAreRefused) {
    BmpSpec bmp;
    bmp.width = 4;
    bmp.height = 3;
    bmp.rgb = PatternPicture(4, 3).rgb;
    const std::string good = BmpFile(bmp);
    // Returns a fresh copy of the valid file with the lowest bytes of the value written in
    // little-endian order, so one case cannot affect another. For example, patched(28, 7, 2)
    // writes 07 00 at offsets 28 and 29.
    auto patched = [&](size_t at, uint32_t value, int bytes) {
        std::string b = good;
        for (int k = 0; k < bytes; ++k) b[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
        return b;
    };
    const std::vector<uint32_t> grey(4 * 3, 200);
    // A raw grey PNM of 4 x 3 samples, one byte each, so leaving out its last byte loses exactly
    // one sample.
    const std::string pnm = PnmFile(5, 4, 3, 255, grey);
    // The BMP offsets used here are 10 for the start of the pixels, 14 for the header size, 18 for
    // the width, 26 for the plane count and 28 for the bits per pixel. Among the PNM cases, 16 is
    // one more than the stated maximum of 15, and 70000 does not fit the format's limit of 65535.
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"BMP cut in its pixels", good.substr(0, good.size() - 5), "cut short"},
        {"BMP header size unknown", patched(14, 77, 4), "not a known kind"},
        {"BMP zero width", patched(18, 0, 4), "out of range"},
        {"BMP huge width", patched(18, 0x7FFFFFFF, 4), "out of range"},
        {"BMP 7 bits per pixel", patched(28, 7, 2), "is not read"},
        {"BMP two planes", patched(26, 2, 2), "plane count"},
        {"BMP pixel offset past the end", patched(10, 100000, 4), "offset"},
        {"PNM cut in its pixels", pnm.substr(0, pnm.size() - 1), "cut short"},
        {"PNM sample past maxval", PnmFile(2, 2, 1, 15, {3, 16}), "larger than its maximum"},
        {"PNM maxval zero", PnmFile(5, 1, 1, 0, {0}), "maximum value"},
        {"PNM maxval past 16 bits", PnmFile(5, 1, 1, 70000, {0}), "maximum value"},
        {"PNM size past the pixel count", "P5\n99999 99999\n255\n", "out of range"},
        {"PNM size without digits", "P6\n-3 4\n255\n", "no valid size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = Decode(c.bytes);
        EXPECT_NE(d.error.find(c.message), std::string::npos) << d.error;
        EXPECT_EQ(d.error.find('\n'), std::string::npos);
    }
}

TEST_F(ImageFaults, FormatsWithoutASafeReaderAreRefused) {
    // The length is passed wherever a header holds zero bytes, because a string built from the
    // literal alone would end at the first of them.
    const std::string psd = std::string("8BPS\0\1\0\0\0\0\0\0\0\3", 14) + std::string(20, '\0');
    const std::string jpeg2000 = std::string("\0\0\0\x0cjP  \r\n\x87\n", 12) + "ftypjp2 ";
    const std::string xcf = std::string("gimp xcf v011\0", 14) + std::string(20, '\0');
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" height=\"1\"/>";
    // This begins with P7 just as a PAM file does, so those two characters are not enough to pick
    // the PAM reader.
    const std::string xvThumbnail = "P7 332\n#END_OF_COMMENTS\n2 1 255\n\x01\x02";
    // Not quite a TGA header: colour map type 2, or a true-colour image of 0 x 1 pixels.
    const std::string tgaLike =
        std::string("\0\2\2\0\0\0\0\0\0\0\0\0\2\0\1\0\x18\0", 18) + "abcdef";
    // The width field at offset 12 is 0 here. Both TGA-like headers have plausible values
    // elsewhere and pixel bytes after them, so the one odd field must be enough to reject them.
    const std::string tgaEmpty = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\0\0\1\0\x18\0", 18) + "abc";
    // The list ends with plain text and with no bytes at all, which must give the same answer as
    // the formats that are not read.
    for (const std::string& bytes : {psd, jpeg2000, xcf, svg, xvThumbnail, tgaLike, tgaEmpty,
                                     std::string("just text"), std::string()}) {
        const Decoded d = Decode(bytes);
        EXPECT_EQ(d.error, "not an image file that can be read") << bytes.substr(0, 8);
        EXPECT_EQ(d.stderrText, "");
    }
}

// Writes the lowest count bytes of the value at the offset, low byte first. The string is taken by
// value, so the caller's copy stays whole and calls can be nested to change several fields.
// Patched(file, 5, 0x080001, 3) writes 01 00 08 at offsets 5 to 7. The range must lie inside the
// string; it is not checked.
std::string Patched(std::string bytes, size_t at, uint32_t value, int count) {
    for (int k = 0; k < count; ++k) bytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
    return bytes;
}

// Only the values line gets its quotes and comma here. The colours and rows are pasted in as they
// are, so callers bring their own quotes, commas and line ends, which is how a case can leave one
// out.
std::string Xpm(const std::string& values, const std::string& colours, const std::string& rows) {
    return "/* XPM */\nstatic char *x[] = {\n\"" + values + "\",\n" + colours + rows + "};\n";
}

// Each header line must end with its own line feed, since ENDHDR follows directly.
std::string Pam(const std::string& header, const std::string& samples) {
    return "P7\n" + header + "ENDHDR\n" + samples;
}

// Valid files of the formats our own readers take, damaged one field or byte at a time.
struct Damaged {
    std::string what;
    std::string bytes;
    // Both pointers refer to string literals, which live as long as the program, so the entries
    // stay usable after the function that fills the list has returned.
    const char* prefix;   // the format's refusal
    const char* message;  // a part of the reason
};

// Builds a valid file for each format, then spoils copies of it, mostly through Patched at fixed
// offsets. The offsets depend on the size of the fixture and on the layout its builder writes, so
// a change to either means working them out again. The messages are specific so that a case cannot
// pass by being refused at an earlier check.
std::vector<Damaged> DamagedOwnFormats() {
    std::vector<Damaged> d;
    const char* pcx = "not a readable PCX file: ";
    // No width or height is set here, so the indices and pixels given to it must fit the default
    // size of 5 x 3. The same goes for the other specs below that leave the size out.
    PcxSpec eight;
    eight.indices = PatternIndices(5, 3, 256);
    eight.palette = PatternPalette(256);
    const std::string pcx8 = PcxFile(eight);
    PcxSpec rgb;
    rgb.planes = 3;
    rgb.rgb = PatternPicture(5, 3).rgb;
    const std::string pcx24 = PcxFile(rgb);
    PcxSpec flat;  // 4 x 1 of one colour: one run of 4, at byte 128
    flat.width = 4;
    flat.height = 1;
    flat.indices.assign(4, 7);
    flat.palette = PatternPalette(256);
    d.push_back({"PCX cut in its header", pcx24.substr(0, 60), pcx, "cut short in its header"});
    d.push_back({"PCX cut in its pixels", pcx24.substr(0, pcx24.size() - 3), pcx, "cut short"});
    // A 256-colour PCX ends with a marker byte and 256 x 3 = 768 palette bytes, so the marker is
    // 769 bytes from the end.
    d.push_back({"PCX 256 colours without the palette marker",
                 Patched(pcx8, pcx8.size() - 769, 0, 1), pcx, "no palette"});
    // Offset 4 holds xmin. Setting it to 9 puts it past the xmax of 4 that a width of 5 gives.
    d.push_back({"PCX xmax before xmin", Patched(pcx24, 4, 9, 2), pcx, "is empty"});
    d.push_back({"PCX two planes of 8 bits", Patched(pcx24, 65, 2, 1), pcx, "is not read"});
    d.push_back({"PCX four planes of 8 bits", Patched(pcx24, 65, 4, 1), pcx, "is not read"});
    // Offset 66 holds the bytes in one line of a plane. Three bytes cannot hold five 8-bit pixels.
    d.push_back({"PCX line shorter than the width", Patched(pcx24, 66, 3, 2), pcx, "cannot hold"});
    // The two top bits of 0xC5 mark a run and the other six give its length, 5, which is one more
    // than the 4 pixels of the image.
    d.push_back({"PCX run past the image", Patched(PcxFile(flat), 128, 0xC5, 1), pcx,
                 "past the end of the image"});
    // The fields hold the last coordinate, so 65535 means a side of 65536. The product is 2^32,
    // which would wrap to 0 in 32 bits and slip under the limit if it were not computed in a wider
    // type.
    d.push_back({"PCX size past the pixel limit",
                 Patched(Patched(pcx24, 8, 65535, 2), 10, 65535, 2), pcx, "out of range"});
    // The line length is raised to 4000 as well, or the file would be refused because a line
    // cannot hold its width. What remains to object to is how few bytes there are for 16,000,000
    // pixels.
    d.push_back({"PCX 4000 x 4000 in a small file",
                 Patched(Patched(Patched(pcx24, 8, 3999, 2), 10, 3999, 2), 66, 4000, 2), pcx,
                 "too short"});

    const char* tga = "not a readable TGA file: ";
    TgaSpec mapped;
    mapped.type = 1;
    mapped.bits = 8;
    mapped.palette = PatternPalette(20);
    const std::vector<uint8_t> indices = PatternIndices(5, 3, 20);
    mapped.indices.assign(indices.begin(), indices.end());
    const std::string tgaMapped = TgaFile(mapped);
    TgaSpec offsetMap = mapped;
    offsetMap.bits = 16;
    // With the map starting at entry 300, its 20 colours are named 300 to 319. These do not fit in
    // a byte, which is why the pixels are 16 bits wide and each index is moved up by 300.
    offsetMap.mapFirst = 300;
    for (uint16_t& i : offsetMap.indices) i = static_cast<uint16_t>(i + 300);
    TgaSpec truecolour;
    truecolour.rgb = PatternPicture(5, 3).rgb;
    const std::string tga24 = TgaFile(truecolour);
    TgaSpec footed = truecolour;
    footed.footer = true;
    const std::string tgaFooted = TgaFile(footed);
    TgaSpec coded = truecolour;
    coded.rle = true;
    const std::string tgaRle = TgaFile(coded);
    // 2 x 1 pixels, one run packet of 3.
    const std::string overrun =
        std::string("\0\0\x0a\0\0\0\0\0\0\0\0\0\2\0\1\0\x18\0\x82\1\2\3", 22);
    d.push_back({"TGA cut in its pixels", tga24.substr(0, 40), tga, "too short"});
    // The header takes 18 bytes and the map 20 x 3 = 60, so the first 50 bytes end inside the map.
    d.push_back({"TGA cut in its colour map", tgaMapped.substr(0, 50), tga, "colour map"});
    d.push_back(
        {"TGA RLE cut in its packets", tgaRle.substr(0, tgaRle.size() - 4), tga, "cut short"});
    // The pixels begin after the 18-byte header and the 60-byte map, so this changes the fifth
    // one. Its new index of 25 is past the last entry, 19.
    d.push_back({"TGA index past the colour map", Patched(tgaMapped, 18 + 60 + 4, 25, 1), tga,
                 "outside its colour map 0..19"});
    // 299 is one below the first entry. A reader that subtracts the start of the map before
    // testing the range must not let the negative result through.
    d.push_back({"TGA index before the colour map's first entry",
                 Patched(TgaFile(offsetMap), 18 + 60, 299, 2), tga,
                 "outside its colour map 300..319"});
    d.push_back({"TGA run past the image", overrun, tga, "past the end of the image"});
    // A TGA file has no signature at its start, so one with such unusual fields can be named as a
    // TGA only because of the footer.
    d.push_back({"TGA 12-bit pixels, known by the footer", Patched(tgaFooted, 16, 12, 1), tga,
                 "12-bit pixels is not read"});
    // The three bytes written at offset 5 are a map length of 1 in two bytes and then an entry
    // size of 8 bits. The byte at offset 1 says that there is a map at all.
    d.push_back({"TGA 8-bit colour map entries, known by the footer",
                 Patched(Patched(tgaFooted, 1, 1, 1), 5, 0x080001, 3), tga, "entries of 8 bits"});
    // The image type becomes 1, colour-mapped, with 8-bit pixels, while offset 1 still says that
    // no map is stored.
    d.push_back({"TGA colour-mapped without a map, known by the footer",
                 Patched(Patched(tgaFooted, 2, 1, 1), 16, 8, 1), tga, "has no colour map"});
    d.push_back({"TGA size past the pixel limit",
                 Patched(Patched(tga24, 12, 65535, 2), 14, 65535, 2), tga, "out of range"});
    // One packet covers at most 128 pixels, so 16,000,000 pixels need at least 125,000 packets.
    // The length of the file can thus rule this out before memory is taken for the picture.
    d.push_back({"TGA 4000 x 4000 in a small file",
                 Patched(Patched(tgaRle, 12, 4000, 2), 14, 4000, 2), tga, "too short"});

    const char* ico = "not a readable ICO file: ";
    IconEntry entry;
    entry.rgb = PatternPicture(5, 3).rgb;
    const std::string ico24 = IcoFile({entry});
    // An ICO file starts with a 6-byte header and one 16-byte entry for each image, which puts the
    // first bitmap header at offset 22. Within an entry, the data size is at 8 and the data offset
    // at 12.
    const size_t image = 6 + 16;  // the one entry's image
    IconEntry four;
    four.bits = 4;
    four.palette = PatternPalette(3);
    // The indices run up to 15 while the palette holds 3 colours, so the file is faulty as built
    // and needs no patch.
    four.indices = PatternIndices(5, 3, 16);
    IconEntry eightBits;
    eightBits.bits = 8;
    eightBits.palette = PatternPalette(4);
    eightBits.indices = PatternIndices(5, 3, 4);
    eightBits.coloursUsed = 300;
    IconEntry png = entry;
    png.png = true;
    const std::string icoPng = IcoFile({png});
    std::string damagedPng = icoPng;
    // The IEND chunk that closes a PNG takes 12 bytes, so the byte 20 from the end belongs to the
    // chunk before it.
    damagedPng[damagedPng.size() - 20] ^= 0x5A;
    d.push_back(
        {"ICO entry past the end", Patched(ico24, 6 + 12, 100000, 4), ico, "outside the file"});
    d.push_back(
        {"ICO cut in its entry", ico24.substr(0, ico24.size() - 10), ico, "outside the file"});
    // Forty entries would take 6 + 40 x 16 = 646 bytes for the directory alone.
    d.push_back({"ICO directory longer than the file", Patched(ico24, 4, 40, 2), ico, "cut short"});
    // Of the 60 bytes claimed, the bitmap header takes 40. The 20 left cannot hold three rows of
    // 16 bytes, each being 15 bytes of colour and one of padding.
    d.push_back({"ICO entry smaller than its pixels", Patched(ico24, 6 + 8, 60, 4), ico,
                 "shorter than its palette"});
    d.push_back({"ICO bitmap wider than its entry", Patched(ico24, image + 4, 6, 4), ico,
                 "of its directory entry"});
    d.push_back({"ICO bitmap of 7 bits", Patched(ico24, image + 14, 7, 2), ico, "7 bits"});
    d.push_back({"ICO compressed bitmap", Patched(ico24, image + 16, 1, 4), ico, "compressed"});
    d.push_back({"ICO index past a short palette", IcoFile({four}), ico, "past its palette of 3"});
    d.push_back({"ICO 300 colours of 8 bits", IcoFile({eightBits}), ico, "can only name 256"});
    // The first byte of an entry is its width. It now says 9 while the PNG inside is 5 pixels
    // wide, and the two must agree.
    d.push_back(
        {"ICO PNG smaller than its entry", Patched(icoPng, 6, 9, 1), ico, "is a PNG of 5 x 3"});
    d.push_back({"ICO damaged PNG", damagedPng, ico, "PNG that cannot be read"});
    d.push_back({"CUR entry past the end", Patched(IcoFile({entry}, 2), 6 + 12, 100000, 4),
                 "not a readable CUR file: ", "outside the file"});

    const char* ani = "not a readable ANI file: ";
    const std::string cursor = IcoFile({entry}, 2);
    const std::string aniGood = AniFile({cursor, cursor});
    const size_t iconChunk = aniGood.find("icon");
    // In little-endian order the value spells "junk" over the name of the first chunk, which
    // follows the 12 bytes of the RIFF header. The chunk stays well formed, so the reader can step
    // over it and then finds no header.
    d.push_back(
        {"ANI without its header", Patched(aniGood, 12, 0x6b6e756a, 4), ani, "no anih header"});
    d.push_back({"ANI header counting 3 frames of 2", AniFile({cursor, cursor}, 3), ani,
                 "says 3 frames, its list holds 2"});
    d.push_back({"ANI of raw frames", AniFile({cursor}, -1, 0), ani, "raw bitmaps"});
    d.push_back(
        {"ANI cut short", aniGood.substr(0, aniGood.size() - 8), ani, "shorter than its RIFF"});
    // The length of a chunk follows its four-letter name, so this makes the first frame claim 5000
    // bytes, more than the list around it holds.
    d.push_back({"ANI frame past its list", Patched(aniGood, iconChunk + 4, 5000, 4), ani,
                 "runs past its container"});
    d.push_back({"ANI frame that is no icon", AniFile({"hello, world"}), ani, "not an icon"});
    // The fault is in the cursor inside the frame. The message must still begin with the ANI
    // prefix, because that is the file the user named.
    d.push_back({"ANI frame with a damaged icon", AniFile({Patched(cursor, 6 + 12, 100000, 4)}),
                 ani, "outside the file"});

    const char* xpm = "not a readable XPM file: ";
    // Two colours named by one character each. The string ends with a comma and a line feed
    // because the rows are joined straight on to it.
    const std::string colours = "\"a c #FF0000\",\n\"b c blue\",\n";
    d.push_back({"XPM pixel without a colour", Xpm("2 2 2 1", colours, "\"ab\",\n\"bz\"\n"), xpm,
                 "pixel 'z' in row 2 has no colour"});
    d.push_back(
        {"XPM row too short", Xpm("2 2 2 1", colours, "\"ab\",\n\"b\"\n"), xpm, "row 2 has 1"});
    d.push_back(
        {"XPM row too long", Xpm("2 2 2 1", colours, "\"ab\",\n\"bab\"\n"), xpm, "row 2 has 3"});
    d.push_back(
        {"XPM missing a row", Xpm("2 3 2 1", colours, "\"ab\",\n\"ba\",\n"), xpm, "fewer strings"});
    d.push_back(
        {"XPM extra row", Xpm("2 1 2 1", colours, "\"ab\",\n\"ba\"\n"), xpm, "does not end"});
    d.push_back({"XPM unknown colour name", Xpm("1 1 1 1", "\"a c bluish\",\n", "\"a\"\n"), xpm,
                 "'bluish' is not known"});
    d.push_back({"XPM five hex digits", Xpm("1 1 1 1", "\"a c #12345\",\n", "\"a\"\n"), xpm,
                 "'#12345' is not valid"});
    d.push_back({"XPM colour without a key", Xpm("1 1 1 1", "\"a #123456\",\n", "\"a\"\n"), xpm,
                 "does not start with a key"});
    d.push_back({"XPM key without a value", Xpm("1 1 1 1", "\"a c\",\n", "\"a\"\n"), xpm,
                 "without a value"});
    d.push_back({"XPM colour defined twice",
                 Xpm("1 1 2 1", "\"a c red\",\n\"a c blue\",\n", "\"a\"\n"), xpm, "'a' twice"});
    // Repeated names are tested at three characters as well as at one, so the check has to hold
    // for longer names too.
    d.push_back({"XPM 3 characters defined twice",
                 Xpm("1 1 2 3", "\"abc c red\",\n\"abc c blue\",\n", "\"abc\"\n"), xpm, "twice"});
    // Zero and nine lie just outside the range of 1 to 8 on either side.
    d.push_back({"XPM no characters a pixel", Xpm("1 1 1 0", colours, "\"a\"\n"), xpm, "(1 to 8)"});
    d.push_back({"XPM 9 characters a pixel", Xpm("1 1 1 9", colours, "\"a\"\n"), xpm, "(1 to 8)"});
    // One character can take at most 256 values, so it cannot name 300 colours. The long comment
    // at the end makes the file big enough that its length gives no reason to refuse it.
    d.push_back({"XPM 300 colours of 1 character",
                 Xpm("1 1 300 1", colours, "\"a\"\n") + "/*" + std::string(3000, ' ') + "*/", xpm,
                 "cannot name 300"});
    d.push_back(
        {"XPM values not numbers", Xpm("2 two 2 1", colours, "\"ab\"\n"), xpm, "four numbers"});
    const std::string xpmWhole = Xpm("2 1 2 1", colours, "\"ab\"\n");
    // The three bytes removed are the closing brace, the semicolon and the line feed, so every
    // string is present but the array is not closed.
    d.push_back({"XPM no end", xpmWhole.substr(0, xpmWhole.size() - 3), xpm, "does not end"});
    d.push_back({"XPM backslash", Xpm("2 1 2 1", colours, "\"a\\\\\"\n"), xpm, "backslash"});
    // The comment opens before the row and nothing closes it, so it swallows the rest of the file.
    d.push_back({"XPM comment without its end", Xpm("2 1 2 1", colours, "/* \"ab\"\n"), xpm,
                 "comment has no end"});
    d.push_back({"XPM without its declaration",
                 "/* XPM */\nchar x = {\n\"1 1 1 1\",\n\"a c red\",\n\"a\"\n};\n", xpm,
                 "does not declare"});
    d.push_back({"XPM size past the pixel limit", Xpm("99999 99999 2 1", colours, "\"ab\"\n"), xpm,
                 "out of range"});
    d.push_back({"XPM 4000 x 4000 in a small file", Xpm("4000 4000 2 1", colours, "\"ab\"\n"), xpm,
                 "too short"});

    const char* pam = "not a readable PAM file: ";
    const std::string rgbHeader = "WIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n";
    d.push_back({"PAM without ENDHDR", "P7\nWIDTH 2\nHEIGHT 1\n", pam, "no ENDHDR"});
    d.push_back({"PAM unknown keyword",
                 Pam("WIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nCOLOURS 3\n", "abcdef"), pam,
                 "'COLOURS' is not known"});
    d.push_back({"PAM depth 5", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\n", "abcde"), pam,
                 "DEPTH '5'"});
    d.push_back(
        {"PAM maxval 0", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 0\n", "a"), pam, "MAXVAL '0'"});
    // 65536 is one more than two bytes can hold.
    d.push_back({"PAM maxval past 16 bits", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 65536\n", "ab"),
                 pam, "MAXVAL '65536'"});
    d.push_back({"PAM width not a number", Pam("WIDTH -2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", "ab"),
                 pam, "WIDTH '-2'"});
    d.push_back({"PAM width twice", Pam("WIDTH 2\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", "ab"),
                 pam, "WIDTH twice"});
    d.push_back({"PAM without a height", Pam("WIDTH 2\nDEPTH 1\nMAXVAL 255\n", "ab"), pam,
                 "has no HEIGHT"});
    d.push_back({"PAM RGB of depth 1",
                 Pam("WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE RGB\n", "ab"), pam,
                 "has depth 3, not 1"});
    d.push_back({"PAM unknown tuple type",
                 Pam("WIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\n", "abcdefgh"), pam,
                 "'CMYK' is not read"});
    d.push_back({"PAM black and white of maxval 255",
                 Pam("WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\n", "ab"), pam,
                 "MAXVAL 1, not 255"});
    // The second sample is 0x10 = 16, one more than the stated maximum. It fits its byte, so it
    // has to be compared with MAXVAL.
    d.push_back({"PAM sample past maxval",
                 Pam("WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 15\n", "\x03\x10"), pam,
                 "larger than its maximum"});
    // Two RGB pixels need 6 bytes and the file has 5.
    d.push_back({"PAM cut in its samples", Pam(rgbHeader, "abcde"), pam, "cut short"});
    // A maximum above 255 makes each sample two bytes, so two samples need 4 bytes and the file
    // has 3.
    d.push_back({"PAM 16-bit cut in its samples",
                 Pam("WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\n", "abc"), pam, "cut short"});
    d.push_back({"PAM size past the pixel limit",
                 Pam("WIDTH 99999\nHEIGHT 99999\nDEPTH 1\nMAXVAL 255\n", ""), pam, "out of range"});
    return d;
}

TEST_F(ImageFaults, DamagedFilesOfOurOwnReadersAreRefused) {
    // The loop keeps the returned list alive until its end, so c stays valid in the body.
    for (const Damaged& c : DamagedOwnFormats()) {
        SCOPED_TRACE(c.what);
        const Decoded d = Decode(c.bytes);
        EXPECT_EQ(d.error.rfind(c.prefix, 0), 0u) << d.error;
        EXPECT_NE(d.error.find(c.message), std::string::npos) << d.error;
        EXPECT_EQ(d.error.find('\n'), std::string::npos);
        EXPECT_FALSE(d.image.pixels);
        EXPECT_EQ(d.stderrText, "");
    }
}

// Complements the single-field damage with plain truncation: each file is first read whole, then
// cut at six lengths from 3 bytes up to just short of its end.
TEST_F(ImageFaults, OwnFormatsCutAnywhereAreRefused) {
    PcxSpec pcx8;
    pcx8.width = 9;
    pcx8.indices = PatternIndices(9, 3, 256);
    pcx8.palette = PatternPalette(256);
    PcxSpec pcx24;
    pcx24.planes = 3;
    pcx24.rgb = PatternPicture(5, 3).rgb;
    TgaSpec tga;
    tga.rgb = PatternPicture(5, 3).rgb;
    TgaSpec tgaRle = tga;
    tgaRle.rle = true;
    IconEntry icon;
    icon.bits = 8;
    icon.palette = PatternPalette(9);
    icon.indices = PatternIndices(5, 3, 9);
    // Starts as a copy of the 8-bit icon and is given full-colour pixels as well, so that one ICO
    // file below holds both a bitmap and a PNG.
    IconEntry png = icon;
    png.png = true;
    png.rgb = PatternPicture(5, 3).rgb;
    const std::string files[] = {
        PcxFile(pcx8),
        PcxFile(pcx24),
        TgaFile(tga),
        TgaFile(tgaRle),
        IcoFile({icon, png}),
        IcoFile({icon}, 2),
        AniFile({IcoFile({icon}, 2)}),
        XpmFile(5, 3, 2, {"c red", "c #00FF00", "c None"}, PatternIndices(5, 3, 3)),
        PamFile("WIDTH 5\nHEIGHT 3\nDEPTH 1\nMAXVAL 65535\n", 65535,
                std::vector<uint32_t>(15, 999)),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file.substr(0, 12));
        // A file that did not read whole would make every cut below pass for the wrong reason.
        ASSERT_EQ(Decode(file).error, "");
        // XPM's last bytes are "};\n": without the line end it is whole.
        const size_t last = file.compare(0, 3, "/* ") == 0 ? 2 : 1;
        // The lengths aim at different parts: inside the signature, inside or near the header, in
        // the body, and just before the end, where a missing last byte is easiest to overlook.
        for (const size_t keep : {size_t{3}, size_t{20}, file.size() / 3, file.size() / 2,
                                  file.size() * 3 / 4, file.size() - last}) {
            const Decoded d = Decode(file.substr(0, keep));
            EXPECT_NE(d.error, "") << "kept " << keep << " of " << file.size();
            EXPECT_FALSE(d.image.pixels);
        }
    }
}

// Here the files go through ImageInput::Open, which is given no buffer for pixels, so the size has
// to be judged from the header alone. At 50000 x 50000 each claims 2,500,000,000 pixels. PCX
// stores the last coordinate, hence 49999 in its fields.
TEST_F(ImageFaults, HugeHeadersOfOwnFormatsAreRefusedBeforeDecoding) {
    ScratchDir dir;
    PcxSpec pcx;
    pcx.planes = 3;
    pcx.rgb = PatternPicture(5, 3).rgb;
    TgaSpec tga;
    tga.rgb = PatternPicture(5, 3).rgb;
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"huge.pcx", Patched(Patched(PcxFile(pcx), 8, 49999, 2), 10, 49999, 2)},
        {"huge.tga", Patched(Patched(TgaFile(tga), 12, 50000, 2), 14, 50000, 2)},
        {"huge.xpm", Xpm("50000 50000 1 1", "\"a c red\",\n", "\"a\"\n")},
        {"huge.pam", Pam("WIDTH 50000\nHEIGHT 50000\nDEPTH 3\nMAXVAL 255\n", "abc")},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(WriteFile(dir / f.name, f.bytes));
        ImageInput input;
        EXPECT_NE(input.Open(dir / f.name).find("50000 x 50000"), std::string::npos);
    }
}

TEST_F(ImageFaults, TgaPastTheHeaderReadIsKnownByItsFooter) {
    // Larger than the bytes read for the header, so the footer is found at the file's end.
    ScratchDir dir;
    // 400 x 300 pixels of 3 bytes are 360,000 bytes, so the footer is far from the header.
    TgaSpec spec;
    spec.width = 400;
    spec.height = 300;
    spec.rgb = PatternPicture(400, 300).rgb;
    spec.footer = true;
    const std::string good = TgaFile(spec);
    ASSERT_TRUE(WriteFile(dir / "good.tga", good));
    ASSERT_TRUE(WriteFile(dir / "deep.tga", Patched(good, 16, 12, 1)));  // 12-bit pixels
    // The footer is the last 26 bytes. This file has the same odd pixel size as deep.tga but no
    // footer, so nothing marks it as a TGA and the general message is expected.
    ASSERT_TRUE(WriteFile(dir / "plain.tga", Patched(good.substr(0, good.size() - 26), 16, 12, 1)));
    RgbImage image;
    ASSERT_EQ(ReadImageFile(dir / "good.tga", &image), "");
    EXPECT_EQ(std::vector<uint8_t>(image.pixels.get(), image.pixels.get() + image.Bytes()),
              spec.rgb);
    EXPECT_NE(ReadImageFile(dir / "deep.tga", &image).find("not a readable TGA file: "),
              std::string::npos);
    EXPECT_EQ(ReadImageFile(dir / "plain.tga", &image), "not an image file that can be read");
}

TEST_F(ImageFaults, CorruptJpegIsRefusedSilently) {
    const std::string good = VipsFile(PatternPicture(64, 48), ".jpg");
    ASSERT_FALSE(good.empty());
    ASSERT_EQ(Decode(good).error, "");
    // A stray restart marker inside the entropy-coded data: libjpeg warns and goes on.
    std::string flipped = good;
    // The bytes FF D5 are the JPEG marker for restart number 5.
    flipped[good.size() / 2] = static_cast<char>(0xFF);
    flipped[good.size() / 2 + 1] = static_cast<char>(0xD5);
    const std::string cut = good.substr(0, good.size() * 2 / 3);
    // For damage like this libjpeg by itself gives a warning and fills in the rest. A refusal
    // therefore depends on its warnings being treated as failures.
    for (const std::string& bad : {flipped, cut}) {
        const Decoded d = Decode(bad);
        EXPECT_EQ(d.error.rfind("not a readable JPEG file: ", 0), 0u) << d.error;
        EXPECT_EQ(d.error.find('\n'), std::string::npos);
        EXPECT_EQ(d.stderrText, "");  // libjpeg's warnings stay inside
    }
}

TEST_F(ImageFaults, TruncatedPngAndTiffAreRefused) {
    const Picture picture = PatternPicture(40, 30);
    // The part in brackets passes options to the libvips writer. Tiles of 16 x 16 do not divide 40
    // x 30 evenly, so the right and bottom tiles are only partly covered by the picture.
    for (const char* suffix : {".png", ".tif", ".tif[tile,tile-width=16,tile-height=16]"}) {
        SCOPED_TRACE(suffix);
        const std::string good = VipsFile(picture, suffix);
        const Decoded whole = Decode(good);
        ASSERT_EQ(whole.error, "");
        EXPECT_EQ(Rgb(whole.image), picture.rgb);  // tiled TIFF included
        // A quarter is taken off the end, which leaves the signature whole, so the file is still
        // recognised and the fault must be found while reading.
        const Decoded cut = Decode(good.substr(0, good.size() - good.size() / 4));
        EXPECT_NE(cut.error, "");
        EXPECT_EQ(cut.stderrText, "");
    }
}

// A PNG file as its chunks, to be damaged one chunk at a time.
struct PngChunk {
    std::string type;
    std::string data;
    // Set to have JoinPng spoil the checksum after it has been computed for the data.
    bool badCrc = false;
};

// Walks the chunks after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the data
// and a 4-byte checksum, so the next one starts 12 + length further on. The 13 data bytes of IHDR,
// for instance, lead from offset 8 to 33. Checksums are dropped, since JoinPng makes new ones. The
// input must be well formed.
std::vector<PngChunk> SplitPng(const std::string& png) {
    std::vector<PngChunk> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        const auto* b = reinterpret_cast<const uint8_t*>(png.data() + at);
        // The length is stored high byte first. The bytes are widened before the shift so that a
        // high byte of 128 or more does not overflow an int.
        const size_t length = size_t{b[0]} << 24 | size_t{b[1]} << 16 | size_t{b[2]} << 8 | b[3];
        chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// Each chunk gets a checksum that matches its current data. Edited data is thus refused for what
// it holds and not for a stale checksum, unless badCrc asks for one.
std::string JoinPng(const std::vector<PngChunk>& chunks) {
    std::string png = "\x89PNG\r\n\x1a\n";
    for (const PngChunk& c : chunks) {
        PutChunk(&png, c.type.c_str(), c.data);
        // The checksum is the last thing written for a chunk, so the last byte of the string so
        // far belongs to it.
        if (c.badCrc) png.back() = static_cast<char>(png.back() ^ 1);  // the checksum's low bit
    }
    return png;
}

// The size must be at least that of the unpacked data: zlib reports an error when the buffer is
// too small, and the result is then empty. On success, length comes back as the number of bytes
// written.
std::string Inflated(const std::string& data, size_t size) {
    std::string raw(size, '\0');
    uLongf length = size;
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &length,
                   reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK)
        return {};
    raw.resize(length);
    return raw;
}

std::string Deflated(const std::string& raw) {
    // compressBound gives the largest size the packed data can reach, so the buffer has room for
    // any input. It is cut to the real length afterwards.
    std::string data(compressBound(raw.size()), '\0');
    uLongf length = data.size();
    compress(reinterpret_cast<Bytef*>(data.data()), &length,
             reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    data.resize(length);
    return data;
}

// Draws the line between damage to the pixels, which must be refused, and damage elsewhere, which
// must not cost the user a picture that is complete.
TEST_F(ImageFaults, PngWithDamagedImageDataIsRefusedAndDamagedExtrasAreNot) {
    const Picture picture = PatternPicture(40, 30);
    const std::vector<PngChunk> good = SplitPng(PngFile(RgbPng(picture)));
    ASSERT_EQ(good.size(), 3u);  // IHDR, IDAT, IEND
    ASSERT_EQ(good[1].type, "IDAT");
    // Every row has a filter byte in front of its 40 x 3 colour bytes, 121 in all, so 30 rows
    // unpack to 3630 bytes. The exact size is checked next because the edits below rely on these
    // offsets.
    const std::string raw = Inflated(good[1].data, 30 * (1 + 40 * 3));
    ASSERT_EQ(raw.size(), 30u * (1 + 40 * 3));

    // Each edit works on its own copy of the chunks, so the cases stay independent of one another
    // and of their order.
    auto edited = [&good](auto edit) {
        std::vector<PngChunk> chunks = good;
        edit(chunks);
        return JoinPng(chunks);
    };
    std::string changedData = good[1].data;
    // JoinPng gives this chunk a matching CRC, so the fault has to be found while unpacking the
    // stream.
    changedData[changedData.size() / 2] ^= 0x55;
    std::string badChecksum = good[1].data;
    // A zlib stream ends with a 4-byte checksum of the unpacked bytes. The pixels themselves come
    // out right here, yet the file must be refused.
    badChecksum.back() ^= 1;  // the stream's own checksum of the pixels
    std::string badFilter = raw;
    // Offset 121 is the first byte of the second row. PNG defines filter types 0 to 4.
    badFilter[1 + 40 * 3] = 7;  // the second row's filter type
    // The field reads says whether the picture must come back exactly or the file be refused. The
    // case short of a row drops the last 121 bytes and packs the other 29 rows again, so its
    // stream and checksums are valid and only the count of rows gives it away.
    const struct {
        const char* name;
        std::string file;
        bool reads;
    } cases[] = {
        {"as written", JoinPng(good), true},
        {"damaged text chunk", edited([](auto& c) {
             // The small first letter of tEXt marks a chunk that the picture does not depend on,
             // so a wrong checksum in it can be passed over.
             c.insert(c.begin() + 1, {"tEXt", std::string("Note\0hi", 7), true});
         }),
         true},
        {"no end chunk", edited([](auto& c) { c.pop_back(); }), true},
        {"bytes after the end", JoinPng(good) + "trailing bytes", true},
        {"image data with a bad CRC", edited([](auto& c) { c[1].badCrc = true; }), false},
        {"image data changed", edited([&](auto& c) { c[1].data = changedData; }), false},
        {"image data checksum damaged", edited([&](auto& c) { c[1].data = badChecksum; }), false},
        {"image data short of a row",
         edited([&](auto& c) { c[1].data = Deflated(raw.substr(0, raw.size() - 121)); }), false},
        {"unknown filter type", edited([&](auto& c) { c[1].data = Deflated(badFilter); }), false},
        {"unknown critical chunk", edited([](auto& c) {
             // A capital first letter marks a chunk as critical. A reader that does not know it
             // cannot be sure of showing the picture rightly, so it has to refuse, even though the
             // chunk is well formed.
             c.insert(c.begin() + 1, {"QXYZ", "1"});
         }),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.file);
        EXPECT_EQ(d.stderrText, "");
        if (c.reads) {
            ASSERT_EQ(d.error, "");
            EXPECT_EQ(Rgb(d.image), picture.rgb);
        } else {
            EXPECT_EQ(d.error.rfind("not a readable PNG file: ", 0), 0u) << d.error;
            EXPECT_FALSE(d.image.pixels);
        }
    }
}

// Returns the highest memory use of the whole process so far, which Linux gives in kilobytes. It
// does not go down when memory is freed, so a difference between two readings shows even a
// short-lived peak.
long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(ImageFaults, PngChunkClaimingGigabytesTakesNoMemory) {
    // A text chunk whose header claims 1.7 GB in a file of a few hundred bytes: the file
    // is refused without that much memory ever being taken (and cleared).
    PngSpec spec;
    spec.samples.assign(5 * 4 * 3, 7);
    std::vector<PngChunk> chunks = SplitPng(PngFile(spec));
    ASSERT_EQ(chunks.size(), 3u);
    // Keeps the signature and IHDR, so the file is taken for a PNG before the false length is met.
    std::string file = JoinPng({chunks[0]});
    // The length 0x66726F19 is 1,718,775,577, but only the 7 bytes of "Comment" follow the type.
    file += std::string("\x66\x72\x6f\x19", 4) + "tEXt" + "Comment";
    // Taken after the file is built, so that the difference covers the decode alone.
    const long before = PeakResidentKb();
    const Decoded d = Decode(file);
    EXPECT_NE(d.error, "");
    // The bound is 256 MB, which leaves ample room for ordinary use by the libraries and is still
    // far below the claimed size.
    EXPECT_LT(PeakResidentKb() - before, 256 * 1024) << "KB more at the peak";
}

TEST_F(ImageFaults, OnlyRegularFilesAreOpened) {
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path has to fit the fixed array in the address, and snprintf cuts it rather than writing
    // past the end.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "sock").c_str());
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The two devices supply bytes without end, so reading either to its end would not finish. The
    // kind of file has to be settled before any content is read.
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {dir / "fifo", "is a pipe (FIFO), not an image file"},  // no writer: must not block
        {"/dev/zero", "is a device, not an image file"},
        {"/dev/urandom", "is a device, not an image file"},
        {dir / "sock", "is a socket, not an image file"},
        {dir.Path(), "is a folder, not an image"},
        {dir / "missing.png", "cannot open: No such file or directory"},
    };
    for (const auto& c : cases) {
        RgbImage image;
        EXPECT_EQ(ReadImageFile(c.path, &image), c.message) << c.path;
    }
    close(sock);
}

TEST_F(ImageFaults, HugeHeaderIsRefusedBeforeDecoding) {
    ScratchDir dir;
    // A real PNG header claiming 50000 x 50000 RGB; decoding it would need 7.5 GB.
    PngSpec spec;
    spec.width = 1;
    spec.height = 1;
    spec.samples = {1, 2, 3};
    std::string png = PngFile(spec);
    // PNG keeps the width at offset 16 and the height at 20, high byte first. Both are 1, so
    // setting the two low bytes to C3 50 gives 50000. The checksum of the chunk is left as it was,
    // and the message must name the size all the same.
    for (size_t at : {16, 20}) {
        png[at + 2] = static_cast<char>(0xC3);
        png[at + 3] = static_cast<char>(0x50);
    }
    ASSERT_TRUE(WriteFile(dir / "huge.png", png));
    ImageInput input;
    EXPECT_NE(input.Open(dir / "huge.png").find("50000 x 50000"), std::string::npos);
    // The size must be refused on both ways in: when a file is merely opened, and when it is read
    // in one call.
    RgbImage image;
    EXPECT_NE(ReadImageFile(dir / "huge.png", &image).find("50000 x 50000"), std::string::npos);
    EXPECT_FALSE(image.pixels);
}

TEST_F(ImageFaults, SavedFilesReadBackExactly) {
    ScratchDir dir;
    // A row of 33 pixels takes 99 bytes, which is not a multiple of four, so the BMP writer and
    // reader must agree on the padding.
    const Picture picture = PatternPicture(33, 9);
    // These formats keep every pixel, so the result is compared exactly. The name in capitals
    // checks that the case of an extension does not matter.
    for (const char* name : {"x.png", "x.PNG", "x.bmp", "x.tif", "x.tiff", "x.ppm"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(SaveRgbImage(dir / name, picture.rgb.data(), 33, 9), "");
        RgbImage back;
        ASSERT_EQ(ReadImageFile(dir / name, &back), "");
        EXPECT_EQ(Rgb(back), picture.rgb);
    }
    ASSERT_EQ(SaveRgbImage(dir / "x.jpg", picture.rgb.data(), 33, 9), "");
    RgbImage jpeg;
    ASSERT_EQ(ReadImageFile(dir / "x.jpg", &jpeg), "");
    // JPEG changes pixel values, so the width is compared and not the pixels.
    EXPECT_EQ(jpeg.width, 33);

    // The extension picks the encoder, so an unknown one must be named in the message.
    EXPECT_NE(SaveRgbImage(dir / "x.nope", picture.rgb.data(), 33, 9).find("extension 'nope'"),
              std::string::npos);
    // The folder "no" does not exist, so the name is valid but the file cannot be created. The
    // message must give the full path.
    EXPECT_NE(SaveRgbImage(dir / "no/x.png", picture.rgb.data(), 33, 9)
                  .find("cannot write " + (dir / "no/x.png")),
              std::string::npos);
    // CheckEncoder is given a size and no pixels, so a caller can learn beforehand whether a save
    // is possible.
    for (const char* extension : {"png", "jpg", "jpeg", "tif", "tiff", "bmp", "ppm", "pnm"})
        EXPECT_EQ(CheckEncoder(extension, 100, 100), "") << extension;
    for (const char* extension : {"gif", "ico", "xpm", "nope", ""})
        EXPECT_NE(CheckEncoder(extension, 100, 100), "") << extension;
    // libjpeg refuses past 65500, although the format's fields hold 65535.
    for (const auto& [width, height] : {std::pair{65501, 10}, {10, 65501}, {70000, 10}})
        EXPECT_NE(CheckEncoder("jpg", width, height).find("65500 at most"), std::string::npos);
    // Exactly at the limit both sides are still accepted, and the longer spelling of the extension
    // is treated the same way.
    EXPECT_EQ(CheckEncoder("jpeg", 65500, 65500), "");
    // 40000 x 40000 x 3 is 4,800,000,000 bytes, more than the 32-bit size fields of a BMP can
    // express. PNG has no such field for the whole file, so the same size passes there.
    EXPECT_NE(CheckEncoder("bmp", 40000, 40000), "");  // past 4 GiB
    EXPECT_EQ(CheckEncoder("png", 40000, 40000), "");
}

}  // namespace
