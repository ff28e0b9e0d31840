// The image lies between xmin..xmax and ymin..ymax; each row is stored plane after plane,
// each plane bytesPerLine long, of which the bytes past the image's width are padding.
#include "PcxFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr size_t kHeader = 128;
constexpr size_t kPaletteBytes = 769;  // the marker 12, then 256 RGB triples
constexpr uint8_t kPaletteMarker = 12;

// The run-length coding: a byte with its top two bits set repeats the next byte (its low six
// bits) times; any other byte stands for itself. Runs may go on into the next row, as some
// writers make them, but never past the image.
class Runs {
public:
    Runs(const uint8_t* b, size_t end, size_t at, bool coded)
        : b_(b), end_(end), at_(at), coded_(coded) {}

    std::string Fill(uint8_t* out, size_t bytes) {
        if (!coded_) {
            if (end_ - at_ < bytes) return "PCX file cut short in its pixels";
            std::memcpy(out, b_ + at_, bytes);
            at_ += bytes;
            return {};
        }
        size_t done = 0;
        while (done < bytes) {
            if (left_ == 0) {
                if (at_ >= end_) return "PCX file cut short in its run-length data";
                const uint8_t c = b_[at_++];
                if ((c & 0xC0) != 0xC0) {
                    value_ = c;
                    left_ = 1;
                } else {
                    if (at_ >= end_) return "PCX file cut short in its run-length data";
                    value_ = b_[at_++];
                    left_ = c & 0x3F;
                }
            }
            const size_t n = std::min(left_, bytes - done);
            std::memset(out + done, value_, n);
            done += n;
            left_ -= n;
        }
        return {};
    }
    // Bytes a run still owes at the end of the image were never part of it.
    bool Overran() const { return left_ > 0; }

private:
    const uint8_t* b_;
    size_t end_;
    size_t at_;
    bool coded_;
    size_t left_ = 0;
    uint8_t value_ = 0;
};

}  // namespace

bool LooksLikePcx(const uint8_t* b, size_t size) {
    return size >= 4 && b[0] == 0x0A && (b[1] == 0 || (b[1] >= 2 && b[1] <= 5)) && b[2] <= 1 &&
           (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8);
}

std::string DecodePcx(const uint8_t* b, size_t size, int64_t maxPixels, RgbImage* image) {
    if (!LooksLikePcx(b, size)) return "not a PCX file";
    if (size < kHeader) return "PCX file cut short in its header";
    const bool coded = b[2] == 1;
    const int bits = b[3];
    const int planes = b[65];
    const int xmin = U16(b + 4), ymin = U16(b + 6), xmax = U16(b + 8), ymax = U16(b + 10);
    const size_t bytesPerLine = U16(b + 66);
    if (xmax < xmin || ymax < ymin)
        return "PCX window " + std::to_string(xmin) + ".." + std::to_string(xmax) + " x " +
               std::to_string(ymin) + ".." + std::to_string(ymax) + " is empty";
    const int64_t width = xmax - xmin + 1, height = ymax - ymin + 1;
    if (width > maxPixels / height)
        return "PCX size " + std::to_string(width) + " x " + std::to_string(height) +
               " is out of range";
    const bool mono = bits == 1 && planes == 1;
    const bool sixteen = (bits == 4 && planes == 1) || (bits == 1 && planes == 4);
    const bool indexed = bits == 8 && planes == 1;
    const bool rgb = bits == 8 && planes == 3;
    if (!mono && !sixteen && !indexed && !rgb)
        return "PCX of " + std::to_string(planes) + " planes of " + std::to_string(bits) +
               " bits is not read";
    if (bytesPerLine < (static_cast<size_t>(width) * bits + 7) / 8)
        return "PCX line of " + std::to_string(bytesPerLine) + " bytes cannot hold " +
               std::to_string(width) + " pixels";

    size_t end = size;
    uint8_t palette[256 * 3];
    if (indexed) {
        if (size < kHeader + kPaletteBytes || b[size - kPaletteBytes] != kPaletteMarker)
            return "PCX of 256 colours has no palette at its end";
        end = size - kPaletteBytes;
        std::memcpy(palette, b + end + 1, 256 * 3);
    } else if (sixteen) {
        std::memcpy(palette, b + 16, 16 * 3);
    } else if (mono) {
        // Writers leave the header's palette unset in two-colour files: 0 is black, 1 white.
        const uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255};
        std::memcpy(palette, blackWhite, sizeof blackWhite);
    }
    const size_t lineBytes = bytesPerLine * planes;
    const uint64_t total = uint64_t{lineBytes} * static_cast<uint64_t>(height);
    const uint64_t stored = end - kHeader;
    // A run of two bytes stands for at most 63: a shorter file cannot hold the image.
    if (coded ? total > (stored / 2 + 1) * 63 : total > stored)
        return "PCX file is too short for its " + std::to_string(width) + " x " +
               std::to_string(height) + " pixels";

    std::vector<uint8_t> line(lineBytes);
    RgbImage out;
    if (!AllocateRgb(&out, static_cast<int>(width), static_cast<int>(height)))
        return "not enough memory to decode the PCX";
    Runs runs(b, end, kHeader, coded);
    uint8_t* pixel = out.pixels.get();
    for (int64_t y = 0; y < height; ++y) {
        std::string error = runs.Fill(line.data(), lineBytes);
        if (!error.empty()) return error;
        const uint8_t* p = line.data();
        for (int64_t x = 0; x < width; ++x, pixel += 3) {
            if (rgb) {
                pixel[0] = p[x];
                pixel[1] = p[bytesPerLine + x];
                pixel[2] = p[2 * bytesPerLine + x];
                continue;
            }
            unsigned index;
            if (indexed) {
                index = p[x];
            } else if (bits == 4) {
                index = (p[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15;
            } else {
                index = 0;
                for (int plane = 0; plane < planes; ++plane)
                    index |= ((p[plane * bytesPerLine + x / 8] >> (7 - x % 8)) & 1u) << plane;
            }
            std::memcpy(pixel, palette + 3 * index, 3);
        }
    }
    if (runs.Overran()) return "PCX run-length data runs past the end of the image";
    *image = std::move(out);
    return {};
}
