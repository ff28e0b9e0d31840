// Byte-level writers; libpng and libvips only where the format's compression demands it.
#include "FixtureFiles.h"

#include "ImageFiles.h"

#include <png.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Writes image files into strings from plain descriptions, so a test knows exactly which pixels a
// reader must return. The pattern functions make repeatable colours, indices and palettes; a
// format writer puts them behind its header, and ThroughPalette gives the picture that an indexed
// file stands for. Put16 and Put32 append the low byte first, PutBig16 the high byte first. PNG
// data comes from libpng and other compressed formats from libvips, which VipsFile starts on first
// use. Sizes are not checked, so sample vectors must cover width x height.
void Put16(std::string* s, uint32_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
// The low half goes first, so 0x01020304 is stored as 04 03 02 01.
void Put32(std::string* s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// RLE8/RLE4 of one row: runs of equal indices, at most 255 pixels each.
void RleRow(const uint8_t* row, int width, bool four, std::string* out) {
    // A row 7 7 7 2 in 8 bits becomes 03 07, 01 02, 00 00. Every count is at least 1, which
    // matters because a zero count introduces a marker.
    for (int x = 0; x < width;) {
        int run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
        out->push_back(static_cast<char>(run));
        // In RLE4 the byte names two alternating pixels, so the index is put in both halves: 5
        // becomes 0x55.
        out->push_back(static_cast<char>(four ? (row[x] << 4) | row[x] : row[x]));
        x += run;
    }
    out->push_back(0);
    out->push_back(0);  // end of line
}

}  // namespace

// Red changes along both axes, green only from row to row, and blue with x ^ y, so flipped rows,
// mirrored columns or swapped channels do not go unnoticed. Values wrap at 256; pixel 1,0 is 37,
// 7, 129.
Picture PatternPicture(int width, int height) {
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &p.rgb[(static_cast<size_t>(y) * width + x) * 3];
            px[0] = static_cast<uint8_t>(x * 37 + y * 11);
            px[1] = static_cast<uint8_t>(y * 53 + 7);
            px[2] = static_cast<uint8_t>((x ^ y) * 29 + 100);
        }
    return p;
}

// The i / width term shifts each row, so rows do not simply repeat. With width 5 and 16 colours,
// pixel 5 gets (35 + 1) % 16 = 4. colours must be from 1 to 256 for an index to fit its byte.
std::vector<uint8_t> PatternIndices(int width, int height, int colours) {
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint8_t>((i * 7 + i / width) % colours);
    return indices;
}

// Red steps by an odd number, so it alone keeps up to 256 entries distinct after wrapping. Entry 2
// is 207, 173, 74.
std::vector<uint8_t> PatternPalette(int colours) {
    std::vector<uint8_t> palette(static_cast<size_t>(colours) * 3);
    for (int i = 0; i < colours; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i * 97 + 13);
        palette[3 * i + 1] = static_cast<uint8_t>(255 - i * 41);
        palette[3 * i + 2] = static_cast<uint8_t>(i * 7 + 60);
    }
    return palette;
}

// Every index must be below palette.size() / 3, since the copy is not bounds-checked.
Picture ThroughPalette(int width, int height, const std::vector<uint8_t>& indices,
                       const std::vector<uint8_t>& palette) {
    Picture p{width, height, {}};
    for (uint8_t index : indices)
        p.rgb.insert(p.rgb.end(), palette.begin() + 3 * index, palette.begin() + 3 * index + 3);
    return p;
}

// The result is a 14-byte file header, a 40-byte info header, the palette and then the pixels. The
// first two need sizes from the last two, so pixels and palette are built first.
std::string BmpFile(const BmpSpec& spec) {
    const int w = spec.width, h = spec.height;
    std::string pixels;
    const bool four = spec.bits == 4;
    for (int r = 0; r < h; ++r) {
        // BMP rows normally run from the bottom up: with three rows, the first one written is y =
        // 2.
        const int y = spec.topDown ? r : h - 1 - r;
        if (spec.rle) {
            // A coded row carries its own end marker and needs no padding, so the rest of the loop
            // is skipped.
            RleRow(&spec.indices[static_cast<size_t>(y) * w], w, four, &pixels);
            continue;
        }
        std::string row;
        if (spec.bits == 24) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* px = &spec.rgb[(static_cast<size_t>(y) * w + x) * 3];
                row +=
                    {static_cast<char>(px[2]), static_cast<char>(px[1]), static_cast<char>(px[0])};
            }
        } else {
            const int perByte = 8 / spec.bits;
            // Rounds up to whole bytes: 5 pixels at 4 bits need 3.
            row.assign((w + perByte - 1) / perByte, '\0');
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel takes the highest bits: at 4 bits the shifts are 4 and 0, at
                // 1 bit they run from 7 down to 0.
                const int shift = 8 - spec.bits * (x % perByte + 1);
                row[x / perByte] = static_cast<char>(
                    row[x / perByte] | (spec.indices[static_cast<size_t>(y) * w + x] << shift));
            }
        }
        while (row.size() % 4 != 0) row.push_back('\0');
        pixels += row;
    }
    // The length is given because the marker starts with a zero byte, which would otherwise end
    // the string.
    if (spec.rle) pixels += std::string("\0\1", 2);  // end of image
    // Entries are blue, green, red and a zero byte, not the three bytes of the spec's palette.
    std::string palette;
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        palette += {static_cast<char>(spec.palette[i + 2]), static_cast<char>(spec.palette[i + 1]),
                    static_cast<char>(spec.palette[i]), '\0'};
    // With 16 colours the pixels start at 14 + 40 + 64 = 118.
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
    std::string file = "BM";
    Put32(&file, offset + static_cast<uint32_t>(pixels.size()));
    Put32(&file, 0);
    Put32(&file, offset);
    Put32(&file, 40);
    Put32(&file, static_cast<uint32_t>(w));
    // A negative height is how the format marks rows stored from the top.
    Put32(&file, static_cast<uint32_t>(spec.topDown ? -h : h));
    Put16(&file, 1);
    Put16(&file, static_cast<uint32_t>(spec.bits));
    // 0 is uncompressed, 1 is RLE8 and 2 is RLE4.
    Put32(&file, spec.rle ? (four ? 2 : 1) : 0);
    Put32(&file, static_cast<uint32_t>(pixels.size()));
    Put32(&file, 2835);
    Put32(&file, 2835);
    // A coloursUsed of zero or more is written as given, even if it disagrees with the palette; a
    // negative one means the real count.
    Put32(&file, static_cast<uint32_t>(spec.coloursUsed >= 0 ? spec.coloursUsed
                                                             : spec.palette.size() / 3));
    Put32(&file, 0);
    return file + palette + pixels;
}

std::string PnmFile(int kind, int width, int height, int maxval,
                    const std::vector<uint32_t>& samples) {
    std::string file = "P" + std::to_string(kind) + "\n# made by a test\n" + std::to_string(width) +
                       " " + std::to_string(height) + "\n" + std::to_string(maxval) + "\n";
    for (size_t i = 0; i < samples.size(); ++i) {
        // Kinds up to 3 are decimal text, twelve samples a line. Higher kinds are binary, with one
        // byte a sample, or two with the high byte first once maxval passes 255.
        if (kind <= 3) {
            file += std::to_string(samples[i]) + ((i + 1) % 12 == 0 ? "\n" : " ");
        } else if (maxval > 255) {
            file.push_back(static_cast<char>(samples[i] >> 8));
            file.push_back(static_cast<char>(samples[i] & 0xFF));
        } else {
            file.push_back(static_cast<char>(samples[i]));
        }
    }
    return file;
}

std::string GifFile(int width, int height, const std::vector<uint8_t>& palette,
                    const std::vector<uint8_t>& indices, int minCodeSize) {
    // Twenty colours are 60 bytes: 3 << 4 is 48, too few, so depth becomes 5 and the table has 32
    // entries.
    int depth = 1;  // palette of 2^depth entries
    while ((3 << depth) < static_cast<int>(palette.size())) ++depth;
    std::string file = "GIF89a";
    Put16(&file, static_cast<uint32_t>(width));
    Put16(&file, static_cast<uint32_t>(height));
    // The top bit announces a global palette and the low three bits give its size as depth - 1.
    // Depth 5 gives 0xC4.
    file.push_back(static_cast<char>(0x80 | ((depth - 1) << 4) | (depth - 1)));
    file.push_back(0);
    file.push_back(0);
    // The header can only state powers of two, so unused entries are filled with zeros.
    std::string table(static_cast<size_t>(3) << depth, '\0');
    std::memcpy(table.data(), palette.data(), palette.size());
    file += table;
    file.push_back(0x2C);
    Put16(&file, 0);
    Put16(&file, 0);
    Put16(&file, static_cast<uint32_t>(width));
    Put16(&file, static_cast<uint32_t>(height));
    file.push_back(0);  // no local palette, not interlaced

    // Codes of minCodeSize + 1 bits; a clear code before the table would grow a bit.
    const int codeSize = std::max(depth, 2);
    // The clear code comes right after the colour indices, and the end code is the one after it.
    const uint32_t clear = 1u << codeSize;
    const int bits = codeSize + 1;
    // A decoder adds a table entry for each code after the first, and widens its codes when the
    // table is full. For 256 colours clear is 256 and a chunk is 253, so the last entry is number
    // 509, short of 512, and codes stay 9 bits wide.
    const size_t chunk = clear - 3;
    std::vector<uint32_t> codes;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % chunk == 0) codes.push_back(clear);
        codes.push_back(indices[i]);
    }
    codes.push_back(clear + 1);
    std::string stream;
    uint32_t buffer = 0;
    int filled = 0;
    for (uint32_t code : codes) {
        // Codes are packed from the low bit up. At most 7 bits are left over from before and a
        // code has at most 9, so 32 bits are plenty.
        buffer |= code << filled;
        filled += bits;
        while (filled >= 8) {
            stream.push_back(static_cast<char>(buffer & 0xFF));
            buffer >>= 8;
            filled -= 8;
        }
    }
    if (filled > 0) stream.push_back(static_cast<char>(buffer & 0xFF));
    // A minCodeSize of zero or more replaces only this byte. The codes above are still packed with
    // codeSize, so the two can be made to disagree.
    file.push_back(static_cast<char>(minCodeSize < 0 ? codeSize : minCodeSize));
    // The data is cut into blocks of at most 255 bytes, each behind its length. The zero length
    // after the loop ends the image, so no block may be empty.
    for (size_t at = 0; at < stream.size(); at += 255) {
        const size_t n = std::min<size_t>(255, stream.size() - at);
        file.push_back(static_cast<char>(n));
        file += stream.substr(at, n);
    }
    file.push_back(0);
    file.push_back(0x3B);
    return file;
}

// Skips the 13 header bytes, the global palette and the 10-byte image descriptor. For depth 5 that
// is 13 + 96 + 10 = 119. It holds only for files laid out as GifFile does.
size_t GifCodeSizeOffset(const std::string& gif) {
    const int depth = (static_cast<uint8_t>(gif[10]) & 7) + 1;
    return 13 + (size_t{3} << depth) + 10;
}

// Depth and colour type stay at the spec's defaults, which have to describe 8-bit RGB for these
// samples.
PngSpec RgbPng(const Picture& picture) {
    PngSpec spec;
    spec.width = picture.width;
    spec.height = picture.height;
    spec.samples.assign(picture.rgb.begin(), picture.rgb.end());
    return spec;
}

std::string PngFile(const PngSpec& spec) {
    // Indexed by PNG colour type: grey 1, RGB 3, palette 1, grey with alpha 2, RGBA 4. Types 1 and
    // 5 do not exist.
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int channels = kChannels[spec.colourType];
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, and the caller then gets an empty string.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // Each piece libpng produces is appended to out, which the callback reaches through the io
    // pointer.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        colours.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    if (spec.colourType == 3)
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(png, info);
    // Lets each small sample sit in a byte of its own below; libpng packs them to 1, 2 or 4 bits.
    if (spec.bitDepth < 8) png_set_packing(png);
    if (spec.bitDepth == 16) png_set_swap(png);  // our samples are host (little-endian) order
    const size_t rowSamples = static_cast<size_t>(spec.width) * channels;
    std::vector<png_byte> rows(rowSamples * spec.height * (spec.bitDepth == 16 ? 2 : 1));
    for (size_t i = 0; i < rowSamples * spec.height; ++i) {
        if (spec.bitDepth == 16) {
            rows[2 * i] = static_cast<png_byte>(spec.samples[i] & 0xFF);
            rows[2 * i + 1] = static_cast<png_byte>(spec.samples[i] >> 8);
        } else {
            rows[i] = static_cast<png_byte>(spec.samples[i]);
        }
    }
    // libpng takes the image as row pointers and works out the interlacing passes itself. rows
    // must not be resized once they are taken.
    std::vector<png_bytep> pointers(spec.height);
    const size_t rowBytes = rowSamples * (spec.bitDepth == 16 ? 2 : 1);
    for (int y = 0; y < spec.height; ++y) pointers[y] = rows.data() + rowBytes * y;
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The suffix picks the encoder and its options, as in ".jpg[Q=90]". Any failure gives an empty
// string.
std::string VipsFile(const Picture& picture, const std::string& suffix) {
    // The library under test starts libvips only when a file needs it; the fixtures need it
    // now. Both share the one loaded copy of it.
    static const bool started = InitImageFiles().empty() && VIPS_INIT("orlimo-tests") == 0;
    // The start is tried once, so after a failure every later call returns here as well.
    if (!started) return {};
    // libvips does not copy this memory, so the picture has to live until the image is released.
    VipsImage* image =
        vips_image_new_from_memory(picture.rgb.data(), picture.rgb.size(), picture.width,
                                   picture.height, 3, VIPS_FORMAT_UCHAR);
    if (image == nullptr) return {};
    image->Type = VIPS_INTERPRETATION_sRGB;
    void* buffer = nullptr;
    size_t length = 0;
    std::string out;
    // If saving fails, out stays empty and buffer stays null, which g_free accepts.
    if (vips_image_write_to_buffer(image, suffix.c_str(), &buffer, &length, nullptr) == 0)
        out.assign(static_cast<char*>(buffer), length);
    g_free(buffer);
    g_object_unref(image);
    // libvips gathers error text in a shared buffer. Emptying it keeps a message from here out of
    // a later reader's error.
    vips_error_clear();
    return out;
}

std::string CmykJpeg(const Picture& picture) {
    if (VipsFile(Picture{1, 1, {0, 0, 0}}, ".png").empty()) return {};  // starts libvips
    std::vector<uint8_t> cmyk(static_cast<size_t>(picture.width) * picture.height * 4);
    for (size_t i = 0; i * 4 < cmyk.size(); ++i) {
        const uint8_t* rgb = &picture.rgb[i * 3];
        // Black takes what all three inks share, so 255 - rgb[c] - k equals the largest channel
        // minus this one and is never negative. Colour 200, 100, 50 gives k = 55 and inks 0, 100,
        // 150.
        const uint8_t k = static_cast<uint8_t>(255 - std::max({rgb[0], rgb[1], rgb[2]}));
        for (int c = 0; c < 3; ++c) cmyk[i * 4 + c] = static_cast<uint8_t>(255 - rgb[c] - k);
        cmyk[i * 4 + 3] = k;
    }
    VipsImage* image = vips_image_new_from_memory(cmyk.data(), cmyk.size(), picture.width,
                                                  picture.height, 4, VIPS_FORMAT_UCHAR);
    if (image == nullptr) return {};
    image->Type = VIPS_INTERPRETATION_CMYK;
    void* buffer = nullptr;
    size_t length = 0;
    std::string out;
    if (vips_jpegsave_buffer(image, &buffer, &length, "Q", 90, nullptr) == 0)
        out.assign(static_cast<char*>(buffer), length);
    g_free(buffer);
    g_object_unref(image);
    vips_error_clear();
    return out;
}

// All positions are worked out first, and the parts are then written in that order: header,
// directory, bit depths, strip offsets, strip sizes, pixels. Moving a part means changing both.
StripTiff StripTiffFile(const Picture& picture, int rowsPerStrip) {
    const uint32_t rowBytes = static_cast<uint32_t>(picture.width) * 3;
    // Rounds up so a short last strip counts: 320 rows by 16 are 20 strips, 330 rows are 21.
    const uint32_t strips =
        static_cast<uint32_t>((picture.height + rowsPerStrip - 1) / rowsPerStrip);
    constexpr uint32_t kEntries = 10;
    const uint32_t directory = 8;
    // The directory is a 2-byte count, 12 bytes an entry and a 4-byte link, so this is 8 + 2 + 120
    // + 4 = 134. With 20 strips the offsets follow at 140, the sizes at 220 and the pixels at 300.
    const uint32_t bitsAt = directory + 2 + kEntries * 12 + 4;
    const uint32_t offsetsAt = bitsAt + 6;
    const uint32_t countsAt = offsetsAt + 4 * strips;
    const uint32_t dataAt = countsAt + 4 * strips;
    StripTiff tiff;
    std::string& b = tiff.bytes;
    auto put16 = [&](uint32_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>(v >> 8);
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // The two letters mark low-byte-first order. The zero byte is added separately because a
    // literal assigned this way stops at it.
    b = "II*";
    b += '\0';
    put32(directory);
    put16(kEntries);
    // Tag, type (3 SHORT, 4 LONG), count, value or offset; in ascending tag order.
    const uint32_t entries[kEntries][4] = {
        {256, 4, 1, static_cast<uint32_t>(picture.width)},
        {257, 4, 1, static_cast<uint32_t>(picture.height)},
        {258, 3, 3, bitsAt},
        {259, 3, 1, 1},
        {262, 3, 1, 2},
        {273, 4, strips, offsetsAt},
        {277, 3, 1, 3},
        {278, 4, 1, static_cast<uint32_t>(rowsPerStrip)},
        {279, 4, strips, countsAt},
        {284, 3, 1, 1},
    };
    for (const auto& e : entries) {
        put16(e[0]);
        put16(e[1]);
        // Taken just before the count is written, so it points at the count's lowest byte. A test
        // can change a count below 256 by editing that one byte.
        if (e[0] == 273 || e[0] == 279) tiff.stripCountOffsets[e[0] == 273 ? 0 : 1] = b.size();
        put32(e[2]);
        // A single SHORT fills the first half of the four-byte value field. All other entries here
        // hold a LONG or an offset and use the whole field.
        if (e[1] == 3 && e[2] == 1) {
            put16(e[3]);
            put16(0);
        } else {
            put32(e[3]);
        }
    }
    // A zero link means that no further directory follows.
    put32(0);
    for (int k = 0; k < 3; ++k) put16(8);
    for (uint32_t s = 0; s < strips; ++s) put32(dataAt + s * rowsPerStrip * rowBytes);
    for (uint32_t s = 0; s < strips; ++s) {
        // The last strip holds only what is left: with 330 rows and 16 a strip, it has 10.
        const uint32_t rows = std::min<uint32_t>(rowsPerStrip, picture.height - s * rowsPerStrip);
        put32(rows * rowBytes);
    }
    // By now the size has to equal dataAt, or the offsets in the file would point beside the
    // strips.
    tiff.firstStrip = b.size();
    b.append(reinterpret_cast<const char*>(picture.rgb.data()), picture.rgb.size());
    return tiff;
}

// Binary mode keeps newline bytes as they are. A file that cannot be opened gives false.
bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A file that is missing or cannot be read gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlimo-files-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the directory. If it fails, path_
    // stays empty.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // With an empty path there is nothing to delete. The error code overload keeps a failed
    // deletion from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

namespace {

// PCX run-length coding of a stretch: runs of up to 63, single bytes as themselves unless
// their top two bits would read as a count.
void PcxRuns(const uint8_t* data, size_t n, std::string* out) {
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (i + run < n && run < 63 && data[i + run] == data[i]) ++run;
        // 05 05 05 becomes C3 05 and a lone 12 stays 12, but a lone C5 becomes C1 C5, because by
        // itself it would read as a run of five.
        if (run == 1 && (data[i] & 0xC0) != 0xC0) {
            out->push_back(static_cast<char>(data[i]));
        } else {
            out->push_back(static_cast<char>(0xC0 | run));
            out->push_back(static_cast<char>(data[i]));
        }
        i += run;
    }
}

void PutBig16(std::string* s, uint32_t v) {
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
    s->push_back(static_cast<char>(v & 0xFF));
}

}  // namespace

std::string PcxFile(const PcxSpec& spec) {
    const int w = spec.width, h = spec.height;
    int bytesPerLine = (w * spec.bits + 7) / 8;
    // Lines are kept at an even length: 13 one-bit pixels take 2 bytes, and 5 four-bit pixels take
    // 3, rounded to 4. extraLineBytes comes on top of that, for each plane.
    bytesPerLine += bytesPerLine % 2 + spec.extraLineBytes;
    std::string header(128, '\0');
    header[0] = 0x0A;
    header[1] = static_cast<char>(spec.version);
    header[2] = spec.rle ? 1 : 0;
    header[3] = static_cast<char>(spec.bits);
    auto put16 = [&header](size_t at, uint32_t v) {
        header[at] = static_cast<char>(v & 0xFF);
        header[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    put16(4, spec.xmin);
    put16(6, spec.ymin);
    // The window's far edge is inclusive: 7 pixels from 10 end at 16.
    put16(8, spec.xmin + w - 1);
    put16(10, spec.ymin + h - 1);
    put16(12, 72);
    put16(14, 72);
    // Only a 16-colour palette fits in the header. One of 256 goes behind the pixels at the end,
    // and other sizes are not written.
    if (spec.palette.size() == 16 * 3)
        std::memcpy(&header[16], spec.palette.data(), spec.palette.size());
    header[65] = static_cast<char>(spec.planes);
    put16(66, static_cast<uint32_t>(bytesPerLine));
    put16(68, 1);
    std::vector<uint8_t> lines;
    for (int y = 0; y < h; ++y) {
        // One line holds its planes one after another, each bytesPerLine long. Bytes that no pixel
        // reaches stay zero and act as the padding.
        std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine) * spec.planes, 0);
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (spec.planes == 3) {
                for (int c = 0; c < 3; ++c) line[c * bytesPerLine + x] = spec.rgb[3 * i + c];
            } else if (spec.bits == 8) {
                line[x] = spec.indices[i];
            } else if (spec.bits == 4) {
                // The even pixel takes the high half of the byte and the odd one the low half.
                line[x / 2] =
                    static_cast<uint8_t>(line[x / 2] | spec.indices[i] << (x % 2 ? 0 : 4));
            } else {
                // Bit p of the index goes into plane p, with the leftmost pixel in the top bit:
                // pixel 9 is mask 0x40 of byte 1.
                for (int p = 0; p < spec.planes; ++p)
                    if ((spec.indices[i] >> p) & 1)
                        line[p * bytesPerLine + x / 8] =
                            static_cast<uint8_t>(line[p * bytesPerLine + x / 8] | 0x80 >> (x % 8));
            }
        }
        // Coding each line by itself ends the runs at the row's edge, though they may pass from
        // plane to plane. With runsAcrossRows the plain lines are gathered and coded together
        // after the loop.
        if (spec.rle && !spec.runsAcrossRows) {
            std::string coded;
            PcxRuns(line.data(), line.size(), &coded);
            lines.insert(lines.end(), coded.begin(), coded.end());
        } else {
            lines.insert(lines.end(), line.begin(), line.end());
        }
    }
    std::string file = header;
    if (spec.rle && spec.runsAcrossRows)
        PcxRuns(lines.data(), lines.size(), &file);
    else
        file.append(lines.begin(), lines.end());
    if (spec.palette.size() == 256 * 3) {
        // The byte 12 announces the palette, which makes the tail 769 bytes long.
        file.push_back(12);
        file.append(spec.palette.begin(), spec.palette.end());
    }
    return file;
}

std::vector<uint8_t> FiveBitsEach(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out(rgb);
    // Keeps the top five bits and repeats the top three of them below, so 0 stays 0 and 255 stays
    // 255: 200 becomes 200 | 6 = 206.
    for (uint8_t& v : out) v = static_cast<uint8_t>((v & 0xF8) | v >> 5);
    return out;
}

std::string TgaFile(const TgaSpec& spec) {
    const int w = spec.width, h = spec.height;
    const bool mapped = spec.type == 1 || spec.mapWithTrueColour;
    std::string file;
    // The length is a single byte, so an ID must not exceed 255 characters.
    file.push_back(static_cast<char>(spec.id.size()));
    file.push_back(mapped ? 1 : 0);
    // Adding 8 marks run-length coding: types 1, 2 and 3 become 9, 10 and 11.
    file.push_back(static_cast<char>(spec.type + (spec.rle ? 8 : 0)));
    Put16(&file, mapped ? static_cast<uint32_t>(spec.mapFirst) : 0);
    Put16(&file, mapped ? static_cast<uint32_t>(spec.palette.size() / 3) : 0);
    file.push_back(mapped ? static_cast<char>(spec.mapBits) : 0);
    Put16(&file, 0);
    Put16(&file, 0);
    Put16(&file, static_cast<uint32_t>(w));
    Put16(&file, static_cast<uint32_t>(h));
    file.push_back(static_cast<char>(spec.bits));
    // The descriptor's low bits give the alpha depth: 8 for 32-bit pixels, 1 for 16-bit true
    // colour, otherwise 0.
    const int alphaBits = spec.bits == 32 ? 8 : spec.bits == 16 && spec.type == 2 ? 1 : 0;
    file.push_back(
        static_cast<char>(alphaBits | (spec.topDown ? 0x20 : 0) | (spec.rightToLeft ? 0x10 : 0)));
    file += spec.id;
    // A colour, blue first, in the given bits.
    auto colour = [](const uint8_t* rgb, int bits) {
        std::string c;
        if (bits == 15 || bits == 16) {
            // Five bits each, red highest: 255, 128, 0 gives 0x7E00, or 0xFE00 with the top bit
            // that 16-bit colours set.
            const uint32_t v =
                (rgb[0] >> 3) << 10 | (rgb[1] >> 3) << 5 | rgb[2] >> 3 | (bits == 16 ? 0x8000 : 0);
            Put16(&c, v);
            return c;
        }
        c += {static_cast<char>(rgb[2]), static_cast<char>(rgb[1]), static_cast<char>(rgb[0])};
        if (bits == 32) c.push_back(static_cast<char>(0xFF));
        return c;
    };
    if (mapped) {
        for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
            file += colour(&spec.palette[i], spec.mapBits);
    }
    // Pixels in the file's order.
    std::vector<std::string> pixels;
    // Each pixel is kept as a string of its own, so the packing below can compare whole pixels
    // whatever their size.
    for (int r = 0; r < h; ++r) {
        const int y = spec.topDown ? r : h - 1 - r;
        for (int c = 0; c < w; ++c) {
            // c counts along the file and x along the picture: right to left, the first pixel
            // written is the last one of the row.
            const int x = spec.rightToLeft ? w - 1 - c : c;
            const size_t i = static_cast<size_t>(y) * w + x;
            std::string p;
            if (spec.type == 2) {
                p = colour(&spec.rgb[3 * i], spec.bits);
            } else if (spec.type == 3) {
                p.push_back(static_cast<char>(spec.grey[i]));
                if (spec.bits == 16) p.push_back(static_cast<char>(0xFF));
            } else if (spec.bits == 8) {
                p.push_back(static_cast<char>(spec.indices[i]));
            } else {
                Put16(&p, spec.indices[i]);
            }
            pixels.push_back(p);
        }
    }
    if (!spec.rle) {
        for (const std::string& p : pixels) file += p;
    } else {
        // Runs of equal pixels and raw packets, both free to cross rows.
        for (size_t i = 0; i < pixels.size();) {
            size_t run = 1;
            while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
            if (run > 1) {
                // The top bit marks a run and the rest holds its length minus one, so 10 pixels
                // give 0x89 and 128 is the limit.
                file.push_back(static_cast<char>(0x80 | (run - 1)));
                file += pixels[i];
                i += run;
                continue;
            }
            // A raw packet stops where two equal pixels begin, leaving them for a run: A B C C C
            // becomes 01 A B, then 82 C.
            size_t raw = 1;
            while (i + raw < pixels.size() && raw < 128 &&
                   !(i + raw + 1 < pixels.size() && pixels[i + raw] == pixels[i + raw + 1]))
                ++raw;
            file.push_back(static_cast<char>(raw - 1));
            for (size_t k = 0; k < raw; ++k) file += pixels[i + k];
            i += raw;
        }
    }
    if (spec.footer) {
        // The two zeros say that no extension or developer area exists. The 18-byte signature
        // needs its length spelled out to keep the closing zero.
        Put32(&file, 0);
        Put32(&file, 0);
        file += std::string("TRUEVISION-XFILE.\0", 18);
    }
    return file;
}

namespace {

// An entry is either a complete PNG file or a bitmap without the 14-byte file header, followed by
// its one-bit mask.
std::string IconImage(const IconEntry& e) {
    if (e.png) {
        Picture picture{e.width, e.height, e.rgb};
        return PngFile(RgbPng(picture));
    }
    std::string palette;
    for (size_t i = 0; i + 2 < e.palette.size(); i += 3)
        palette += {static_cast<char>(e.palette[i + 2]), static_cast<char>(e.palette[i + 1]),
                    static_cast<char>(e.palette[i]), '\0'};
    std::string d;
    Put32(&d, 40);
    Put32(&d, static_cast<uint32_t>(e.width));
    // The height is doubled because it counts the colour rows and the mask rows together.
    Put32(&d, static_cast<uint32_t>(2 * e.height));
    Put16(&d, 1);
    Put16(&d, static_cast<uint32_t>(e.bits));
    Put32(&d, 0);
    Put32(&d, 0);
    Put32(&d, 0);
    Put32(&d, 0);
    Put32(&d, static_cast<uint32_t>(e.coloursUsed >= 0 ? e.coloursUsed : e.palette.size() / 3));
    Put32(&d, 0);
    d += palette;
    for (int r = 0; r < e.height; ++r) {
        const int y = e.height - 1 - r;
        std::string row;
        for (int x = 0; x < e.width; ++x) {
            const size_t i = static_cast<size_t>(y) * e.width + x;
            if (e.bits >= 24) {
                row += {static_cast<char>(e.rgb[3 * i + 2]), static_cast<char>(e.rgb[3 * i + 1]),
                        static_cast<char>(e.rgb[3 * i])};
                if (e.bits == 32) row.push_back(static_cast<char>(0xFF));
                continue;
            }
            const int perByte = 8 / e.bits;
            // A new byte starts every perByte pixels, so row.back() below is always the byte that
            // x belongs to.
            if (x % perByte == 0) row.push_back(0);
            const int shift = 8 - e.bits * (x % perByte + 1);
            row.back() = static_cast<char>(row.back() | e.indices[i] << shift);
        }
        while (row.size() % 4 != 0) row.push_back('\0');
        d += row;
    }
    // One bit a pixel, rounded up to 4 bytes: width 5 takes 4 bytes a row, width 33 takes 8.
    const size_t maskStride = (static_cast<size_t>(e.width) + 31) / 32 * 4;
    // 0x55 sets every other bit, so half the pixels are marked as transparent while their colours
    // are kept.
    d += std::string(maskStride * e.height, e.maskSet ? '\x55' : '\0');
    return d;
}

}  // namespace

IconEntry PatternIcon(int width, int height, int bits) {
    IconEntry e;
    e.width = width;
    e.height = height;
    e.bits = bits;
    if (bits <= 8) {
        // At 8 bits only 200 colours are made, so the palette is shorter than the depth allows and
        // its length must be taken from the header.
        const int colours = bits == 8 ? 200 : 1 << bits;
        e.palette = PatternPalette(colours);
        e.indices = PatternIndices(width, height, colours);
    } else {
        e.rgb = PatternPicture(width, height).rgb;
    }
    return e;
}

std::string IcoFile(const std::vector<IconEntry>& entries, int type) {
    std::string file;
    Put16(&file, 0);
    Put16(&file, static_cast<uint32_t>(type));
    Put16(&file, static_cast<uint32_t>(entries.size()));
    std::string images;
    // Image data starts behind the 6-byte header and 16 bytes for each entry, so at 38 with two
    // entries.
    const size_t first = 6 + 16 * entries.size();
    for (const IconEntry& e : entries) {
        const std::string image = IconImage(e);
        // The byte cannot hold 256, which becomes 0. The same happens to the colour count of an
        // 8-bit entry.
        file.push_back(static_cast<char>(e.width & 0xFF));
        file.push_back(static_cast<char>(e.height & 0xFF));
        file.push_back(static_cast<char>(e.bits <= 8 && !e.png ? (1 << e.bits) & 0xFF : 0));
        file.push_back(0);
        Put16(&file, 1);  // planes, or a cursor's hot spot x
        Put16(&file, type == 2 ? 2 : static_cast<uint32_t>(e.png ? 24 : e.bits));  // or its y
        Put32(&file, static_cast<uint32_t>(image.size()));
        // Must be taken before this image is appended, while images.size() is still the image's
        // own start.
        Put32(&file, static_cast<uint32_t>(first + images.size()));
        images += image;
    }
    return file + images;
}

std::string AniFile(const std::vector<std::string>& icons, int headerFrames, uint32_t flags) {
    // The stated size leaves out the zero byte that pads odd data to an even length.
    auto chunk = [](const std::string& name, const std::string& data) {
        std::string c = name;
        Put32(&c, static_cast<uint32_t>(data.size()));
        c += data;
        if (data.size() % 2) c.push_back('\0');
        return c;
    };
    // Nine 32-bit values, which is the 36 that the first of them states.
    std::string header;
    Put32(&header, 36);
    // headerFrames of zero or more is written as given, so the header can disagree with the frames
    // that follow.
    Put32(&header, static_cast<uint32_t>(headerFrames >= 0 ? headerFrames : icons.size()));
    Put32(&header, static_cast<uint32_t>(icons.size()));  // steps
    for (int i = 0; i < 4; ++i) Put32(&header, 0);        // width, height, bits, planes
    Put32(&header, 10);                                   // jiffies a frame
    Put32(&header, flags);
    std::string frames = "fram";
    for (const std::string& icon : icons) frames += chunk("icon", icon);
    const std::string body = "ACON" + chunk("anih", header) + chunk("LIST", frames);
    std::string file = "RIFF";
    // The size counts everything after these first eight bytes, the word ACON included.
    Put32(&file, static_cast<uint32_t>(body.size()));
    return file + body;
}

std::string XpmChars(int index, int cpp) {
    static const char kChars[] = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const int n = static_cast<int>(sizeof kChars - 1);
    std::string s;
    // Writes the index in base 64 with the lowest digit first: with two characters, 1 gives "#."
    // and 65 gives "##". Names stay distinct while index is below 64 to the power cpp.
    for (int i = 0; i < cpp; ++i, index /= n) s.push_back(kChars[index % n]);
    return s;
}

std::string XpmFile(int width, int height, int cpp, const std::vector<std::string>& colours,
                    const std::vector<uint8_t>& indices) {
    std::string file =
        "/* XPM */\nstatic char *fixture[] = {\n/* width height colours chars */\n\"" +
        std::to_string(width) + " " + std::to_string(height) + " " +
        std::to_string(colours.size()) + " " + std::to_string(cpp) + "\",\n";
    // Colour i is defined under the same characters the rows use for index i, so each index must
    // be below colours.size().
    for (size_t i = 0; i < colours.size(); ++i)
        file += "\"" + XpmChars(static_cast<int>(i), cpp) + " " + colours[i] + "\",\n";
    file += "/* pixels */\n";
    for (int y = 0; y < height; ++y) {
        file += "\"";
        for (int x = 0; x < width; ++x)
            file += XpmChars(indices[static_cast<size_t>(y) * width + x], cpp);
        // The last row closes its string without a comma, as it ends the array.
        file += y + 1 < height ? "\",\n" : "\"\n";
    }
    return file + "};\n";
}

// header must end with a newline, because ENDHDR follows it directly. maxval here only chooses one
// or two bytes a sample and has to match the MAXVAL in the header text.
std::string PamFile(const std::string& header, int maxval, const std::vector<uint32_t>& samples) {
    std::string file = "P7\n" + header + "ENDHDR\n";
    for (uint32_t s : samples) {
        if (maxval > 255)
            PutBig16(&file, s);
        else
            file.push_back(static_cast<char>(s));
    }
    return file;
}
