// Uncompressed 1/4/8/16/24/32-bit, RLE8, RLE4 and bit-field BMP, bottom-up or top-down.
#include "BmpFile.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

// Reads little-endian. Each byte is widened to 32 bits unsigned before its shift, so a top byte of
// 128 or more does not land in an int's sign bit. There is no bounds check here: callers compare
// against the file size first.
uint32_t U32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;
constexpr size_t kFileHeader = 14;

struct Palette {
    std::vector<uint8_t> rgb;  // 3 bytes per entry
    size_t Count() const { return rgb.size() / 3; }
};

// One colour channel of a bit-field pixel: where its bits are and how to widen them.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    // Largest value the channel's bits can hold once shifted down, and the divisor when they are
    // widened.
    uint32_t max = 0;

    // Splits a mask into its shift and its maximum, and refuses one with gaps. 0x03E0 gives shift
    // 5 and bits 31, and 31 & 32 is 0, so it passes; mask 5 gives 5 & 6 = 4 and is refused.
    static bool Make(uint32_t mask, Channel* channel) {
        channel->mask = mask;
        // Must come before the search for the lowest set bit, which would find none in an empty
        // mask and shift too far.
        if (mask == 0) return true;  // the channel reads as 0
        int shift = 0;
        while (((mask >> shift) & 1u) == 0) ++shift;
        const uint32_t bits = mask >> shift;
        if ((bits & (bits + 1)) != 0) return false;  // not one run of bits
        channel->shift = shift;
        channel->max = bits;
        return true;
    }
    // Scales 0..max to 0..255, rounding to nearest: 16 in a 5-bit channel gives (4080 + 15) / 31 =
    // 132. The sum is done in 64 bits because a wide mask's value times 255 does not fit in 32.
    uint8_t Value(uint32_t pixel) const {
        if (mask == 0) return 0;
        const uint64_t v = (pixel & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

// Decodes one file in a single Run: ReadHeaders checks the headers and fills the fields below, and
// one of the two pixel readers then draws into out_. The caller's image is assigned only after
// that succeeds, so an error leaves it as it was.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image)
        : b_(bytes), size_(size), maxPixels_(maxPixels), image_(image) {}

    std::string Run() {
        std::string error = ReadHeaders();
        if (!error.empty()) return error;
        if (!AllocateRgb(&out_, width_, height_)) return "not enough memory to decode the BMP";
        error = compression_ == kRle8 || compression_ == kRle4 ? ReadRle() : ReadRows();
        if (!error.empty()) return error;
        *image_ = std::move(out_);
        return {};
    }

private:
    std::string ReadHeaders() {
        // 26 bytes cover the file header and the shortest info header, so the fixed reads up to
        // the header size need no further check.
        if (size_ < kFileHeader + 12 || b_[0] != 'B' || b_[1] != 'M') return "not a BMP file";
        const uint32_t offset = U32(b_ + 10);
        const uint32_t headerSize = U32(b_ + 14);
        const bool core = headerSize == 12;
        if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
            headerSize != 108 && headerSize != 124)
            return "BMP header of " + std::to_string(headerSize) + " bytes is not a known kind";
        // Tested after the size is known to be one of the listed kinds, so the sum is small and
        // the field reads below stay inside the file.
        if (size_ < kFileHeader + headerSize) return "BMP file cut short in its header";
        const uint8_t* h = b_ + kFileHeader;
        int64_t width, height;
        uint16_t planes;
        uint32_t used = 0;
        // The 12-byte header has unsigned 16-bit sizes and neither a compression nor a
        // colour-count field, so compression_ stays kRgb and used stays 0.
        if (core) {
            width = U16(h + 4);
            height = U16(h + 6);
            planes = U16(h + 8);
            bits_ = U16(h + 10);
        } else {
            width = static_cast<int32_t>(U32(h + 4));
            // The height is signed, and a negative one means the rows run top-down. It is held in
            // 64 bits so that even the lowest 32-bit value can be negated.
            height = static_cast<int32_t>(U32(h + 8));
            planes = U16(h + 12);
            bits_ = U16(h + 14);
            compression_ = U32(h + 16);
            used = U32(h + 32);
        }
        if (planes != 1) return "BMP plane count " + std::to_string(planes) + " is not 1";
        if (height < 0) {
            topDown_ = true;
            height = -height;
        }
        // Dividing avoids forming width * height from unchecked numbers. With a limit of 100 and a
        // height of 30, 100 / 30 is 3, so a width of 4 (120 pixels) is refused. The height test
        // comes first and rules out a division by zero.
        if (width <= 0 || height <= 0 || width > maxPixels_ / height)
            return "BMP size " + std::to_string(width) + " x " + std::to_string(height) +
                   " is out of range";
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
        const bool known = (compression_ == kRgb && (bits_ == 1 || bits_ == 4 || bits_ == 8 ||
                                                     bits_ == 16 || bits_ == 24 || bits_ == 32)) ||
                           (compression_ == kRle8 && bits_ == 8) ||
                           (compression_ == kRle4 && bits_ == 4) ||
                           (compression_ == kBitFields && (bits_ == 16 || bits_ == 32));
        if (!known)
            return "BMP of " + std::to_string(bits_) + " bits with compression " +
                   std::to_string(compression_) + " is not read";
        if (topDown_ && compression_ != kRgb && compression_ != kBitFields)
            return "a top-down BMP cannot be compressed";

        // End of what has been read so far. The palette starts here, and the pixel data may not
        // begin before it.
        size_t at = kFileHeader + headerSize;
        // Uncompressed 16 and 32-bit pixels go through the channels too, with the default masks,
        // so ReadRows needs one path for both kinds.
        if (compression_ == kBitFields || bits_ == 16 || bits_ == 32) {
            uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};  // 16-bit default: 5-5-5
            if (bits_ == 32) {
                masks[0] = 0xFF0000;
                masks[1] = 0x00FF00;
                masks[2] = 0x0000FF;
            }
            if (compression_ == kBitFields) {
                // Version 1 headers keep the masks after the header, later ones inside it.
                const size_t masksAt = headerSize == 40 ? at : kFileHeader + 40;
                if (size_ < masksAt + 12) return "BMP file cut short in its colour masks";
                for (int c = 0; c < 3; ++c) masks[c] = U32(b_ + masksAt + 4 * c);
                // Longer headers already count the masks in their size; only after a 40-byte
                // header must the position move past them.
                if (headerSize == 40) at += 12;
            }
            for (int c = 0; c < 3; ++c)
                if (!Channel::Make(masks[c], &channels_[c]))
                    return "BMP colour mask is not one run of bits";
        }
        if (bits_ <= 8) {
            const uint32_t room = 1u << bits_;
            if (used > room)
                return "BMP says it uses " + std::to_string(used) + " colours; " +
                       std::to_string(bits_) + "-bit pixels can only name " + std::to_string(room);
            // A colour count of 0 stands for the full palette: 2, 16 or 256 entries.
            const uint32_t entries = used == 0 ? room : used;
            const size_t entryBytes = core ? 3 : 4;
            const uint64_t end = at + uint64_t{entries} * entryBytes;
            // The palette must end before the pixel data as well as inside the file, or pixel
            // bytes would be read as colours.
            if (end > offset || end > size_)
                return "BMP palette is shorter than the " + std::to_string(entries) +
                       " colours the file says it has";
            palette_.rgb.resize(size_t{entries} * 3);
            for (uint32_t i = 0; i < entries; ++i) {
                const uint8_t* e = b_ + at + i * entryBytes;
                // Entries are stored blue, green, red, with a fourth byte in all but the 12-byte
                // header kind; that byte is skipped.
                palette_.rgb[3 * i] = e[2];
                palette_.rgb[3 * i + 1] = e[1];
                palette_.rgb[3 * i + 2] = e[0];
            }
        }
        // Both pixel readers subtract offset_ from size_ unsigned, which relies on this check.
        if (offset < at || offset > size_) return "BMP pixel data offset is out of range";
        offset_ = offset;
        return {};
    }

    // Maps a row in file order to its place in the top-down output: in a bottom-up image 4 rows
    // high, file row 0 is output row 3.
    uint8_t* Row(int fileRow) {
        const int y = topDown_ ? fileRow : height_ - 1 - fileRow;
        return out_.pixels.get() + static_cast<size_t>(y) * width_ * 3;
    }

    // Returns false and leaves the pixel alone when the index is past the palette, which may hold
    // fewer colours than the bit depth can name.
    bool PutIndex(uint8_t* pixel, uint32_t index) {
        if (index >= palette_.Count()) return false;
        std::memcpy(pixel, &palette_.rgb[3 * index], 3);
        return true;
    }

    std::string ReadRows() {
        // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words,
        // so 12 bytes.
        const uint64_t stride = ((static_cast<uint64_t>(width_) * bits_ + 31) / 32) * 4;
        if (stride * height_ > size_ - offset_) return "BMP file cut short in its pixels";
        for (int r = 0; r < height_; ++r) {
            const uint8_t* in = b_ + offset_ + stride * r;
            uint8_t* out = Row(r);
            for (int x = 0; x < width_; ++x, out += 3) {
                if (bits_ <= 8) {
                    const int perByte = 8 / bits_;
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4
                    // and x = 1 by 0; at 1 bit, x = 0 shifts by 7.
                    const int shift = 8 - bits_ * (x % perByte + 1);
                    const uint32_t index = (in[x / perByte] >> shift) & ((1u << bits_) - 1);
                    if (!PutIndex(out, index))
                        return "BMP pixel names colour " + std::to_string(index) +
                               ", past its palette of " + std::to_string(palette_.Count());
                } else if (bits_ == 24) {
                    out[0] = in[3 * x + 2];
                    out[1] = in[3 * x + 1];
                    out[2] = in[3 * x];
                } else {
                    const uint32_t v = bits_ == 16 ? U16(in + 2 * x) : U32(in + 4 * x);
                    for (int c = 0; c < 3; ++c) out[c] = channels_[c].Value(v);
                }
            }
        }
        return {};
    }

    // Run-length data: pixels it does not reach keep palette entry 0, as Windows shows them.
    std::string ReadRle() {
        if (palette_.Count() == 0) return "BMP has no palette";
        for (int r = 0; r < height_; ++r)
            for (int x = 0; x < width_; ++x) PutIndex(Row(r) + 3 * x, 0);
        const bool four = compression_ == kRle4;
        const std::string outside = "BMP run-length data reaches outside the image";
        size_t at = offset_;
        int x = 0, row = 0;
        // Draws one pixel and steps right. A run never wraps to the next row: x may come to rest
        // at width_, but drawing there is an error.
        auto put = [&](uint32_t index) -> std::string {
            if (x >= width_ || row >= height_) return outside;
            if (!PutIndex(Row(row) + 3 * x, index))
                return "BMP pixel names colour " + std::to_string(index) +
                       ", past its palette of " + std::to_string(palette_.Count());
            ++x;
            return {};
        };
        while (true) {
            // Every path back to here keeps at within size_, so the unsigned subtraction cannot
            // wrap.
            if (size_ - at < 2) return "BMP file cut short in its run-length data";
            const uint8_t count = b_[at], value = b_[at + 1];
            at += 2;
            if (count > 0) {
                for (int i = 0; i < count; ++i) {
                    // A 4-bit run alternates the two halves of its byte, high first: count 3 with
                    // value 0x5A draws 5, 10, 5.
                    const uint32_t index = four ? (i % 2 == 0 ? value >> 4 : value & 15) : value;
                    std::string error = put(index);
                    if (!error.empty()) return error;
                }
                continue;
            }
            if (value == 0) {  // end of line
                x = 0;
                ++row;
            } else if (value == 1) {  // end of image
                return {};
            } else if (value == 2) {  // move right and up
                if (size_ - at < 2) return "BMP file cut short in its run-length data";
                x += b_[at];
                row += b_[at + 1];
                at += 2;
                // Landing exactly on the right or top edge is allowed, since nothing is drawn by
                // the move itself.
                if (x > width_ || row > height_) return outside;
            } else {  // literal pixels, padded to a 16-bit boundary
                // For 4-bit data the count is in pixels, two to a byte: 5 pixels take 3 bytes, and
                // the padding below makes that 4.
                const size_t bytes = four ? (value + 1) / 2 : value;
                if (size_ - at < bytes) return "BMP file cut short in its run-length data";
                for (int i = 0; i < value; ++i) {
                    const uint8_t byte = b_[at + (four ? i / 2 : i)];
                    const uint32_t index = four ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte;
                    std::string error = put(index);
                    if (!error.empty()) return error;
                }
                at += bytes + (bytes & 1);
                // The pad byte was not part of the earlier check, so at can be one past the end
                // here.
                if (at > size_) return "BMP file cut short in its run-length data";
            }
            if (row >= height_) return {};  // past the top: nothing more can be drawn
        }
    }

    // Borrowed from the caller, and must outlive the Reader.
    const uint8_t* b_;
    size_t size_;
    int64_t maxPixels_;
    RgbImage* image_;
    RgbImage out_;
    int width_ = 0, height_ = 0;
    uint16_t bits_ = 0;
    uint32_t compression_ = kRgb;
    bool topDown_ = false;
    size_t offset_ = 0;
    Palette palette_;
    // Red, green, blue, in output order. Set only for bit-field, 16-bit and 32-bit files.
    Channel channels_[3];
};

void Put32(std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string* s, uint16_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>(v >> 8));
}

// Whole file size: 14 + 40 header bytes plus rows padded to 4. A 5 x 2 image has rows of 15 bytes
// padded to 16, so 54 + 32 = 86. Sizes must be positive, as they are converted to unsigned.
uint64_t BmpFileBytes(int64_t width, int64_t height) {
    const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) / 4 * 4;
    return 54 + stride * static_cast<uint64_t>(height);
}

}  // namespace

std::string DecodeBmp(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image) {
    return Reader(bytes, size, maxPixels, image).Run();
}

// The range tests run first so that the byte count cannot overflow 64 bits. The last test is there
// because the file stores its own size in 32 bits.
bool BmpCanHold(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= std::numeric_limits<int32_t>::max() &&
           height <= std::numeric_limits<int32_t>::max() &&
           BmpFileBytes(width, height) <= std::numeric_limits<uint32_t>::max();
}

// Takes tightly packed top-down RGB and writes an uncompressed 24-bit file. A refused size leaves
// encoded untouched; otherwise its old contents are replaced.
std::string EncodeBmp(const uint8_t* rgb, int width, int height, std::string* encoded) {
    if (!BmpCanHold(width, height))
        return "a BMP file cannot hold " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels";
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    const uint64_t total = BmpFileBytes(width, height);
    std::string& s = *encoded;
    s.clear();
    s.reserve(total);
    s += "BM";
    Put32(&s, static_cast<uint32_t>(total));
    Put32(&s, 0);
    Put32(&s, 54);
    Put32(&s, 40);
    Put32(&s, static_cast<uint32_t>(width));
    // Written as a positive number, which marks the rows as bottom-up; the loop below must
    // therefore start from the last row.
    Put32(&s, static_cast<uint32_t>(height));
    Put16(&s, 1);
    Put16(&s, 24);
    Put32(&s, kRgb);
    Put32(&s, static_cast<uint32_t>(stride * height));
    Put32(&s, 2835);  // 72 dots per inch
    Put32(&s, 2835);
    Put32(&s, 0);
    Put32(&s, 0);
    // Reused for each row. The loop overwrites only the first 3 * width bytes, so the padding at
    // the end stays zero.
    std::string row(stride, '\0');
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* in = rgb + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<char>(in[3 * x + 2]);
            row[3 * x + 1] = static_cast<char>(in[3 * x + 1]);
            row[3 * x + 2] = static_cast<char>(in[3 * x]);
        }
        s += row;
    }
    return {};
}
