// Damaged files must be refused on every run, never sometimes: a decode that reports success
// for rows it never wrote hands the engine whatever its buffer held, an earlier image's even.
// The refusal used to depend on how libvips' threads met, so each file is decoded many times
// (CTest runs this with many libvips threads, which made the fault show most).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FixtureFiles.h"
#include "ImageFiles.h"

namespace {

constexpr int kRuns = 200;

struct Damaged {
    std::string name;
    std::string bytes;
};

std::string Cut(const std::string& bytes, double kept) {
    return bytes.substr(0, static_cast<size_t>(static_cast<double>(bytes.size()) * kept));
}

std::string DecodeError(const std::string& bytes, RgbImage* image) {
    return DecodeImageBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                            int64_t{1} << 26, image);
}

std::vector<Damaged> DamagedFiles() {
    const Picture picture = PatternPicture(480, 320);
    std::vector<Damaged> files;
    const std::string jpeg = VipsFile(picture, ".jpg[Q=90]");
    // Cut early, in the middle and within the last strips, where the last worker used to
    // finish after the pool had been told to stop.
    for (double kept : {0.3, 0.6, 0.99, 0.995, 0.999})
        files.push_back({"JPEG cut at " + std::to_string(kept), Cut(jpeg, kept)});
    const std::string cmyk = CmykJpeg(picture);
    for (double kept : {0.5, 0.995}) files.push_back({"CMYK JPEG cut", Cut(cmyk, kept)});

    const StripTiff tiff = StripTiffFile(picture, 16);
    for (double kept : {0.5, 0.99})
        files.push_back({"strip TIFF cut in its strips", Cut(tiff.bytes, kept)});
    std::string fewerStrips = tiff.bytes;
    for (size_t at : tiff.stripCountOffsets) fewerStrips[at] = 10;  // 20 strips, count says 10
    files.push_back({"TIFF with its strip count edited", fewerStrips});

    // A flipped bit in lossless WebP data often still decodes (to other pixels); keep the
    // flips that the decoder refuses, at spread-out places in the image data.
    const std::string webp = VipsFile(picture, ".webp[lossless]");
    int kept = 0;
    for (size_t at = 64; at < webp.size() && kept < 3; at += webp.size() / 23) {
        std::string flipped = webp;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
        RgbImage image;
        if (DecodeError(flipped, &image).empty()) continue;
        files.push_back({"lossless WebP with a flipped bit at " + std::to_string(at), flipped});
        ++kept;
    }
    return files;
}

TEST(DamagedFiles, AreRefusedTheSameWayOnEveryRunAfterAGoodImage) {
    // A solid colour decoded first leaves its pixels in freed memory a later decode may get.
    const std::string red =
        VipsFile(Picture{480, 320, std::vector<uint8_t>(480 * 320 * 3, 0)}, ".png");
    ASSERT_FALSE(red.empty());
    const std::vector<Damaged> files = DamagedFiles();
    ASSERT_GE(files.size(), 11u);
    for (const Damaged& file : files) {
        SCOPED_TRACE(file.name);
        ASSERT_FALSE(file.bytes.empty());
        RgbImage image;
        const std::string first = DecodeError(file.bytes, &image);
        ASSERT_FALSE(first.empty()) << "accepted on the first run";
        int refused = 0;
        for (int run = 0; run < kRuns; ++run) {
            RgbImage good;
            ASSERT_EQ(DecodeError(red, &good), "");
            RgbImage damaged;
            const std::string error = DecodeError(file.bytes, &damaged);
            if (error == first && damaged.pixels == nullptr) ++refused;
        }
        EXPECT_EQ(refused, kRuns) << "first refusal: " << first;
    }
}

}  // namespace
