#include "PngFile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "PngImageData.h"
#include "PngStreamEncoder.h"

namespace {

// libpng reports errors by a long jump to the setjmp of the routine that called it; every
// routine below that calls it keeps no C++ object with a destructor alive across that jump.
struct PngJob {
    std::jmp_buf jump;
    char message[200];
    // Reading: the file in memory.
    const uint8_t* bytes;
    size_t size;
    size_t at;
    // Writing: where the file goes.
    std::string* encoded;
};

void SetMessage(PngJob* job, const char* message) {
    std::snprintf(job->message, sizeof job->message, "%s", message);
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
    SetMessage(job, message);
    std::longjmp(job->jump, 1);
}

// libpng warns of what it then skips (a damaged ancillary chunk, say); libvips let those
// files through, and standard error stays quiet.
void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep into, size_t want) {
    PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (want > job->size - job->at) png_error(png, "the file ends before its image does");
    std::memcpy(into, job->bytes + job->at, want);
    job->at += want;
}

void WriteToString(png_structp png, png_bytep data, size_t length) {
    PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        job->encoded->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        appended = false;
    }
    // Outside the handler: the error jumps out of this frame.
    if (!appended) png_error(png, "not enough memory to encode the image");
}

void FlushNothing(png_structp) {}

enum class Decoded { Done, Failed, TooLarge };

// To 8-bit RGB as libvips converted PNG files for us.
void AskForRgb8(png_structp png, png_infop info) {
    const int colourType = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);  // the high byte
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    png_set_strip_alpha(png);
}

// The image's pixels into *pixels (malloc'd, w x h x 3), or a message in job->message.
// With `plain`, image data of the plain kind is decoded without libpng.
Decoded DecodeRows(PngJob* job, int64_t maxPixels, bool plain, png_uint_32* width,
                   png_uint_32* height, uint8_t** pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, OnPngError, OnPngWarning);
    if (png == nullptr) {
        SetMessage(job, "not enough memory to decode it");
        return Decoded::Failed;
    }
    png_infop info = png_create_info_struct(png);
    uint8_t* volatile buffer = nullptr;
    png_bytep* volatile rows = nullptr;
    if (info == nullptr || setjmp(job->jump)) {
        if (info == nullptr) SetMessage(job, "not enough memory to decode it");
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        std::free(buffer);
        std::free(rows);
        return Decoded::Failed;
    }
    png_set_read_fn(png, job, ReadFromMemory);
    // Only the pixels are wanted: metadata chunks (text, profiles, times) are skipped
    // unread, where libpng would otherwise allocate and clear whatever length a damaged
    // header claims for them, up to 2 GB, before finding the file far shorter.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    if (*width == 0 || *height == 0 || static_cast<int64_t>(*width) > maxPixels / *height) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Decoded::TooLarge;
    }
    // libpng stops reading at the header of the first image-data chunk.
    if (plain &&
        DecodePlainImageData(job->bytes, job->size, job->at, *width, *height,
                             png_get_color_type(png, info), png_get_bit_depth(png, info),
                             png_get_interlace_type(png, info) != PNG_INTERLACE_NONE, pixels)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Decoded::Done;
    }
    AskForRgb8(png, info);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8)
        png_error(png, "this kind of PNG image is not read");
    const size_t stride = static_cast<size_t>(*width) * 3;
    buffer = static_cast<uint8_t*>(std::malloc(stride * *height));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * *height));
    if (buffer == nullptr || rows == nullptr) png_error(png, "not enough memory to decode it");
    for (png_uint_32 y = 0; y < *height; ++y) rows[y] = buffer + y * stride;
    png_read_image(png, rows);
    // What follows the image (the end chunk, anything after it) is not read: libvips did
    // not require it either.
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    *pixels = buffer;
    return Decoded::Done;
}

bool EncodeRows(PngJob* job, const uint8_t* rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, OnPngError, OnPngWarning);
    if (png == nullptr) {
        SetMessage(job, "not enough memory to encode the image");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(job->jump)) {
        if (info == nullptr) SetMessage(job, "not enough memory to encode the image");
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, job, WriteToString, FlushNothing);
    png_set_compression_level(png, kPngCompression);
    // Unfiltered rows, as libvips wrote them: segmented images are flat areas, which the
    // filters barely shrink and would slow down.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string DecodeWith(bool plain, const uint8_t* bytes, size_t size, int64_t maxPixels,
                       RgbImage* image) {
    PngJob job{};
    job.bytes = bytes;
    job.size = size;
    png_uint_32 width = 0, height = 0;
    uint8_t* pixels = nullptr;
    switch (DecodeRows(&job, maxPixels, plain, &width, &height, &pixels)) {
        case Decoded::Failed: return job.message;
        case Decoded::TooLarge:
            return "is " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels, more than can be read";
        case Decoded::Done: break;
    }
    image->pixels.reset(pixels);
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    return {};
}

}  // namespace

std::string DecodePng(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image) {
    return DecodeWith(true, bytes, size, maxPixels, image);
}

std::string DecodePngThroughLibpng(const uint8_t* bytes, size_t size, int64_t maxPixels,
                                   RgbImage* image) {
    return DecodeWith(false, bytes, size, maxPixels, image);
}

std::string EncodePng(const uint8_t* rgb, int width, int height, std::string* encoded) {
    if (EncodePngStream(rgb, width, height, encoded)) return {};
    return EncodePngThroughLibpng(rgb, width, height, encoded);
}

std::string EncodePngThroughLibpng(const uint8_t* rgb, int width, int height,
                                   std::string* encoded) {
    PngJob job{};
    job.encoded = encoded;
    encoded->clear();
    if (!EncodeRows(&job, rgb, width, height)) return job.message;
    return {};
}
