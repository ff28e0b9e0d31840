// An 18-byte header, the image ID, the colour map, then the pixels in rows of the file's
// order, run-length packets free to run on from one row into the next.
#include "TgaFile.h"

#include <cstring>
#include <vector>

namespace {

// The low byte comes first whatever the machine's own order, and p needs no alignment: the bytes
// 0x34 0x12 give 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr size_t kHeader = 18;
constexpr char kFooter[] = "TRUEVISION-XFILE.";  // with its terminating zero
static_assert(sizeof kFooter == kTgaFooterBytes, "the footer's signature is 18 bytes");

// kRle is a bit laid over the other three, not a type of its own: a stored 9 is kMapped with it,
// 10 kTrueColour, 11 kGrey.
enum Type { kMapped = 1, kTrueColour = 2, kGrey = 3, kRle = 8 };

struct Header {
    int type;  // without the run-length bit
    bool rle;
    bool hasMap;
    unsigned mapFirst, mapLength, mapBits;
    unsigned width, height, bits;
    bool topDown, rightToLeft;
};

// Takes the fields as they are stored, without judging them. The caller must have made sure that
// 18 bytes are there, and CheckHeader must accept the result before its sizes are used.
Header ReadHeader(const uint8_t* b) {
    Header h;
    h.type = b[2] & ~kRle;
    h.rle = (b[2] & kRle) != 0;
    h.hasMap = b[1] == 1;
    h.mapFirst = U16(b + 3);
    h.mapLength = U16(b + 5);
    h.mapBits = b[7];
    h.width = U16(b + 12);
    h.height = U16(b + 14);
    h.bits = b[16];
    h.topDown = (b[17] & 0x20) != 0;
    h.rightToLeft = (b[17] & 0x10) != 0;
    return h;
}

bool FifteenOr16(unsigned bits) { return bits == 15 || bits == 16; }

// Why the header cannot be read; empty when it can.
std::string CheckHeader(const uint8_t* b, const Header& h) {
    if (b[1] > 1) return "TGA colour map type " + std::to_string(b[1]) + " is not 0 or 1";
    if (b[2] > 11 || (h.type != kMapped && h.type != kTrueColour && h.type != kGrey))
        return "TGA image type " + std::to_string(b[2]) + " is not read";
    if (h.type == kMapped && !h.hasMap) return "colour-mapped TGA has no colour map";
    // A map is checked even when the pixels do not use it, since DecodeTga needs its entry size to
    // step over it to the pixel data.
    if (h.hasMap) {
        if (!FifteenOr16(h.mapBits) && h.mapBits != 24 && h.mapBits != 32)
            return "TGA colour map entries of " + std::to_string(h.mapBits) + " bits are not read";
        if (h.mapLength == 0) return "TGA colour map has no entries";
    } else if (h.mapFirst != 0 || h.mapLength != 0 || h.mapBits != 0) {
        return "TGA without a colour map describes one";
    }
    // For a mapped image this is the width of the index, not of the colour, which mapBits gives.
    const bool depthFits = h.type == kMapped ? h.bits == 8 || h.bits == 16
                           : h.type == kTrueColour
                               ? FifteenOr16(h.bits) || h.bits == 24 || h.bits == 32
                               : h.bits == 8 || h.bits == 16;
    if (!depthFits)
        return "TGA of type " + std::to_string(b[2]) + " with " + std::to_string(h.bits) +
               "-bit pixels is not read";
    if ((b[17] & 0xC0) != 0) return "TGA interleaved rows are not read";
    if ((b[17] & 0x0F) > 8) return "TGA says it has more than 8 alpha bits";
    if (h.width == 0 || h.height == 0)
        return "TGA has no pixels (" + std::to_string(h.width) + " x " + std::to_string(h.height) +
               ")";
    return {};
}

// Five bits to eight, the top bits repeated below them, so that 31 is 255, as the toolkit's
// reader widens them.
uint8_t Widen5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// 15- and 16-bit colours: five bits a channel, red highest; the top bit is alpha or unused.
void Put16(const uint8_t* p, uint8_t* rgb) {
    // 0x7C00 has the five red bits set and nothing else, so it gives 255, 0, 0.
    const unsigned v = U16(p);
    rgb[0] = Widen5((v >> 10) & 31);
    rgb[1] = Widen5((v >> 5) & 31);
    rgb[2] = Widen5(v & 31);
}

// One stored colour (a map entry or a true-colour pixel), blue first, to RGB.
void PutColour(const uint8_t* p, unsigned bits, uint8_t* rgb) {
    if (FifteenOr16(bits)) {
        Put16(p, rgb);
        return;
    }
    // Shared by 24 and 32 bits: the fourth byte of a 32-bit colour is left unread.
    rgb[0] = p[2];
    rgb[1] = p[1];
    rgb[2] = p[0];
}

}  // namespace

bool LooksLikeTga(const uint8_t* b, size_t size) {
    // The size test must come first, because ReadHeader reads all 18 bytes without asking.
    return size >= kHeader && CheckHeader(b, ReadHeader(b)).empty();
}

bool IsTgaFooter(const uint8_t* footer) {
    return std::memcmp(footer, kFooter, kTgaFooterBytes) == 0;
}

bool HasTgaFooter(const uint8_t* b, size_t size) {
    // Asking for both sizes keeps the footer from overlapping the header: 35 bytes are too few, 36
    // are enough.
    return size >= kHeader + kTgaFooterBytes && IsTgaFooter(b + size - kTgaFooterBytes);
}

// Checks the header, steps over the image ID and colour map, then passes each stored pixel through
// put to the place target gives. The image is built in a local and moved to *image at the very
// end, so a failed decode leaves the caller's image as it was.
std::string DecodeTga(const uint8_t* b, size_t size, int64_t maxPixels, RgbImage* image) {
    if (size < kHeader) return "TGA file cut short in its header";
    const Header h = ReadHeader(b);
    std::string error = CheckHeader(b, h);
    if (!error.empty()) return error;
    // Dividing avoids a product that could overflow, and CheckHeader has already refused a height
    // of 0. With maxPixels 1000 and a height of 300 the quotient is 3, so a width of 4 is refused.
    if (h.width > maxPixels / h.height)
        return "TGA size " + std::to_string(h.width) + " x " + std::to_string(h.height) +
               " is out of range";
    const size_t mapEntryBytes = (h.mapBits + 7) / 8;
    const size_t mapAt = kHeader + b[0];
    const size_t mapBytes = h.hasMap ? size_t{h.mapLength} * mapEntryBytes : 0;
    // Past this test the map entries lie inside the file, and size - dataAt below cannot wrap
    // round.
    if (size < mapAt + mapBytes) return "TGA file cut short in its image ID or colour map";
    std::vector<uint8_t> map;  // RGB triples of the entries mapFirst, mapFirst + 1, ...
    if (h.type == kMapped) {
        map.resize(size_t{h.mapLength} * 3);
        for (unsigned i = 0; i < h.mapLength; ++i)
            PutColour(b + mapAt + i * mapEntryBytes, h.mapBits, &map[3 * i]);
    }
    const size_t pixelBytes = (h.bits + 7) / 8;
    const size_t dataAt = mapAt + mapBytes;
    const uint64_t pixels = uint64_t{h.width} * h.height;
    // Sizes the data cannot fill are refused before memory is taken for them. For run-length data
    // this is a loose upper bound: 10 bytes of 24-bit packets allow (10 / 4 + 1) * 128 = 384
    // pixels. The packet loop does the exact check.
    const uint64_t stored = size - dataAt;
    // A packet of 1 + pixelBytes bytes stands for at most 128 pixels.
    if (h.rle ? pixels > (stored / (1 + pixelBytes) + 1) * 128 : pixels * pixelBytes > stored)
        return "TGA file is too short for its " + std::to_string(h.width) + " x " +
               std::to_string(h.height) + " pixels";

    RgbImage out;
    if (!AllocateRgb(&out, static_cast<int>(h.width), static_cast<int>(h.height)))
        return "not enough memory to decode the TGA";
    auto put = [&](const uint8_t* p, uint8_t* rgb) -> std::string {
        if (h.type == kTrueColour) {
            PutColour(p, h.bits, rgb);
        } else if (h.type == kGrey) {
            rgb[0] = rgb[1] = rgb[2] = p[0];  // a 16-bit grey pixel's second byte is alpha
        } else {
            const unsigned index = h.bits == 8 ? p[0] : U16(p);
            // The lower bound is tested first so that the unsigned subtraction cannot wrap. With
            // mapFirst 16 and mapLength 4, the indexes 16 to 19 pass and 20 fails, as 20 - 16 is
            // not below 4.
            if (index < h.mapFirst || index - h.mapFirst >= h.mapLength)
                return "TGA pixel names colour " + std::to_string(index) +
                       ", outside its colour map " + std::to_string(h.mapFirst) + ".." +
                       std::to_string(h.mapFirst + h.mapLength - 1);
            std::memcpy(rgb, &map[3 * (index - h.mapFirst)], 3);
        }
        return {};
    };
    // Pixels come in the file's order; x and row follow it through the image.
    unsigned x = 0, row = 0;
    auto target = [&]() {
        // In an image 4 rows high stored from the bottom, the file's row 0 goes to y = 3.
        const size_t y = h.topDown ? row : h.height - 1 - row;
        const size_t column = h.rightToLeft ? h.width - 1 - x : x;
        return out.pixels.get() + (y * h.width + column) * 3;
    };
    auto advance = [&]() {
        if (++x == h.width) {
            x = 0;
            ++row;
        }
    };
    size_t at = dataAt;
    if (!h.rle) {
        // No bounds test is needed here: the data was found long enough for width x height pixels
        // above.
        for (uint64_t n = 0; n < pixels; ++n, at += pixelBytes) {
            error = put(b + at, target());
            if (!error.empty()) return error;
            advance();
        }
    } else {
        uint64_t left = pixels;
        while (left > 0) {
            if (at >= size) return "TGA file cut short in its run-length data";
            const uint8_t packet = b[at++];
            // The low seven bits hold the count less one: 0x83 is a run of 4 pixels, 0x03 is 4
            // pixels stored one by one.
            const unsigned count = (packet & 0x7F) + 1u;
            // Keeps target inside the image, since row never passes the last one while pixels are
            // left, and keeps left from wrapping below zero.
            if (count > left) return "TGA run-length packet runs past the end of the image";
            const bool run = (packet & 0x80) != 0;
            const size_t bytes = run ? pixelBytes : count * pixelBytes;
            if (size - at < bytes) return "TGA file cut short in its run-length data";
            for (unsigned k = 0; k < count; ++k) {
                // A run reads the same stored pixel each time; a raw packet moves on by one pixel.
                error = put(b + at + (run ? 0 : k * pixelBytes), target());
                if (!error.empty()) return error;
                advance();
            }
            at += bytes;
            left -= count;
        }
    }
    *image = std::move(out);
    return {};
}
