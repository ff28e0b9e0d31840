// Test-side readers for the label map formats.
#include "LabelFileReader.h"

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace {

// Reads through a FILE that the caller opened and still has to close. A file of another kind is
// refused before any row is read, but its size and depth have by then been stored.
bool ReadPngRows(FILE* in, LabelFile* file, std::string* error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_bytep volatile row = nullptr;  // plain heap memory: libpng errors longjmp past it
    // The null tests come first because png_jmpbuf needs a valid struct. A later libpng error
    // jumps back here with a nonzero value and enters this block. Being volatile, row still holds
    // its latest value then, so the buffer is freed whether or not it was allocated.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        std::free(row);
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "libpng failed";
        return false;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    file->width = static_cast<int>(png_get_image_width(png, info));
    file->height = static_cast<int>(png_get_image_height(png, info));
    file->bitsPerSample = png_get_bit_depth(png, info);
    if (colorType != PNG_COLOR_TYPE_GRAY || file->bitsPerSample != 16) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "not a 16-bit grey PNG";
        return false;
    }
    file->labels.resize(static_cast<size_t>(file->width) * file->height);
    row = static_cast<png_bytep>(std::malloc(static_cast<size_t>(file->width) * 2));
    // Jumps to the cleanup block above, so running out of memory ends like any other libpng error.
    if (row == nullptr) png_error(png, "out of memory");
    for (int y = 0; y < file->height; ++y) {
        png_read_row(png, row, nullptr);
        // PNG stores 16-bit samples high byte first: bytes 01 02 make label 258 on any machine.
        for (int x = 0; x < file->width; ++x)
            file->labels[static_cast<size_t>(y) * file->width + x] =
                (uint32_t{row[2 * x]} << 8) | row[2 * x + 1];
    }
    png_read_end(png, nullptr);
    std::free(row);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

bool ReadLabelPng(const std::string& path, LabelFile* file, std::string* error) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        *error = "cannot open " + path;
        return false;
    }
    const bool ok = ReadPngRows(in, file, error);
    std::fclose(in);
    return ok;
}

bool ReadLabelTiff(const std::string& path, LabelFile* file, std::string* error) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        *error = "cannot open " + path;
        return false;
    }
    uint32_t width = 0, height = 0;
    // TIFFGetField leaves a variable alone when the tag is absent. A missing sample format
    // therefore counts as unsigned, which is the TIFF default.
    uint16_t bits = 0, samples = 0, format = SAMPLEFORMAT_UINT;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    // The scanline size must be exactly four bytes a pixel, because each row is read straight into
    // the label vector and a longer one would run past its place.
    bool ok = bits == 32 && samples == 1 && format == SAMPLEFORMAT_UINT &&
              TIFFScanlineSize(tiff) == static_cast<tmsize_t>(width) * 4;
    if (!ok) *error = "not a one-channel 32-bit unsigned TIFF";
    file->width = static_cast<int>(width);
    file->height = static_cast<int>(height);
    file->bitsPerSample = bits;
    file->labels.assign(ok ? static_cast<size_t>(width) * height : 0, 0);
    // Stops at the first row that fails; that row's number goes in the error, and the rows after
    // it stay zero.
    for (uint32_t y = 0; ok && y < height; ++y) {
        ok =
            TIFFReadScanline(tiff, file->labels.data() + static_cast<size_t>(y) * width, y, 0) == 1;
        if (!ok) *error = "cannot read row " + std::to_string(y);
    }
    TIFFClose(tiff);
    return ok;
}
