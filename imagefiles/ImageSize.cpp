// Header readers for every format that is decoded; the decoders check the size again.
#include "ImageSize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "AniFile.h"
#include "ByteOrder.h"
#include "IcoFile.h"
#include "PamFile.h"
#include "PcxFile.h"
#include "TgaFile.h"
#include "XpmFile.h"

namespace {

// Finds the size an image header declares by trying one reader per format on bytes in memory, and
// judges such a size against the pixel limits. A reader answers nullopt both for another format
// and for a header it cannot follow, so PeekDimensions can simply take the first answer. Readers
// pass on zero or negative sizes as they stand, since CheckPixelLimit is what refuses them.
// CheckPixelSetting adds the configurable limit, which MaxPixelsFromEnvironment takes from the
// environment through ParseMaxPixels, and CheckLengthForSize compares a PNG's declared size with
// the length of its file.
uint16_t LittleEndian16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Put together unsigned and cast last, so the top byte can land in the sign bit: FE FF FF FF gives
// -2. BmpDimensions needs the sign to recognise top-down images.
int32_t LittleEndian32(const unsigned char* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                                (uint32_t{p[3]} << 24));
}

std::optional<ImageDimensions> PngDimensions(const unsigned char* b, size_t size) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // IHDR has to be the first chunk: 8 signature bytes, 4 of length and 4 of type put the width
    // at 16 and the height at 20, hence at least 24 bytes.
    if (size < 24 || std::memcmp(b, kSignature, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return ImageDimensions{BigEndian32(b + 16), BigEndian32(b + 20)};
}

// Walks the marker segments up to the first start-of-frame.
std::optional<ImageDimensions> JpegDimensions(const unsigned char* b, size_t size) {
    if (size < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
    size_t at = 2;
    // Four bytes are the marker and its length field; with fewer left, no further segment can be
    // read.
    while (at + 4 <= size) {
        if (b[at] != 0xFF) return std::nullopt;
        const unsigned char marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            // Moves one byte, not two, because the second 0xFF may itself begin the real marker.
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;  // markers without a length
            continue;
        }
        const size_t length = BigEndian16(b + at + 2);
        // C4, C8 and CC fall inside the range but do not start a frame: they are Huffman tables, a
        // reserved code and arithmetic coding conditions.
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            // Past the marker and length come one precision byte, the height at 5 and the width at
            // 7, so the last byte read is at + 8.
            if (at + 9 > size) return std::nullopt;
            return ImageDimensions{BigEndian16(b + at + 7), BigEndian16(b + at + 5)};
        }
        if (length < 2) return std::nullopt;
        // The length counts its own two bytes but not the marker's. A segment at 2 with length 16
        // leads to the next marker at 20. A length below 2 could not even cover itself and is
        // refused above.
        at += 2 + length;
    }
    return std::nullopt;
}

// The canvas libvips' GIF reader allocates: the screen, grown to hold the first frame
// wherever that frame lies, so the frame's descriptor must be found past the extensions.
std::optional<ImageDimensions> GifDimensions(const unsigned char* b, size_t size) {
    if (size < 13 || (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0))
        return std::nullopt;
    int64_t width = LittleEndian16(b + 6);
    int64_t height = LittleEndian16(b + 8);
    size_t at = 13;
    // The low three bits n stand for 2^(n+1) entries of three bytes. With n = 7 that is 3 << 8 =
    // 768 bytes, so the first block is at 781.
    if (b[10] & 0x80) at += size_t{3} << ((b[10] & 7) + 1);  // global colour table
    while (at < size) {
        if (b[at] == 0x2C) {  // image descriptor
            if (size - at < 10) return std::nullopt;
            // Left edge plus frame width: a screen 100 wide with a frame 80 wide at left 60 gives
            // 140.
            width =
                std::max<int64_t>(width, LittleEndian16(b + at + 1) + LittleEndian16(b + at + 5));
            height =
                std::max<int64_t>(height, LittleEndian16(b + at + 3) + LittleEndian16(b + at + 7));
            return ImageDimensions{width, height};
        }
        if (b[at] != 0x21 || size - at < 2) return std::nullopt;  // only extensions come first
        // Steps over the introducer and the label. Each sub-block then starts with its own length,
        // and a zero length ends the list.
        at += 2;
        while (at < size && b[at] != 0) at += size_t{b[at]} + 1;  // data sub-blocks
        // Skips the zero terminator. If the data ended inside a sub-block, at is now beyond size
        // and the outer loop ends with nullopt.
        ++at;
    }
    return std::nullopt;
}

std::optional<ImageDimensions> BmpDimensions(const unsigned char* b, size_t size) {
    // 26 bytes cover the 14-byte file header and the info header up to the end of the 32-bit
    // height.
    if (size < 26 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
    const int32_t headerSize = LittleEndian32(b + 14);
    // The 12-byte header is the old form, with 16-bit unsigned sizes.
    if (headerSize == 12) return ImageDimensions{LittleEndian16(b + 18), LittleEndian16(b + 20)};
    // Widened to 64 bits before it is negated, so that -2147483648 becomes 2147483648 instead of
    // overflowing.
    const int64_t height = LittleEndian32(b + 22);  // negative: rows stored top-down
    return ImageDimensions{LittleEndian32(b + 18), height < 0 ? -height : height};
}

// P1..P6: magic, then width and height as decimal text among blanks and # comments.
std::optional<ImageDimensions> PnmDimensions(const unsigned char* b, size_t size) {
    if (size < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '6') return std::nullopt;
    size_t at = 2;
    int64_t values[2];
    for (int64_t& value : values) {
        // Skipping a comment stops at its newline, which the next pass takes as a blank. Several
        // comments in a row are therefore handled.
        while (at < size && (std::strchr(" \t\r\n\v\f", b[at]) != nullptr || b[at] == '#')) {
            if (b[at] == '#')
                while (at < size && b[at] != '\n') ++at;
            else
                ++at;
        }
        if (at >= size || b[at] < '0' || b[at] > '9') return std::nullopt;
        value = 0;
        while (at < size && b[at] >= '0' && b[at] <= '9') {
            value = value * 10 + (b[at] - '0');
            // Tested after each digit, so value is at most 2^31 - 1 before the next multiplication
            // and cannot overflow 64 bits.
            if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
            ++at;
        }
    }
    return ImageDimensions{values[0], values[1]};
}

// First image of a classic or BigTIFF file: tags 256 and 257 of the first directory.
std::optional<ImageDimensions> TiffDimensions(const unsigned char* b, size_t size) {
    if (size < 8) return std::nullopt;
    const bool little = b[0] == 'I' && b[1] == 'I';
    if (!little && !(b[0] == 'M' && b[1] == 'M')) return std::nullopt;
    // Reads a number in the file's byte order: 2A 00 after "II" and 00 2A after "MM" both give 42.
    auto read = [&](size_t at, int bytes) -> uint64_t {
        uint64_t value = 0;
        for (int k = 0; k < bytes; ++k) {
            const uint64_t byte = b[at + k];
            value |= little ? byte << (8 * k) : byte << (8 * (bytes - 1 - k));
        }
        return value;
    };
    const uint64_t magic = read(2, 2);
    const bool big = magic == 43;
    if (magic != 42 && !big) return std::nullopt;
    if (big && size < 16) return std::nullopt;
    // A classic file has a 4-byte directory offset at 4; BigTIFF has an 8-byte one at 8, which is
    // why it needs 16 bytes.
    const uint64_t directory = big ? read(8, 8) : read(4, 4);
    const size_t countBytes = big ? 8 : 2;
    const size_t entryBytes = big ? 20 : 12;
    // Subtracts instead of adding to the offset, because a BigTIFF offset near 2^64 would wrap
    // round and seem to fit.
    if (directory > size || size - directory < countBytes) return std::nullopt;
    const uint64_t entries = read(directory, static_cast<int>(countBytes));
    int64_t width = 0;
    int64_t height = 0;
    bool haveWidth = false;
    bool haveHeight = false;
    for (uint64_t k = 0; k < entries; ++k) {
        // A false entry count does no harm to this sum: the loop returns at the first entry that
        // does not fit, long before k * entryBytes could wrap.
        const uint64_t at = directory + countBytes + k * entryBytes;
        if (at > size || size - at < entryBytes) return std::nullopt;
        const uint64_t tag = read(at, 2);
        const uint64_t type = read(at + 2, 2);
        // The value follows tag, type and count: 2 + 2 + 4 bytes in a classic entry, 2 + 2 + 8 in
        // BigTIFF.
        const size_t valueAt = at + (big ? 12 : 8);
        // Skipped before the type is looked at, so an unfamiliar type matters only in the two size
        // tags.
        if (tag != 256 && tag != 257) continue;
        // Every integer type, as libtiff reads them; a negative size is reported as such.
        std::optional<int64_t> value;
        switch (type) {
            case 1: value = static_cast<int64_t>(read(valueAt, 1)); break;  // BYTE
            case 6: value = static_cast<int8_t>(read(valueAt, 1)); break;   // SBYTE
            case 3: value = static_cast<int64_t>(read(valueAt, 2)); break;  // SHORT
            case 8: value = static_cast<int16_t>(read(valueAt, 2)); break;  // SSHORT
            case 4: value = static_cast<int64_t>(read(valueAt, 4)); break;  // LONG
            case 9: value = static_cast<int32_t>(read(valueAt, 4)); break;  // SLONG
            case 16:                                                        // LONG8
                // Capped, since a value above INT64_MAX would turn negative in the cast and be
                // reported as an empty image instead of one too large.
                value = static_cast<int64_t>(std::min<uint64_t>(read(valueAt, 8), INT64_MAX));
                break;
            case 17: value = static_cast<int64_t>(read(valueAt, 8)); break;  // SLONG8
            default: return std::nullopt;
        }
        (tag == 256 ? width : height) = *value;
        (tag == 256 ? haveWidth : haveHeight) = true;
    }
    if (!haveWidth || !haveHeight) return std::nullopt;
    return ImageDimensions{width, height};
}

// Simple (VP8), lossless (VP8L) and extended (VP8X) WebP.
std::optional<ImageDimensions> WebPDimensions(const unsigned char* b, size_t size) {
    // 30 bytes reach the last size byte of the three variants, whose payload starts at 20 after
    // the RIFF and chunk headers.
    if (size < 30 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WEBP", 4) != 0)
        return std::nullopt;
    auto read24 = [&](size_t at) {
        return int64_t{b[at]} | (int64_t{b[at + 1]} << 8) | (int64_t{b[at + 2]} << 16);
    };
    // Both canvas sides are stored less one in 24 bits, so stored 639 means 640.
    if (std::memcmp(b + 12, "VP8X", 4) == 0) return ImageDimensions{read24(24) + 1, read24(27) + 1};
    if (std::memcmp(b + 12, "VP8L", 4) == 0) {
        // After one signature byte, two 14-bit fields hold width and height less one, the width in
        // the low bits. A 100 x 50 image has 99 | (49 << 14) there.
        const uint32_t bits = uint32_t{b[21]} | (uint32_t{b[22]} << 8) | (uint32_t{b[23]} << 16) |
                              (uint32_t{b[24]} << 24);
        return ImageDimensions{int64_t{bits & 0x3FFF} + 1, int64_t{(bits >> 14) & 0x3FFF} + 1};
    }
    // The sizes follow a 3-byte frame tag and a 3-byte start code. The mask drops the top two bits
    // of each, which give a scaling hint.
    if (std::memcmp(b + 12, "VP8 ", 4) == 0)
        return ImageDimensions{LittleEndian16(b + 26) & 0x3FFF, LittleEndian16(b + 28) & 0x3FFF};
    return std::nullopt;
}

std::optional<ImageDimensions> PamDimensions(const unsigned char* b, size_t size) {
    ImageDimensions d;
    if (!PamSize(b, size, &d.width, &d.height)) return std::nullopt;
    return d;
}

// The window xmin..xmax by ymin..ymax.
std::optional<ImageDimensions> PcxDimensions(const unsigned char* b, size_t size) {
    if (size < 12 || !LooksLikePcx(b, size)) return std::nullopt;
    // Both edges belong to the image: 0 to 639 is 640 pixels. In 64 bits a reversed window such as
    // 10 to 5 gives -4, which CheckPixelLimit refuses.
    return ImageDimensions{int64_t{LittleEndian16(b + 8)} - LittleEndian16(b + 4) + 1,
                           int64_t{LittleEndian16(b + 10)} - LittleEndian16(b + 6) + 1};
}

std::optional<ImageDimensions> IcoDimensions(const unsigned char* b, size_t size) {
    ImageDimensions d;
    if (!IcoLargestEntry(b, size, &d.width, &d.height)) return std::nullopt;
    return d;
}

// The first frame's directory.
std::optional<ImageDimensions> AniDimensions(const unsigned char* b, size_t size) {
    const unsigned char* frame = nullptr;
    size_t frameBytes = 0;
    if (!AniFirstFrame(b, size, &frame, &frameBytes)) return std::nullopt;
    return IcoDimensions(frame, frameBytes);
}

std::optional<ImageDimensions> XpmDimensions(const unsigned char* b, size_t size) {
    ImageDimensions d;
    if (!XpmSize(b, size, &d.width, &d.height)) return std::nullopt;
    return d;
}

// Only a header that reads as TGA's: the format has no signature.
std::optional<ImageDimensions> TgaDimensions(const unsigned char* b, size_t size) {
    if (!LooksLikeTga(b, size)) return std::nullopt;
    return ImageDimensions{LittleEndian16(b + 12), LittleEndian16(b + 14)};
}

}  // namespace

std::optional<ImageDimensions> PeekDimensions(const unsigned char* bytes, size_t size) {
    // TGA last: a header of another format might read as one.
    for (auto reader : {PngDimensions, JpegDimensions, GifDimensions, BmpDimensions, PnmDimensions,
                        TiffDimensions, WebPDimensions, PamDimensions, PcxDimensions, IcoDimensions,
                        AniDimensions, XpmDimensions, TgaDimensions}) {
        // The first reader that answers settles the format, even when its size is unusable.
        if (auto dimensions = reader(bytes, size)) return dimensions;
    }
    return std::nullopt;
}

std::string CheckLengthForSize(const unsigned char* bytes, size_t size, uint64_t fileBytes,
                               const ImageDimensions& dimensions) {
    // PngDimensions serves here as the test for a PNG; other formats pass unjudged. Bit depth and
    // colour type are bytes 24 and 25, hence 26.
    if (!PngDimensions(bytes, size) || size < 26) return {};
    // Deflate gives at most 1032 bytes out for one byte in, whatever the data.
    constexpr uint64_t kMostInflated = 1032;
    const int bits = bytes[24];
    // Colour type 2 is RGB, 4 grey with alpha, 6 RGB with alpha; grey and palette images have one
    // sample per pixel.
    const int channels = bytes[25] == 2 ? 3 : bytes[25] == 4 ? 2 : bytes[25] == 6 ? 4 : 1;
    // A negative size counts as 0, as the cast would otherwise make it enormous.
    const auto width = static_cast<uint64_t>(std::max<int64_t>(dimensions.width, 0));
    const auto height = static_cast<uint64_t>(std::max<int64_t>(dimensions.height, 0));
    // A filter byte and the packed samples per row; overflow is out of reach after the
    // pixel limit, but the sums stay in long double to be safe.
    const long double rowBytes =
        1.0L + std::ceil(static_cast<long double>(width) * channels * bits / 8.0L);
    // For 10000 x 10000 in 8-bit RGB a row is 30001 bytes and raw is 300010000, so a file of fewer
    // than 290708 bytes is refused.
    const long double raw = rowBytes * static_cast<long double>(height);
    if (raw <= static_cast<long double>(kMostInflated) * static_cast<long double>(fileBytes))
        return {};
    return "its header gives " + std::to_string(dimensions.width) + " x " +
           std::to_string(dimensions.height) + " pixels, more than a file of " +
           std::to_string(fileBytes) + " bytes can hold";
}

std::string CheckPixelLimit(int64_t width, int64_t height) {
    const int64_t limit = std::numeric_limits<int32_t>::max();
    // Dividing avoids a product that might overflow, and the tests before it keep height from
    // being 0. For 50000 x 50000, limit / height is 42949, so the image is refused.
    if (width > 0 && height > 0 && width <= limit / height) return {};
    if (width <= 0 || height <= 0)
        return "has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    return "is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the engine can count (" + std::to_string(limit) + " pixels)";
}

std::string CheckPixelSetting(int64_t width, int64_t height, int64_t maxPixels) {
    std::string invalid = CheckPixelLimit(width, height);
    // The product is formed only after CheckPixelLimit has passed, so it is at most 2^31 - 1.
    if (!invalid.empty() || width * height <= maxPixels) return invalid;
    return "is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the " + std::to_string(maxPixels) + " allowed (" +
           kMaxPixelsVariable + " raises the limit)";
}

int64_t MaxPixelsFromEnvironment(std::string* error) {
    const char* text = std::getenv(kMaxPixelsVariable);
    if (text == nullptr || *text == '\0') return kDefaultMaxPixels;
    int64_t value = 0;
    if (!ParseMaxPixels(text, &value)) {
        *error = std::string(kMaxPixelsVariable) + " must be a whole number of pixels from 1 to " +
                 std::to_string(std::numeric_limits<int32_t>::max()) + ", not '" + text + "'";
        // The default comes back together with the message, so a caller must look at *error to
        // notice a bad setting.
        return kDefaultMaxPixels;
    }
    return value;
}

bool ParseMaxPixels(const std::string& text, int64_t* value) {
    // 2^31 - 1 has ten digits, and any ten digits fit in 64 bits. Leading zeros count towards the
    // ten.
    if (text.empty() || text.size() > 10) return false;
    int64_t parsed = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        parsed = parsed * 10 + (c - '0');
    }
    // *value is written only after this test, so a refused text leaves it unchanged.
    if (parsed < 1 || parsed > std::numeric_limits<int32_t>::max()) return false;
    *value = parsed;
    return true;
}
