// A six-byte directory header, sixteen bytes an entry, then each entry's image where the
// entry says. A cursor's entries keep its hot spot where an icon's keep planes and bits, so
// neither is trusted: the bits come from the entry's own header.
#include "IcoFile.h"

#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "PngFile.h"

namespace {

uint32_t U32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr size_t kDirectory = 6;
constexpr size_t kEntry = 16;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Entry {
    unsigned width, height;  // from the directory, 0 read as 256
    // Points into the caller's bytes, so an Entry is usable no longer than that buffer lives.
    const uint8_t* data;
    size_t bytes;
    bool png;
    unsigned bits;
};

// A BITMAPINFOHEADER entry as far as it is read.
struct Dib {
    unsigned bits;
    size_t paletteEntries;
    size_t pixelsAt;  // from the entry's start
};

std::string EntryName(size_t index) { return "entry " + std::to_string(index + 1); }

// Checks a BMP entry against its directory size and finds its palette and pixels. DecodeIco runs
// it to rank the entries, DecodeDib again on the chosen one.
std::string ReadDib(const Entry& e, const std::string& name, Dib* dib) {
    if (e.bytes < 40) return name + " is cut short in its header";
    const uint8_t* h = e.data;
    const uint32_t headerSize = U32(h);
    if (headerSize != 40 && headerSize != 108 && headerSize != 124)
        return name + " header of " + std::to_string(headerSize) + " bytes is not a known kind";
    if (e.bytes < headerSize) return name + " is cut short in its header";
    // Read as signed, so a negative height, which marks top-down rows, fails the comparison below
    // and is refused.
    const int64_t width = static_cast<int32_t>(U32(h + 4));
    const int64_t height = static_cast<int32_t>(U32(h + 8));
    // The height counts the colour rows and the mask's rows.
    if (width != e.width || height != 2 * int64_t{e.height})
        return name + " holds " + std::to_string(width) + " x " + std::to_string(height) +
               " rows, not the " + std::to_string(e.width) + " x 2 x " + std::to_string(e.height) +
               " of its directory entry";
    if (U16(h + 12) != 1) return name + " plane count is not 1";
    const unsigned bits = U16(h + 14);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return name + " of " + std::to_string(bits) + " bits a pixel is not read";
    if (U32(h + 16) != 0) return name + " is compressed, which is not read";
    const uint32_t used = U32(h + 32);
    if (bits <= 8 && used > (1u << bits))
        return name + " says it uses " + std::to_string(used) + " colours; " +
               std::to_string(bits) + "-bit pixels can only name " + std::to_string(1u << bits);
    dib->bits = bits;
    // Zero colours used stands for the full palette: 16 at 4 bits, 256 at 8. At 24 or 32 bits it
    // means none, while a non-zero count is still stepped over to reach the pixels.
    dib->paletteEntries = used != 0 ? used : bits <= 8 ? size_t{1} << bits : 0;
    dib->pixelsAt = headerSize + 4 * dib->paletteEntries;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, 16 bytes.
    const uint64_t colourStride = (uint64_t{e.width} * bits + 31) / 32 * 4;
    const uint64_t maskStride = (uint64_t{e.width} + 31) / 32 * 4;
    // The mask must be there though it is never decoded. A 16 x 16 entry of 4 bits with a 40-byte
    // header and full palette needs 40 + 64 bytes, then (8 + 4) x 16 = 192 for the rows, 296 in
    // all.
    if (uint64_t{e.bytes} < dib->pixelsAt + (colourStride + maskStride) * e.height)
        return name + " is shorter than its palette, colour rows and mask";
    return {};
}

std::string DecodeDib(const Entry& e, const std::string& name, int64_t maxPixels, RgbImage* image) {
    Dib dib{};
    std::string error = ReadDib(e, name, &dib);
    if (!error.empty()) return error;
    // Dividing avoids an overflowing product; the height cannot be 0, because the directory's 0
    // was read as 256.
    if (e.width > maxPixels / e.height)
        return name + " size " + std::to_string(e.width) + " x " + std::to_string(e.height) +
               " is out of range";
    // Pixels go into a local image, so a bad palette index halfway leaves the caller's image as it
    // was.
    RgbImage out;
    if (!AllocateRgb(&out, static_cast<int>(e.width), static_cast<int>(e.height)))
        return "not enough memory to decode the icon";
    const uint8_t* palette = e.data + (dib.pixelsAt - 4 * dib.paletteEntries);
    const size_t stride = (size_t{e.width} * dib.bits + 31) / 32 * 4;
    for (unsigned r = 0; r < e.height; ++r) {
        const uint8_t* in = e.data + dib.pixelsAt + stride * r;
        // Rows are stored bottom-up: row 0 of the data fills the last row of the image.
        uint8_t* pixel = out.pixels.get() + size_t{e.height - 1 - r} * e.width * 3;
        for (unsigned x = 0; x < e.width; ++x, pixel += 3) {
            if (dib.bits >= 24) {
                const uint8_t* p = in + x * (dib.bits / 8);
                pixel[0] = p[2];
                pixel[1] = p[1];
                pixel[2] = p[0];
                continue;
            }
            const unsigned perByte = 8 / dib.bits;
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1
            // by 0; at 1 bit, x = 10 reads byte 1 with shift 5.
            const unsigned shift = 8 - dib.bits * (x % perByte + 1);
            const unsigned index = (in[x / perByte] >> shift) & ((1u << dib.bits) - 1);
            // A palette can be shorter than the depth allows: with 10 colours at 4 bits, index 12
            // would take pixel data for a colour.
            if (index >= dib.paletteEntries)
                return name + " pixel names colour " + std::to_string(index) +
                       ", past its palette of " + std::to_string(dib.paletteEntries);
            const uint8_t* p = palette + 4 * index;
            pixel[0] = p[2];
            pixel[1] = p[1];
            pixel[2] = p[0];
        }
    }
    *image = std::move(out);
    return {};
}

// PNG bits a pixel from its header: bit depth times the colour type's channels.
std::string PngEntryBits(const Entry& e, const std::string& name, unsigned* bits) {
    // The 29 bytes are the signature (8), the chunk's length and type (8) and its 13 data bytes,
    // which covers the reads below.
    if (e.bytes < 29 || std::memcmp(e.data + 12, "IHDR", 4) != 0)
        return name + " is a PNG cut short in its header";
    const uint32_t width = BigEndian32(e.data + 16), height = BigEndian32(e.data + 20);
    if (width != e.width || height != e.height)
        return name + " is a PNG of " + std::to_string(width) + " x " + std::to_string(height) +
               ", not the " + std::to_string(e.width) + " x " + std::to_string(e.height) +
               " of its directory entry";
    // Indexed by colour type; 1 and 5 are undefined and count 0 channels. Type 6 at 8 bits gives
    // 32. An unknown type yields 0 bits, which loses ties but is no error here.
    static const unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const unsigned type = e.data[25];
    *bits = e.data[24] * (type < 7 ? kChannels[type] : 0);
    return {};
}

}  // namespace

int IcoKind(const uint8_t* b, size_t size) {
    if (size < kDirectory + kEntry || U16(b) != 0 || U16(b + 4) == 0) return 0;
    const unsigned type = U16(b + 2);
    return type == 1 || type == 2 ? static_cast<int>(type) : 0;
}

// Sizes are at least 1 x 1, so the first entry beats best = 0 and both outputs are set whenever
// true is returned.
bool IcoLargestEntry(const uint8_t* b, size_t size, int64_t* width, int64_t* height) {
    if (IcoKind(b, size) == 0) return false;
    const size_t count = U16(b + 4);
    if (size < kDirectory + kEntry * count) return false;
    int64_t best = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* d = b + kDirectory + kEntry * i;
        const int64_t w = d[0] == 0 ? 256 : d[0], h = d[1] == 0 ? 256 : d[1];
        if (w * h > best) {
            best = w * h;
            *width = w;
            *height = h;
        }
    }
    return true;
}

// One bad entry refuses the whole file, even when another entry would have been chosen.
std::string DecodeIco(const uint8_t* b, size_t size, int64_t maxPixels, RgbImage* image) {
    if (IcoKind(b, size) == 0) return "not an ICO or CUR file";
    const size_t count = U16(b + 4);
    const size_t imagesAt = kDirectory + kEntry * count;
    if (size < imagesAt) return "directory of " + std::to_string(count) + " entries is cut short";
    std::vector<Entry> entries(count);
    size_t chosen = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* d = b + kDirectory + kEntry * i;
        const std::string name = EntryName(i);
        Entry& e = entries[i];
        e.width = d[0] == 0 ? 256 : d[0];
        e.height = d[1] == 0 ? 256 : d[1];
        e.bytes = U32(d + 8);
        const uint32_t offset = U32(d + 12);
        // Testing offset > size first keeps size - offset from wrapping round; an offset below
        // imagesAt would overlap the directory.
        if (offset < imagesAt || offset > size || e.bytes > size - offset || e.bytes == 0)
            return name + " lies outside the file";
        e.data = b + offset;
        e.png = e.bytes >= 8 && std::memcmp(e.data, kPngSignature, 8) == 0;
        std::string error;
        if (e.png) {
            error = PngEntryBits(e, name, &e.bits);
        } else {
            Dib dib{};
            error = ReadDib(e, name, &dib);
            e.bits = dib.bits;
        }
        if (!error.empty()) return error;
        // For the first entry c is e itself, so nothing changes. Of 32 x 32 at 8 bits, 32 x 32 at
        // 32 bits and 16 x 16 at 32 bits, the second wins.
        const Entry& c = entries[chosen];
        const uint64_t pixels = uint64_t{e.width} * e.height;
        const uint64_t chosenPixels = uint64_t{c.width} * c.height;
        if (pixels > chosenPixels || (pixels == chosenPixels && e.bits > c.bits)) chosen = i;
    }
    const Entry& e = entries[chosen];
    if (!e.png) return DecodeDib(e, EntryName(chosen), maxPixels, image);
    const std::string error = DecodePng(e.data, e.bytes, maxPixels, image);
    return error.empty() ? error : EntryName(chosen) + " is a PNG that cannot be read: " + error;
}
