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

void Put16(std::string* s, uint32_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string* s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// RLE8/RLE4 of one row: runs of equal indices, at most 255 pixels each.
void RleRow(const uint8_t* row, int width, bool four, std::string* out) {
    for (int x = 0; x < width;) {
        int run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
        out->push_back(static_cast<char>(run));
        out->push_back(static_cast<char>(four ? (row[x] << 4) | row[x] : row[x]));
        x += run;
    }
    out->push_back(0);
    out->push_back(0);  // end of line
}

}  // namespace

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

std::vector<uint8_t> PatternIndices(int width, int height, int colours) {
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint8_t>((i * 7 + i / width) % colours);
    return indices;
}

std::vector<uint8_t> PatternPalette(int colours) {
    std::vector<uint8_t> palette(static_cast<size_t>(colours) * 3);
    for (int i = 0; i < colours; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i * 97 + 13);
        palette[3 * i + 1] = static_cast<uint8_t>(255 - i * 41);
        palette[3 * i + 2] = static_cast<uint8_t>(i * 7 + 60);
    }
    return palette;
}

Picture ThroughPalette(int width, int height, const std::vector<uint8_t>& indices,
                       const std::vector<uint8_t>& palette) {
    Picture p{width, height, {}};
    for (uint8_t index : indices)
        p.rgb.insert(p.rgb.end(), palette.begin() + 3 * index, palette.begin() + 3 * index + 3);
    return p;
}

std::string BmpFile(const BmpSpec& spec) {
    const int w = spec.width, h = spec.height;
    std::string pixels;
    const bool four = spec.bits == 4;
    for (int r = 0; r < h; ++r) {
        const int y = spec.topDown ? r : h - 1 - r;
        if (spec.rle) {
            RleRow(&spec.indices[static_cast<size_t>(y) * w], w, four, &pixels);
            continue;
        }
        std::string row;
        if (spec.bits == 24) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* px = &spec.rgb[(static_cast<size_t>(y) * w + x) * 3];
                row += {static_cast<char>(px[2]), static_cast<char>(px[1]), static_cast<char>(px[0])};
            }
        } else {
            const int perByte = 8 / spec.bits;
            row.assign((w + perByte - 1) / perByte, '\0');
            for (int x = 0; x < w; ++x) {
                const int shift = 8 - spec.bits * (x % perByte + 1);
                row[x / perByte] = static_cast<char>(
                    row[x / perByte] | (spec.indices[static_cast<size_t>(y) * w + x] << shift));
            }
        }
        while (row.size() % 4 != 0) row.push_back('\0');
        pixels += row;
    }
    if (spec.rle) pixels += std::string("\0\1", 2);  // end of image
    std::string palette;
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        palette += {static_cast<char>(spec.palette[i + 2]), static_cast<char>(spec.palette[i + 1]),
                    static_cast<char>(spec.palette[i]), '\0'};
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
    std::string file = "BM";
    Put32(&file, offset + static_cast<uint32_t>(pixels.size()));
    Put32(&file, 0);
    Put32(&file, offset);
    Put32(&file, 40);
    Put32(&file, static_cast<uint32_t>(w));
    Put32(&file, static_cast<uint32_t>(spec.topDown ? -h : h));
    Put16(&file, 1);
    Put16(&file, static_cast<uint32_t>(spec.bits));
    Put32(&file, spec.rle ? (four ? 2 : 1) : 0);
    Put32(&file, static_cast<uint32_t>(pixels.size()));
    Put32(&file, 2835);
    Put32(&file, 2835);
    Put32(&file, static_cast<uint32_t>(spec.coloursUsed >= 0 ? spec.coloursUsed
                                                             : spec.palette.size() / 3));
    Put32(&file, 0);
    return file + palette + pixels;
}

std::string PnmFile(int kind, int width, int height, int maxval,
                    const std::vector<uint32_t>& samples) {
    std::string file = "P" + std::to_string(kind) + "\n# made by a test\n" +
                       std::to_string(width) + " " + std::to_string(height) + "\n" +
                       std::to_string(maxval) + "\n";
    for (size_t i = 0; i < samples.size(); ++i) {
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
    int depth = 1;  // palette of 2^depth entries
    while ((3 << depth) < static_cast<int>(palette.size())) ++depth;
    std::string file = "GIF89a";
    Put16(&file, static_cast<uint32_t>(width));
    Put16(&file, static_cast<uint32_t>(height));
    file.push_back(static_cast<char>(0x80 | ((depth - 1) << 4) | (depth - 1)));
    file.push_back(0);
    file.push_back(0);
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
    const uint32_t clear = 1u << codeSize;
    const int bits = codeSize + 1;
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
        buffer |= code << filled;
        filled += bits;
        while (filled >= 8) {
            stream.push_back(static_cast<char>(buffer & 0xFF));
            buffer >>= 8;
            filled -= 8;
        }
    }
    if (filled > 0) stream.push_back(static_cast<char>(buffer & 0xFF));
    file.push_back(static_cast<char>(minCodeSize < 0 ? codeSize : minCodeSize));
    for (size_t at = 0; at < stream.size(); at += 255) {
        const size_t n = std::min<size_t>(255, stream.size() - at);
        file.push_back(static_cast<char>(n));
        file += stream.substr(at, n);
    }
    file.push_back(0);
    file.push_back(0x3B);
    return file;
}

size_t GifCodeSizeOffset(const std::string& gif) {
    const int depth = (static_cast<uint8_t>(gif[10]) & 7) + 1;
    return 13 + (size_t{3} << depth) + 10;
}

PngSpec RgbPng(const Picture& picture) {
    PngSpec spec;
    spec.width = picture.width;
    spec.height = picture.height;
    spec.samples.assign(picture.rgb.begin(), picture.rgb.end());
    return spec;
}

std::string PngFile(const PngSpec& spec) {
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int channels = kChannels[spec.colourType];
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        colours.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    if (spec.colourType == 3) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(png, info);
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
    std::vector<png_bytep> pointers(spec.height);
    const size_t rowBytes = rowSamples * (spec.bitDepth == 16 ? 2 : 1);
    for (int y = 0; y < spec.height; ++y) pointers[y] = rows.data() + rowBytes * y;
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string VipsFile(const Picture& picture, const std::string& suffix) {
    // The library under test starts libvips only when a file needs it; the fixtures need it
    // now. Both share the one loaded copy of it.
    static const bool started = InitImageFiles().empty() && VIPS_INIT("orlimo-tests") == 0;
    if (!started) return {};
    VipsImage* image = vips_image_new_from_memory(picture.rgb.data(), picture.rgb.size(),
                                                  picture.width, picture.height, 3,
                                                  VIPS_FORMAT_UCHAR);
    if (image == nullptr) return {};
    image->Type = VIPS_INTERPRETATION_sRGB;
    void* buffer = nullptr;
    size_t length = 0;
    std::string out;
    if (vips_image_write_to_buffer(image, suffix.c_str(), &buffer, &length, nullptr) == 0)
        out.assign(static_cast<char*>(buffer), length);
    g_free(buffer);
    g_object_unref(image);
    vips_error_clear();
    return out;
}

std::string CmykJpeg(const Picture& picture) {
    if (VipsFile(Picture{1, 1, {0, 0, 0}}, ".png").empty()) return {};  // starts libvips
    std::vector<uint8_t> cmyk(static_cast<size_t>(picture.width) * picture.height * 4);
    for (size_t i = 0; i * 4 < cmyk.size(); ++i) {
        const uint8_t* rgb = &picture.rgb[i * 3];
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

StripTiff StripTiffFile(const Picture& picture, int rowsPerStrip) {
    const uint32_t rowBytes = static_cast<uint32_t>(picture.width) * 3;
    const uint32_t strips = static_cast<uint32_t>((picture.height + rowsPerStrip - 1) / rowsPerStrip);
    constexpr uint32_t kEntries = 10;
    const uint32_t directory = 8;
    const uint32_t bitsAt = directory + 2 + kEntries * 12 + 4;
    const uint32_t offsetsAt = bitsAt + 6;
    const uint32_t countsAt = offsetsAt + 4 * strips;
    const uint32_t dataAt = countsAt + 4 * strips;
    StripTiff tiff;
    std::string& b = tiff.bytes;
    auto put16 = [&](uint32_t v) { b += static_cast<char>(v & 0xFF); b += static_cast<char>(v >> 8); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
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
        if (e[0] == 273 || e[0] == 279)
            tiff.stripCountOffsets[e[0] == 273 ? 0 : 1] = b.size();
        put32(e[2]);
        if (e[1] == 3 && e[2] == 1) {
            put16(e[3]);
            put16(0);
        } else {
            put32(e[3]);
        }
    }
    put32(0);
    for (int k = 0; k < 3; ++k) put16(8);
    for (uint32_t s = 0; s < strips; ++s) put32(dataAt + s * rowsPerStrip * rowBytes);
    for (uint32_t s = 0; s < strips; ++s) {
        const uint32_t rows = std::min<uint32_t>(rowsPerStrip, picture.height - s * rowsPerStrip);
        put32(rows * rowBytes);
    }
    tiff.firstStrip = b.size();
    b.append(reinterpret_cast<const char*>(picture.rgb.data()), picture.rgb.size());
    return tiff;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ScratchDir::ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orlimo-files-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}
