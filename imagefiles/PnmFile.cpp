// Plain (text) and raw (binary) variants of the three netpbm formats.
#include "PnmFile.h"

#include <cstring>

namespace {

bool IsBlank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A cursor over the caller's bytes, which it neither copies nor owns. The header and the samples
// of plain files are read through it; the samples of raw files are indexed directly from At().
class Scanner {
public:
    Scanner(const uint8_t* b, size_t size) : b_(b), size_(size) {}

    // Skips blanks and comments, then reads a decimal number no larger than limit.
    bool Number(uint32_t limit, uint32_t* value) {
        while (at_ < size_ && (IsBlank(b_[at_]) || b_[at_] == '#')) {
            if (b_[at_] == '#')
                while (at_ < size_ && b_[at_] != '\n') ++at_;
            else
                ++at_;
        }
        if (at_ >= size_ || b_[at_] < '0' || b_[at_] > '9') return false;
        uint64_t v = 0;
        while (at_ < size_ && b_[at_] >= '0' && b_[at_] <= '9') {
            v = v * 10 + (b_[at_] - '0');
            // Tested after each digit, so v never passes limit * 10 + 9 and a long run of digits
            // cannot overflow it. The digit that ends a number is followed by whatever stopped the
            // loop, left unread for EndHeader or the next call.
            if (v > limit) return false;
            ++at_;
        }
        *value = static_cast<uint32_t>(v);
        return true;
    }
    // A plain PBM's samples are single digits, written with or without blanks between.
    bool Bit(uint32_t* value) {
        while (at_ < size_ && (IsBlank(b_[at_]) || b_[at_] == '#')) {
            if (b_[at_] == '#')
                while (at_ < size_ && b_[at_] != '\n') ++at_;
            else
                ++at_;
        }
        // Takes one digit and no more: "101" gives three samples here, where Number would read a
        // hundred and one.
        if (at_ >= size_ || (b_[at_] != '0' && b_[at_] != '1')) return false;
        *value = b_[at_++] - '0';
        return true;
    }
    // The one blank that ends the header of a raw file.
    bool EndHeader() {
        // Exactly one blank is taken, since the first sample byte may itself have the value of a
        // blank, such as 10.
        if (at_ >= size_ || !IsBlank(b_[at_])) return false;
        ++at_;
        return true;
    }
    size_t At() const { return at_; }

private:
    const uint8_t* b_;
    size_t size_;
    // Starts behind the 'P' and the kind digit, which DecodePnm has checked before it makes a
    // Scanner.
    size_t at_ = 2;
};

}  // namespace

std::string DecodePnm(const uint8_t* b, size_t size, int64_t maxPixels, RgbImage* image) {
    if (size < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '6') return "not a PNM file";
    const int kind = b[1] - '0';
    const bool bitmap = kind == 1 || kind == 4;
    const bool colour = kind == 3 || kind == 6;
    const bool raw = kind >= 4;
    Scanner scan(b, size);
    uint32_t width = 0, height = 0, maxval = 1;
    if (!scan.Number(INT32_MAX, &width) || !scan.Number(INT32_MAX, &height))
        return "PNM header has no valid size";
    // Bitmaps have no such field in their header, so maxval stays 1 for them.
    if (!bitmap && (!scan.Number(65535, &maxval) || maxval == 0))
        return "PNM header has no maximum value from 1 to 65535";
    // Dividing avoids a product that could overflow; the test for zero must come first.
    if (width == 0 || height == 0 || width > maxPixels / height)
        return "PNM size " + std::to_string(width) + " x " + std::to_string(height) +
               " is out of range";
    if (raw && !scan.EndHeader()) return "PNM header does not end in a blank";

    const int channels = colour ? 3 : 1;
    const size_t samples = size_t{width} * height * channels;
    const size_t sampleBytes = maxval > 255 ? 2 : 1;
    size_t at = scan.At();
    if (raw) {
        // Packed bitmap rows start on a whole byte: a width of 10 takes 2 bytes a row.
        const uint64_t needed =
            kind == 4 ? uint64_t{(width + 7) / 8} * height : uint64_t{samples} * sampleBytes;
        // The unchecked reads from b in the loop below rely on this test. The scanner never moves
        // past size, so the subtraction cannot wrap.
        if (needed > size - at) return "PNM file cut short in its pixels";
    }
    // Decoded into a local and moved out at the end, so *image is untouched on every error.
    RgbImage out;
    if (!AllocateRgb(&out, static_cast<int>(width), static_cast<int>(height)))
        return "not enough memory to decode the PNM";
    uint8_t* pixel = out.pixels.get();
    const std::string tooLarge = "PNM sample is larger than its maximum value";
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x, pixel += 3) {
            uint32_t v[3] = {0, 0, 0};
            for (int c = 0; c < channels; ++c) {
                if (kind == 4) {
                    // The leftmost pixel is the highest bit: x = 10 is in the row's second byte,
                    // shifted right by 5.
                    v[c] = (b[at + y * size_t{(width + 7) / 8} + x / 8] >> (7 - x % 8)) & 1;
                } else if (kind == 1) {
                    if (!scan.Bit(&v[c])) return "PNM file cut short in its pixels";
                } else if (!raw) {
                    if (!scan.Number(65535, &v[c])) return "PNM file cut short in its pixels";
                } else if (sampleBytes == 1) {
                    v[c] = b[at++];
                } else {
                    // Two-byte samples have their high byte first.
                    v[c] = (uint32_t{b[at]} << 8) | b[at + 1];
                    at += 2;
                }
                if (v[c] > maxval) return tooLarge;
            }
            if (bitmap) {
                const uint8_t value = v[0] ? 0 : 255;  // 1 is black
                pixel[0] = pixel[1] = pixel[2] = value;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const uint32_t s = v[colour ? c : 0];
                // Adding half of maxval rounds to nearest: with maxval 15, a sample of 7 gives
                // (1785 + 7) / 15 = 119. Even 65535 * 255 fits in 32 bits.
                pixel[c] =
                    static_cast<uint8_t>(maxval == 255 ? s : (s * 255 + maxval / 2) / maxval);
            }
        }
    }
    *image = std::move(out);
    return {};
}

// rgb must hold width * height * 3 bytes in rows without gaps; the sizes are not checked here.
std::string EncodePnm(const uint8_t* rgb, int width, int height, std::string* encoded) {
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    encoded->clear();
    encoded->reserve(header.size() + bytes);
    *encoded += header;
    // The length is passed because samples may be zero bytes, which would end a C string.
    encoded->append(reinterpret_cast<const char*>(rgb), bytes);
    return {};
}
