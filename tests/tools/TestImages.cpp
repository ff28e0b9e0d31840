// Test pictures: fixed seeds only, raw generator output only (no library distributions).
#include "TestImages.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <random>
#include <vector>

#include "ImageFiles.h"

namespace {

// Saturates instead of wrapping. The region colours span 30 to 235 and the noise is at most 6, so
// those samples stay within 24 to 241; the clamp starts to matter once a colour nearer to 0 or 255
// is added.
unsigned char Clamp(int value) {
    return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

TestPicture MakeRegionsImage(int width, int height, uint32_t seed) {
    static const int kColours[6][3] = {{200, 40, 40},  {40, 160, 60}, {50, 60, 190},
                                       {220, 210, 80}, {30, 30, 30},  {235, 235, 235}};
    std::mt19937 random(seed);
    TestPicture image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Later tests override earlier ones: quadrant 0 to 3, then the disc, then the stripe.
            // At 120 by 80 the disc is centred on (40, 40) with radius 20 and the stripe covers
            // columns 91 to 93.
            int region = (x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2);
            const int dx = x - width / 3, dy = y - height / 2;
            if (dx * dx + dy * dy < (height / 4) * (height / 4)) region = 4;
            if (x > width * 3 / 4 && x < width * 3 / 4 + 4) region = 5;
            // One draw per pixel in row order, so a change to the loop order or an extra draw
            // alters the picture for a given seed. The remainder 0 to 12 becomes int before the
            // subtraction, which would otherwise wrap in unsigned arithmetic.
            const int noise = static_cast<int>(random() % 13) - 6;
            uint8_t* pixel = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
            pixel[0] = Clamp(kColours[region][0] + noise);
            pixel[1] = Clamp(kColours[region][1] + noise);
            // Blue takes the noise with the opposite sign, so the texture varies in hue and not
            // just in brightness.
            pixel[2] = Clamp(kColours[region][2] - noise);
        }
    }
    return image;
}

TestPicture GreyVersion(const TestPicture& picture) {
    TestPicture grey = picture;
    for (size_t i = 0; i + 2 < grey.rgb.size(); i += 3) {
        // Computed before any of the three samples is overwritten. (200, 40, 40) gives 59.8 +
        // 23.48 + 4.56 = 87.84, stored as 88.
        const double luma = 0.299 * grey.rgb[i] + 0.587 * grey.rgb[i + 1] + 0.114 * grey.rgb[i + 2];
        grey.rgb[i] = grey.rgb[i + 1] = grey.rgb[i + 2] =
            Clamp(static_cast<int>(std::lround(luma)));
    }
    return grey;
}

bool SavePicture(const TestPicture& picture, const std::string& path) {
    return SaveRgbImage(path, picture.rgb.data(), picture.width, picture.height).empty();
}

bool LoadPicture(const std::string& path, TestPicture* picture) {
    RgbImage image;
    // An empty string means success; on failure the caller's picture keeps its old contents.
    if (!ReadImageFile(path, &image).empty()) return false;
    picture->width = image.width;
    picture->height = image.height;
    picture->rgb.assign(image.pixels.get(), image.pixels.get() + image.Bytes());
    return true;
}

bool WriteGreyPng(const std::string& path, const TestPicture& image) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // Declared ahead of setjmp so that the jump back does not skip its destructor.
    std::vector<png_byte> row(static_cast<size_t>(image.width));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors in the calls below by jumping back here, so this branch must release
    // both the PNG structs and the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x)
            row[x] = image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the buffered tail, so a late write error still turns the result into false.
    return std::fclose(file) == 0;
}
