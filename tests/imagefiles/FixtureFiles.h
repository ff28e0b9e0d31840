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
    int bits = 24;                 // 1, 4, 8 or 24
    bool rle = false;              // RLE4 / RLE8 for 4 and 8 bits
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
