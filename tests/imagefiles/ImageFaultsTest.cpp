// The files that crashed or fooled the toolkit's decoders, rebuilt by hand: each is refused
// with one plain message, nothing reaches standard error, and valid neighbours still read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <zlib.h>

#include <cstring>
#include <utility>

#include "FixtureFiles.h"
#include "ImageFiles.h"

namespace {

// Captures what is written to file descriptor 2 while alive.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        if (file_ != nullptr) dup2(fileno(file_), 2);
    }
    std::string Finish() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::string text;
        if (file_ == nullptr) return "(no capture)";
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
        std::fclose(file_);
        return text;
    }

private:
    int saved_ = -1;
    FILE* file_ = nullptr;
};

struct Decoded {
    std::string error;
    RgbImage image;
    std::string stderrText;
};

Decoded Decode(const std::string& bytes) {
    Decoded d;
    StderrCapture capture;
    d.error = DecodeImageBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               int64_t{1} << 26, &d.image);
    d.stderrText = capture.Finish();
    return d;
}

std::vector<uint8_t> Rgb(const RgbImage& image) {
    if (!image.pixels) return {};
    return std::vector<uint8_t>(image.pixels.get(), image.pixels.get() + image.Bytes());
}

class ImageFaults : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(InitImageFiles(), ""); }
};

std::string SmallGif(int minCodeSize = -1) {
    return GifFile(32, 32, PatternPalette(16), PatternIndices(32, 32, 16), minCodeSize);
}

TEST_F(ImageFaults, ValidFixturesReadAsMade) {
    // The neighbours of the faulty files below: these must read, or the refusals prove nothing.
    const Decoded gif = Decode(SmallGif());
    ASSERT_EQ(gif.error, "");
    EXPECT_EQ(Rgb(gif.image), ThroughPalette(32, 32, PatternIndices(32, 32, 16), PatternPalette(16)).rgb);

    BmpSpec bmp;
    bmp.bits = 8;
    bmp.width = 7;
    bmp.palette = PatternPalette(5);
    bmp.indices = PatternIndices(7, 3, 5);
    for (const bool rle : {false, true}) {
        bmp.rle = rle;
        const Decoded d = Decode(BmpFile(bmp));
        ASSERT_EQ(d.error, "") << rle;
        EXPECT_EQ(Rgb(d.image), ThroughPalette(7, 3, bmp.indices, bmp.palette).rgb) << rle;
    }
}

TEST_F(ImageFaults, GifWithAnOutOfRangeCodeSizeIsRefused) {
    for (const int codeSize : {12, 13, 255}) {
        SCOPED_TRACE(codeSize);
        const Decoded d = Decode(SmallGif(codeSize));
        EXPECT_NE(d.error, "");
        EXPECT_EQ(d.error.rfind("not a readable GIF file: ", 0), 0u) << d.error;
        EXPECT_EQ(d.error.find('\n'), std::string::npos);
        EXPECT_EQ(d.stderrText, "");
    }
}

TEST_F(ImageFaults, GifWithFlippedLzwBytesNeverCrashes) {
    const std::string good = SmallGif();
    const size_t first = GifCodeSizeOffset(good) + 2;  // past the code size and a block length
    int refused = 0;
    for (size_t at = first; at + 3 < good.size(); at += 5) {
        std::string bad = good;
        bad[at] = static_cast<char>(~bad[at]);
        bad[at + 1] = static_cast<char>(bad[at + 1] ^ 0x5A);
        const Decoded d = Decode(bad);
        // Either a plain refusal or an image of the file's size: nothing in between.
        if (!d.error.empty()) {
            ++refused;
            EXPECT_EQ(d.error.find('\n'), std::string::npos);
        } else {
            EXPECT_EQ(d.image.width, 32);
            EXPECT_EQ(d.image.height, 32);
        }
        EXPECT_EQ(d.stderrText, "") << at;
    }
    EXPECT_GT(refused, 0);
}

TEST_F(ImageFaults, BmpFieldsThatNameMissingColoursAreRefused) {
    struct Case {
        const char* what;
        BmpSpec spec;
        const char* message;
    };
    BmpSpec base;
    base.bits = 8;
    base.width = 6;
    base.height = 4;
    base.palette = PatternPalette(4);
    base.indices = PatternIndices(6, 4, 4);

    BmpSpec usedPastPalette = base;  // an 8-bit file's colours-used field past 256
    usedPastPalette.coloursUsed = 300;
    BmpSpec usedPastFile = base;     // a field that claims more entries than are stored
    usedPastFile.coloursUsed = 200;
    BmpSpec indexPastPalette = base;  // a pixel naming entry 9 of a 4-entry palette
    indexPastPalette.indices[5] = 9;
    BmpSpec rle4Short;                // 4-bit RLE with a 3-entry palette, pixels up to 15
    rle4Short.bits = 4;
    rle4Short.rle = true;
    rle4Short.width = 8;
    rle4Short.height = 4;
    rle4Short.palette = PatternPalette(3);
    rle4Short.indices = PatternIndices(8, 4, 16);
    BmpSpec rle8Short = rle4Short;
    rle8Short.bits = 8;
    const Case cases[] = {
        {"colours used past 2^bits", usedPastPalette, "can only name 256"},
        {"colours used past the stored palette", usedPastFile, "palette is shorter"},
        {"index past the palette", indexPastPalette, "past its palette of 4"},
        {"RLE4 index past a short palette", rle4Short, "past its palette of 3"},
        {"RLE8 index past a short palette", rle8Short, "past its palette of 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = Decode(BmpFile(c.spec));
        EXPECT_EQ(d.error.rfind("not a readable BMP file: ", 0), 0u) << d.error;
        EXPECT_NE(d.error.find(c.message), std::string::npos) << d.error;
        EXPECT_FALSE(d.image.pixels);
    }
}

TEST_F(ImageFaults, BmpAndPnmOutsideTheirFormatsRangeAreRefused) {
    BmpSpec bmp;
    bmp.width = 4;
    bmp.height = 3;
    bmp.rgb = PatternPicture(4, 3).rgb;
    const std::string good = BmpFile(bmp);
    auto patched = [&](size_t at, uint32_t value, int bytes) {
        std::string b = good;
        for (int k = 0; k < bytes; ++k) b[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
        return b;
    };
    const std::vector<uint32_t> grey(4 * 3, 200);
    const std::string pnm = PnmFile(5, 4, 3, 255, grey);
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"BMP cut in its pixels", good.substr(0, good.size() - 5), "cut short"},
        {"BMP header size unknown", patched(14, 77, 4), "not a known kind"},
        {"BMP zero width", patched(18, 0, 4), "out of range"},
        {"BMP huge width", patched(18, 0x7FFFFFFF, 4), "out of range"},
        {"BMP 7 bits per pixel", patched(28, 7, 2), "is not read"},
        {"BMP two planes", patched(26, 2, 2), "plane count"},
        {"BMP pixel offset past the end", patched(10, 100000, 4), "offset"},
        {"PNM cut in its pixels", pnm.substr(0, pnm.size() - 1), "cut short"},
        {"PNM sample past maxval", PnmFile(2, 2, 1, 15, {3, 16}), "larger than its maximum"},
        {"PNM maxval zero", PnmFile(5, 1, 1, 0, {0}), "maximum value"},
        {"PNM maxval past 16 bits", PnmFile(5, 1, 1, 70000, {0}), "maximum value"},
        {"PNM size past the pixel count", "P5\n99999 99999\n255\n", "out of range"},
        {"PNM size without digits", "P6\n-3 4\n255\n", "no valid size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = Decode(c.bytes);
        EXPECT_NE(d.error.find(c.message), std::string::npos) << d.error;
        EXPECT_EQ(d.error.find('\n'), std::string::npos);
    }
}

TEST_F(ImageFaults, FormatsWithoutASafeReaderAreRefused) {
    const std::string xpm =
        "/* XPM */\nstatic char * x[] = {\n\"2 1 2 1\",\n\"a c #FF0000\",\n\"b c #00FF00\",\n\"ab\"};\n";
    const std::string pcx = std::string("\x0a\x05\x01\x08", 4) + std::string(124, '\0');
    const std::string ico = std::string("\0\0\1\0\1\0", 6) + std::string(40, '\0');
    const std::string tga = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\x18\0", 18) + "abcdef";
    for (const std::string& bytes : {xpm, pcx, ico, tga, std::string("just text"), std::string()}) {
        const Decoded d = Decode(bytes);
        EXPECT_EQ(d.error, "not an image file that can be read");
        EXPECT_EQ(d.stderrText, "");
    }
}

TEST_F(ImageFaults, CorruptJpegIsRefusedSilently) {
    const std::string good = VipsFile(PatternPicture(64, 48), ".jpg");
    ASSERT_FALSE(good.empty());
    ASSERT_EQ(Decode(good).error, "");
    // A stray restart marker inside the entropy-coded data: libjpeg warns and goes on.
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(0xFF);
    flipped[good.size() / 2 + 1] = static_cast<char>(0xD5);
    const std::string cut = good.substr(0, good.size() * 2 / 3);
    for (const std::string& bad : {flipped, cut}) {
        const Decoded d = Decode(bad);
        EXPECT_EQ(d.error.rfind("not a readable JPEG file: ", 0), 0u) << d.error;
        EXPECT_EQ(d.error.find('\n'), std::string::npos);
        EXPECT_EQ(d.stderrText, "");  // libjpeg's warnings stay inside
    }
}

TEST_F(ImageFaults, TruncatedPngAndTiffAreRefused) {
    const Picture picture = PatternPicture(40, 30);
    for (const char* suffix : {".png", ".tif", ".tif[tile,tile-width=16,tile-height=16]"}) {
        SCOPED_TRACE(suffix);
        const std::string good = VipsFile(picture, suffix);
        const Decoded whole = Decode(good);
        ASSERT_EQ(whole.error, "");
        EXPECT_EQ(Rgb(whole.image), picture.rgb);  // tiled TIFF included
        const Decoded cut = Decode(good.substr(0, good.size() - good.size() / 4));
        EXPECT_NE(cut.error, "");
        EXPECT_EQ(cut.stderrText, "");
    }
}

// A PNG file as its chunks, to be damaged one chunk at a time.
struct PngChunk {
    std::string type;
    std::string data;
    bool badCrc = false;
};

std::vector<PngChunk> SplitPng(const std::string& png) {
    std::vector<PngChunk> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        const auto* b = reinterpret_cast<const uint8_t*>(png.data() + at);
        const size_t length = size_t{b[0]} << 24 | size_t{b[1]} << 16 | size_t{b[2]} << 8 | b[3];
        chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

std::string JoinPng(const std::vector<PngChunk>& chunks) {
    std::string png = "\x89PNG\r\n\x1a\n";
    auto put32 = [&png](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>(v >> shift));
    };
    for (const PngChunk& c : chunks) {
        put32(static_cast<uint32_t>(c.data.size()));
        const std::string body = c.type + c.data;
        png += body;
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
        put32(c.badCrc ? crc ^ 1u : crc);
    }
    return png;
}

std::string Inflated(const std::string& data, size_t size) {
    std::string raw(size, '\0');
    uLongf length = size;
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &length,
                   reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK)
        return {};
    raw.resize(length);
    return raw;
}

std::string Deflated(const std::string& raw) {
    std::string data(compressBound(raw.size()), '\0');
    uLongf length = data.size();
    compress(reinterpret_cast<Bytef*>(data.data()), &length,
             reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    data.resize(length);
    return data;
}

TEST_F(ImageFaults, PngWithDamagedImageDataIsRefusedAndDamagedExtrasAreNot) {
    const Picture picture = PatternPicture(40, 30);
    const std::vector<PngChunk> good = SplitPng(PngFile(RgbPng(picture)));
    ASSERT_EQ(good.size(), 3u);  // IHDR, IDAT, IEND
    ASSERT_EQ(good[1].type, "IDAT");
    const std::string raw = Inflated(good[1].data, 30 * (1 + 40 * 3));
    ASSERT_EQ(raw.size(), 30u * (1 + 40 * 3));

    auto edited = [&good](auto edit) {
        std::vector<PngChunk> chunks = good;
        edit(chunks);
        return JoinPng(chunks);
    };
    std::string changedData = good[1].data;
    changedData[changedData.size() / 2] ^= 0x55;
    std::string badChecksum = good[1].data;
    badChecksum.back() ^= 1;  // the stream's own checksum of the pixels
    std::string badFilter = raw;
    badFilter[1 + 40 * 3] = 7;  // the second row's filter type
    const struct {
        const char* name;
        std::string file;
        bool reads;
    } cases[] = {
        {"as written", JoinPng(good), true},
        {"damaged text chunk",
         edited([](auto& c) { c.insert(c.begin() + 1, {"tEXt", std::string("Note\0hi", 7), true}); }),
         true},
        {"no end chunk", edited([](auto& c) { c.pop_back(); }), true},
        {"bytes after the end", JoinPng(good) + "trailing bytes", true},
        {"image data with a bad CRC", edited([](auto& c) { c[1].badCrc = true; }), false},
        {"image data changed", edited([&](auto& c) { c[1].data = changedData; }), false},
        {"image data checksum damaged", edited([&](auto& c) { c[1].data = badChecksum; }), false},
        {"image data short of a row",
         edited([&](auto& c) { c[1].data = Deflated(raw.substr(0, raw.size() - 121)); }), false},
        {"unknown filter type", edited([&](auto& c) { c[1].data = Deflated(badFilter); }), false},
        {"unknown critical chunk", edited([](auto& c) { c.insert(c.begin() + 1, {"QXYZ", "1"}); }),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.file);
        EXPECT_EQ(d.stderrText, "");
        if (c.reads) {
            ASSERT_EQ(d.error, "");
            EXPECT_EQ(Rgb(d.image), picture.rgb);
        } else {
            EXPECT_EQ(d.error.rfind("not a readable PNG file: ", 0), 0u) << d.error;
            EXPECT_FALSE(d.image.pixels);
        }
    }
}

long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(ImageFaults, PngChunkClaimingGigabytesTakesNoMemory) {
    // A text chunk whose header claims 1.7 GB in a file of a few hundred bytes: the file
    // is refused without that much memory ever being taken (and cleared).
    PngSpec spec;
    spec.samples.assign(5 * 4 * 3, 7);
    std::vector<PngChunk> chunks = SplitPng(PngFile(spec));
    ASSERT_EQ(chunks.size(), 3u);
    std::string file = JoinPng({chunks[0]});
    file += std::string("\x66\x72\x6f\x19", 4) + "tEXt" + "Comment";
    const long before = PeakResidentKb();
    const Decoded d = Decode(file);
    EXPECT_NE(d.error, "");
    EXPECT_LT(PeakResidentKb() - before, 256 * 1024) << "KB more at the peak";
}

TEST_F(ImageFaults, OnlyRegularFilesAreOpened) {
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "sock").c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {dir / "fifo", "is a pipe (FIFO), not an image file"},  // no writer: must not block
        {"/dev/zero", "is a device, not an image file"},
        {"/dev/urandom", "is a device, not an image file"},
        {dir / "sock", "is a socket, not an image file"},
        {dir.Path(), "is a folder, not an image"},
        {dir / "missing.png", "cannot open: No such file or directory"},
    };
    for (const auto& c : cases) {
        RgbImage image;
        EXPECT_EQ(ReadImageFile(c.path, &image), c.message) << c.path;
    }
    close(sock);
}

TEST_F(ImageFaults, HugeHeaderIsRefusedBeforeDecoding) {
    ScratchDir dir;
    // A real PNG header claiming 50000 x 50000 RGB; decoding it would need 7.5 GB.
    PngSpec spec;
    spec.width = 1;
    spec.height = 1;
    spec.samples = {1, 2, 3};
    std::string png = PngFile(spec);
    for (size_t at : {16, 20}) {
        png[at + 2] = static_cast<char>(0xC3);
        png[at + 3] = static_cast<char>(0x50);
    }
    ASSERT_TRUE(WriteFile(dir / "huge.png", png));
    ImageInput input;
    EXPECT_NE(input.Open(dir / "huge.png").find("50000 x 50000"), std::string::npos);
    RgbImage image;
    EXPECT_NE(ReadImageFile(dir / "huge.png", &image).find("50000 x 50000"), std::string::npos);
    EXPECT_FALSE(image.pixels);
}

TEST_F(ImageFaults, SavedFilesReadBackExactly) {
    ScratchDir dir;
    const Picture picture = PatternPicture(33, 9);
    for (const char* name : {"x.png", "x.PNG", "x.bmp", "x.tif", "x.tiff", "x.ppm"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(SaveRgbImage(dir / name, picture.rgb.data(), 33, 9), "");
        RgbImage back;
        ASSERT_EQ(ReadImageFile(dir / name, &back), "");
        EXPECT_EQ(Rgb(back), picture.rgb);
    }
    ASSERT_EQ(SaveRgbImage(dir / "x.jpg", picture.rgb.data(), 33, 9), "");
    RgbImage jpeg;
    ASSERT_EQ(ReadImageFile(dir / "x.jpg", &jpeg), "");
    EXPECT_EQ(jpeg.width, 33);

    EXPECT_NE(SaveRgbImage(dir / "x.nope", picture.rgb.data(), 33, 9).find("extension 'nope'"),
              std::string::npos);
    EXPECT_NE(SaveRgbImage(dir / "no/x.png", picture.rgb.data(), 33, 9)
                  .find("cannot write " + (dir / "no/x.png")),
              std::string::npos);
    for (const char* extension : {"png", "jpg", "jpeg", "tif", "tiff", "bmp", "ppm", "pnm"})
        EXPECT_EQ(CheckEncoder(extension, 100, 100), "") << extension;
    for (const char* extension : {"gif", "ico", "xpm", "nope", ""})
        EXPECT_NE(CheckEncoder(extension, 100, 100), "") << extension;
    // libjpeg refuses past 65500, although the format's fields hold 65535.
    for (const auto& [width, height] : {std::pair{65501, 10}, {10, 65501}, {70000, 10}})
        EXPECT_NE(CheckEncoder("jpg", width, height).find("65500 at most"), std::string::npos);
    EXPECT_EQ(CheckEncoder("jpeg", 65500, 65500), "");
    EXPECT_NE(CheckEncoder("bmp", 40000, 40000), "");  // past 4 GiB
    EXPECT_EQ(CheckEncoder("png", 40000, 40000), "");
}

}  // namespace
