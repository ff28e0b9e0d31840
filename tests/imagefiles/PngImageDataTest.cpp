// PNG image data decoded without libpng must give libpng's pixels, and whatever is the least
// amiss must be left to libpng, so that a damaged file is refused or repaired exactly as before.
// The files are made byte by byte: filtered rows of chosen filters, compressed by zlib, cut
// into chunks whose checksums are then damaged or not.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PngFile.h"
#include "PngImageData.h"
#include "support/PngChunks.h"

namespace {

// 67108864 pixels, well above the largest image made here (2500 x 2400 = 6000000), so the limit
// plays no part in these tests.
constexpr int64_t kMaxPixels = int64_t{1} << 26;

// Samples per pixel: grey 1, grey with alpha 2, RGB with alpha 4, and 3 for the remaining type
// used here, RGB.
int ChannelsOf(int colourType) {
    return colourType == 0 ? 1 : colourType == 4 ? 2 : colourType == 6 ? 4 : 3;
}

std::string Deflate(const std::string& raw, int level, int windowBits) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can reach
    // Z_STREAM_END; the string is cut to total_out afterwards.
    std::string out(deflateBound(&z, static_cast<uLong>(raw.size())), '\0');
    // zlib only reads its input, but next_in is not const, hence the cast.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct PlainPng {
    int width = 7;
    int height = 6;
    int colourType = 2;
    int firstFilter = 0;      // row y has filter (firstFilter + y) % 5
    int pieces = 1;           // image-data chunks the stream is cut into
    bool emptyChunk = false;  // a chunk of no data among them
    int level = 6;
    int windowBits = 15;
    uint32_t seed = 1;
    // Damage, applied in this order.
    std::function<void(std::string* filtered)> onRows;
    std::function<void(std::string* stream)> onStream;
    bool badChunkCrc = false;
    size_t cutFileTo = 0;  // 0: whole
    // Where the stream is cut into chunks instead of `pieces` equal ones: offsets from its
    // start, or from its end where negative.
    std::vector<long> cuts;

    // Makes the rows as they stand before compression: a filter byte, then random bytes. Filters
    // work modulo 256, so random bytes are valid under each of the five, and the true pixels are
    // known only by decoding. The default 7 x 6 RGB image gives 6 rows of 1 + 21 bytes, 132 in
    // all.
    std::string filtered() const {
        const size_t rowBytes = static_cast<size_t>(width) * ChannelsOf(colourType);
        std::mt19937 random(seed);
        std::string rows;
        for (int y = 0; y < height; ++y) {
            rows.push_back(static_cast<char>((firstFilter + y) % 5));
            for (size_t i = 0; i < rowBytes; ++i)
                rows.push_back(static_cast<char>(random() & 0xFF));
        }
        if (onRows) onRows(&rows);
        return rows;
    }

    std::string file() const {
        std::string stream = Deflate(filtered(), level, windowBits);
        if (onStream) onStream(&stream);
        std::string out = PngStart(width, height, colourType);
        PutChunk(&out, "tEXt", std::string("Comment\0made here", 17));
        std::vector<size_t> ends;
        for (long cut : cuts) ends.push_back(cut < 0 ? stream.size() + cut : cut);
        std::sort(ends.begin(), ends.end());
        const size_t piece = stream.size() / pieces + 1;
        if (cuts.empty()) {
            for (int i = 1; i < pieces; ++i) ends.push_back(std::min(stream.size(), i * piece));
        }
        ends.push_back(stream.size());
        size_t from = 0;
        for (size_t i = 0; i < ends.size(); ++i) {
            if (emptyChunk && i == 1) PutChunk(&out, "IDAT", "");
            PutChunk(&out, "IDAT", stream.substr(from, ends[i] - from));
            from = ends[i];
            if (badChunkCrc && i == ends.size() - 1) out.back() = static_cast<char>(out.back() ^ 1);
        }
        PutChunk(&out, "IEND", "");
        if (cutFileTo != 0) out.resize(cutFileTo);
        return out;
    }

    // Where libpng leaves off: the data of the first image-data chunk.
    size_t firstData() const { return 8 + (8 + 13 + 4) + (8 + 17 + 4) + 8; }
};

struct Decoded {
    std::string error;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Decodes by DecodePng or by libpng alone into a form that can be compared. After an error the
// size and pixels keep their empty defaults, so two refusals are equal when their messages are.
Decoded Decode(const std::string& file, bool throughLibpng) {
    RgbImage image;
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    Decoded d;
    d.error = throughLibpng ? DecodePngThroughLibpng(bytes, file.size(), kMaxPixels, &image)
                            : DecodePng(bytes, file.size(), kMaxPixels, &image);
    if (d.error.empty()) {
        d.width = image.width;
        d.height = image.height;
        d.rgb.assign(image.pixels.get(), image.pixels.get() + image.Bytes());
    }
    return d;
}

// What DecodePlainImageData makes of the file: true and the pixels, or false.
bool DecodePlain(const PlainPng& png, const std::string& file, std::vector<uint8_t>* rgb) {
    uint8_t* pixels = nullptr;
    if (!DecodePlainImageData(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                              png.firstData(), static_cast<uint32_t>(png.width),
                              static_cast<uint32_t>(png.height), png.colourType, 8, false, &pixels))
        return false;
    // The result is RGB whatever the colour type of the file, hence 3 bytes per pixel.
    rgb->assign(pixels, pixels + static_cast<size_t>(png.width) * png.height * 3);
    // On success the buffer belongs to the caller and is released with free, not delete.
    std::free(pixels);
    return true;
}

// Compares the error text as well as the pixels, so a damaged file must be refused in the same
// words or repaired to the same image.
void ExpectSameDecoding(const std::string& file, const std::string& name) {
    const Decoded ours = Decode(file, false), libpng = Decode(file, true);
    EXPECT_EQ(ours.error, libpng.error) << name;
    EXPECT_EQ(ours.width, libpng.width) << name;
    EXPECT_EQ(ours.height, libpng.height) << name;
    EXPECT_TRUE(ours.rgb == libpng.rgb) << name;
}

TEST(PngImageData, GivesLibpngsPixelsForEveryFilterColourTypeAndChunking) {
    int cases = 0;
    // 4 x 4 x 2 x 5 x 2 = 320 cases. The five values of firstFilter put each filter on the top
    // row, which has no row above it; width 1 leaves no pixel to the left, and 33 rows use each
    // filter at least six times.
    for (int colourType : {0, 2, 4, 6})
        for (int width : {1, 2, 7, 61})
            for (int height : {1, 33})
                for (int firstFilter = 0; firstFilter < 5; ++firstFilter)
                    for (int pieces : {1, 3}) {
                        PlainPng png;
                        png.colourType = colourType;
                        png.width = width;
                        png.height = height;
                        png.firstFilter = firstFilter;
                        png.pieces = pieces;
                        png.emptyChunk = pieces > 1;
                        png.seed = static_cast<uint32_t>(++cases);
                        const std::string name = "colour type " + std::to_string(colourType) +
                                                 ", " + std::to_string(width) + " x " +
                                                 std::to_string(height) + ", first filter " +
                                                 std::to_string(firstFilter) + ", " +
                                                 std::to_string(pieces) + " chunks";
                        const std::string file = png.file();
                        std::vector<uint8_t> plain;
                        // The direct decoder must take the file itself. DecodePng alone would not
                        // show a refusal, since a file left to libpng gives the right pixels as
                        // well.
                        ASSERT_TRUE(DecodePlain(png, file, &plain)) << name;
                        const Decoded libpng = Decode(file, true);
                        ASSERT_EQ(libpng.error, "") << name;
                        EXPECT_TRUE(plain == libpng.rgb) << name;
                        ExpectSameDecoding(file, name);
                    }
}

// Large enough for its buffer to be written in by a second thread while it is inflated.
TEST(PngImageData, GivesLibpngsPixelsForALargeImage) {
    for (int colourType : {0, 6}) {
        PlainPng png;
        png.colourType = colourType;
        png.width = 2500;
        // Grey grows from 6002400 filtered bytes to 18000000 of RGB, while RGB with alpha shrinks
        // from 17001700 to 12750000, so both directions are covered.
        png.height = colourType == 0 ? 2400 : 1700;
        png.pieces = 40;
        png.level = 1;
        const std::string file = png.file();
        std::vector<uint8_t> plain;
        ASSERT_TRUE(DecodePlain(png, file, &plain)) << colourType;
        const Decoded libpng = Decode(file, true);
        ASSERT_EQ(libpng.error, "");
        EXPECT_TRUE(plain == libpng.rgb) << colourType;
    }
}

TEST(PngImageData, LeavesAnythingAmissToLibpng) {
    auto flipLast = [](std::string* s) { s->back() = static_cast<char>(s->back() ^ 0x5A); };
    struct Case {
        std::string name;
        std::function<void(PlainPng*)> damage;
    };
    const std::vector<Case> cases = {
        {"a filter byte past the five",
         [](PlainPng* p) {
             p->onRows = [p](std::string* rows) {
                 (*rows)[3 * (static_cast<size_t>(p->width) * 3 + 1)] = 5;
             };
         }},
        {"an image-data chunk's checksum", [](PlainPng* p) { p->badChunkCrc = true; }},
        {"the stream's own checksum", [flipLast](PlainPng* p) { p->onStream = flipLast; }},
        {"a row short",
         [](PlainPng* p) {
             p->onRows = [](std::string* rows) { rows->resize(rows->size() - 1); };
         }},
        {"a row too many",
         [](PlainPng* p) {
             p->onRows = [p](std::string* rows) {
                 rows->append(static_cast<size_t>(p->width) * 3 + 1, '\0');
             };
         }},
        {"bytes after the stream",
         [](PlainPng* p) { p->onStream = [](std::string* stream) { *stream += "tail"; }; }},
        {"a distance beyond the window its header gives",
         [](PlainPng* p) {
             p->height = 20;
             // Rows that repeat every eight rows, 560 bytes back, under a header that
             // promises a 512-byte window: refused by libpng, which inflates row by row,
             // though zlib lets it through when asked for the whole image at once.
             p->onRows = [](std::string* rows) {
                 const size_t row = 23 * 3 + 1;
                 for (size_t at = 8 * row; at < rows->size(); ++at)
                     if (at % row != 0) (*rows)[at] = (*rows)[at - 8 * row];
             };
             p->onStream = [](std::string* stream) {
                 (*stream)[0] = static_cast<char>(((*stream)[0] & 0x0F) | 0x10);
                 const int header = static_cast<uint8_t>((*stream)[0]) << 8 |
                                    (static_cast<uint8_t>((*stream)[1]) & 0xE0);
                 (*stream)[1] = static_cast<char>((header & 0xFF) + (31 - header % 31) % 31);
             };
         }},
        {"a preset dictionary named in the stream's header",
         [](PlainPng* p) {
             p->onStream = [](std::string* stream) {
                 const int header = static_cast<uint8_t>((*stream)[0]) << 8 |
                                    ((static_cast<uint8_t>((*stream)[1]) & 0xE0) | 0x20);
                 (*stream)[1] = static_cast<char>((header & 0xFF) + (31 - header % 31) % 31);
             };
         }},
        {"a stream header whose check fails",
         [](PlainPng* p) {
             p->onStream = [](std::string* stream) {
                 (*stream)[1] = static_cast<char>((*stream)[1] ^ 0x01);
             };
         }},
        {"the file cut in its image data",
         [](PlainPng* p) {
             p->pieces = 3;
             p->cutFileTo = p->file().size() / 2;
         }},
    };
    for (const Case& c : cases) {
        PlainPng png;
        png.width = 23;
        png.height = 9;
        png.pieces = 2;
        c.damage(&png);
        const std::string file = png.file();
        std::vector<uint8_t> plain;
        EXPECT_FALSE(DecodePlain(png, file, &plain)) << c.name;
        ExpectSameDecoding(file, c.name);
    }
}

// The checksum at the stream's end is read apart from the inflating and compared with the
// sum of the rows, which the thread that undoes the filters adds up on large images: it must
// be found wherever the chunks cut it, and a wrong one must leave the file to libpng. A
// header cut after its first byte is left to libpng as well, which reads it whole.
TEST(PngImageData, FindsTheStreamsChecksumWhereverTheChunksCutIt) {
    auto flipLast = [](std::string* s) { s->back() = static_cast<char>(s->back() ^ 0x5A); };
    const std::vector<std::vector<long>> cutsOf = {{-1}, {-2},         {-3},   {-4},
                                                   {-5}, {-3, -2, -1}, {2, -4}};
    for (const bool large : {false, true}) {
        for (const std::vector<long>& cuts : cutsOf) {
            for (const bool damaged : {false, true}) {
                PlainPng png;
                png.width = large ? 1500 : 23;
                png.height = large ? 1100 : 9;
                png.level = 1;
                png.cuts = cuts;
                if (damaged) png.onStream = flipLast;
                std::string name = large ? "large," : "small,";
                for (long cut : cuts) name += " " + std::to_string(cut);
                if (damaged) name += ", checksum damaged";
                const std::string file = png.file();
                std::vector<uint8_t> plain;
                ASSERT_EQ(DecodePlain(png, file, &plain), !damaged) << name;
                if (!damaged) {
                    EXPECT_TRUE(plain == Decode(file, true).rgb) << name;
                }
                ExpectSameDecoding(file, name);
            }
        }
    }
    PlainPng png;
    png.cuts = {1};
    const std::string file = png.file();
    std::vector<uint8_t> plain;
    EXPECT_FALSE(DecodePlain(png, file, &plain));
    EXPECT_EQ(Decode(file, true).error, "");
    ExpectSameDecoding(file, "header cut after its first byte");
}

TEST(PngImageData, TakesOnlyPlainKinds) {
    PlainPng png;
    const std::string file = png.file();
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    struct Kind {
        const char* name;
        int colourType, bitDepth;
        bool interlaced;
    };
    // The file stays a plain 7 x 6 RGB image. Only the arguments name another kind, so the refusal
    // has to come from them.
    for (const Kind& k : {Kind{"palette", 3, 8, false}, Kind{"16-bit", 2, 16, false},
                          Kind{"4-bit grey", 0, 4, false}, Kind{"interlaced", 2, 8, true}}) {
        uint8_t* pixels = nullptr;
        EXPECT_FALSE(DecodePlainImageData(bytes, file.size(), png.firstData(), 7, 6, k.colourType,
                                          k.bitDepth, k.interlaced, &pixels))
            << k.name;
        EXPECT_EQ(pixels, nullptr) << k.name;
    }
}

}  // namespace
