// Image files made byte by byte for the tests, so that every field of a fixture (a palette
// length, a code size, a compression) is what the test says, valid or not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Every pixel differs from its neighbours, so shifted or swapped samples show.
Picture PatternPicture(int width, int height);

// Indices 0..colours-1 in a pattern, and a palette of that many distinct colours.
std::vector<uint8_t> PatternIndices(int width, int height, int colours);
std::vector<uint8_t> PatternPalette(int colours);  // RGB triples
// What the indices look like through the palette.
Picture ThroughPalette(int width, int height, const std::vector<uint8_t>& indices,
                       const std::vector<uint8_t>& palette);

struct BmpSpec {
    int width = 4;
    int height = 3;
    int bits = 24;     // 1, 4, 8 or 24
    bool rle = false;  // RLE4 / RLE8 for 4 and 8 bits
    bool topDown = false;
    std::vector<uint8_t> rgb;      // 24 bits
    std::vector<uint8_t> indices;  // 1, 4 and 8 bits
    std::vector<uint8_t> palette;  // RGB triples actually written
    int64_t coloursUsed = -1;      // the header field; -1: the palette's length
};
std::string BmpFile(const BmpSpec& spec);

// P2, P3, P5 or P6 with the given maximum value; samples are per pixel (1 or 3 each).
std::string PnmFile(int kind, int width, int height, int maxval,
                    const std::vector<uint32_t>& samples);

// A GIF89a with a global palette (2^k entries) and one image whose LZW stream uses codes of
// a fixed width, written with the given minimum code size byte.
std::string GifFile(int width, int height, const std::vector<uint8_t>& palette,
                    const std::vector<uint8_t>& indices, int minCodeSize);
// Offset of the LZW minimum code size byte in GifFile's output.
size_t GifCodeSizeOffset(const std::string& gif);

struct PngSpec {
    int colourType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    int width = 5;
    int height = 4;
    std::vector<uint16_t> samples;  // per pixel: channels of the colour type; palette: index
    std::vector<uint8_t> palette;   // RGB triples, colour type 3
};
std::string PngFile(const PngSpec& spec);
// An 8-bit RGB PNG of the picture.
PngSpec RgbPng(const Picture& picture);

struct PcxSpec {
    int width = 5;
    int height = 3;
    int bits = 8;    // per plane: 1, 4 or 8
    int planes = 1;  // 1, 3 (8 bits) or 4 (1 bit)
    int version = 5;
    bool rle = true;
    bool runsAcrossRows = false;  // one run-length stream for the whole image
    int extraLineBytes = 0;       // padding past the shortest even bytes-per-line
    int xmin = 0, ymin = 0;
    std::vector<uint8_t> rgb;      // 3 planes
    std::vector<uint8_t> indices;  // 1 plane, or 4 planes of 1 bit
    std::vector<uint8_t> palette;  // 16 entries in the header, or 256 at the end
};
std::string PcxFile(const PcxSpec& spec);

struct TgaSpec {
    int type = 2;  // 1 colour-mapped, 2 true colour, 3 grey
    bool rle = false;
    int bits = 24;  // per pixel
    int width = 5;
    int height = 3;
    bool topDown = false;
    bool rightToLeft = false;
    std::string id;  // the image ID field
    int mapFirst = 0;
    int mapBits = 24;                // 15, 16, 24 or 32
    bool mapWithTrueColour = false;  // a colour map in a type 2 file, which does not use it
    bool footer = false;
    std::vector<uint8_t> rgb;  // true colour: RGB triples (alpha 255 added at 32 bits)
    std::vector<uint8_t> grey;
    std::vector<uint16_t> indices;
    std::vector<uint8_t> palette;  // RGB triples, entries mapFirst, mapFirst + 1, ...
};
std::string TgaFile(const TgaSpec& spec);
// What a 15- or 16-bit TGA of the RGB holds when read: five bits a channel, widened to eight
// with the top bits repeated below.
std::vector<uint8_t> FiveBitsEach(const std::vector<uint8_t>& rgb);

struct IconEntry {
    int width = 5;
    int height = 3;
    int bits = 24;  // 1, 4, 8, 24 or 32; PNG entries are 8-bit RGB
    bool png = false;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> indices;
    std::vector<uint8_t> palette;  // RGB triples
    int64_t coloursUsed = -1;      // the header field; -1: the palette's length
    bool maskSet = false;          // an AND mask of alternate bits rather than all clear
};
// An entry of width x height whose pixels follow the pattern pictures and palettes.
IconEntry PatternIcon(int width, int height, int bits);
// An ICO (type 1) or CUR (type 2) file with the entries in order.
std::string IcoFile(const std::vector<IconEntry>& entries, int type = 1);

// A RIFF ACON file whose "fram" list holds the icon files as its frames.
std::string AniFile(const std::vector<std::string>& icons, int headerFrames = -1,
                    uint32_t flags = 1);

// An XPM3 file: colours[i] is the text after the characters of colour i ("c #FF0000");
// characters are printable, cpp of them a pixel.
std::string XpmFile(int width, int height, int cpp, const std::vector<std::string>& colours,
                    const std::vector<uint8_t>& indices);
// The characters XpmFile gives colour i.
std::string XpmChars(int index, int cpp);

// A P7 file with the header lines given (WIDTH and so on, up to but not with ENDHDR) and
// the samples, one or two bytes each as maxval asks.
std::string PamFile(const std::string& header, int maxval, const std::vector<uint32_t>& samples);

// A file written by libvips from the picture; options as in "x.jpg[Q=90,interlace]".
std::string VipsFile(const Picture& picture, const std::string& suffix);

// A CMYK JPEG written by libvips; each pixel's K is the least of its inverted RGB.
std::string CmykJpeg(const Picture& picture);

// An uncompressed RGB TIFF with its directory first and the strips after it, as cameras and
// scanners write them, so that a cut inside the strips leaves the header whole.
struct StripTiff {
    std::string bytes;
    size_t stripCountOffsets[2] = {};  // the count fields of StripOffsets and StripByteCounts
    size_t firstStrip = 0;             // where the pixel data begins
};
StripTiff StripTiffFile(const Picture& picture, int rowsPerStrip);

bool WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// A fresh folder per test, removed with everything in it afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
