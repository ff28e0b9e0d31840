// libvips behind a small interface: loaders chosen by us from the file's signature (never by
// libvips' own sniffing), pixels converted to RGB the way the toolkit gave them before
// (16-bit samples to their high byte, grey replicated, alpha dropped, no EXIF rotation).
#include "VipsCodec.h"

#include <vips/vips.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Unreferences a VipsImage (or any GObject) when the scope ends.
struct ObjectUnref {
    void operator()(void* object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
using ImageRef = std::unique_ptr<VipsImage, ObjectUnref>;

// Warnings would be extra lines on standard error; the loaders fail on them anyway.
void DropLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The first line of libvips' error buffer, which it then forgets.
std::string TakeVipsError() {
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const size_t end = text.find('\n');
    if (end != std::string::npos) text.erase(end);
    return text.empty() ? "libvips gave no reason" : text;
}

VipsImage* LoadHeader(CodecFormat format, const uint8_t* bytes, size_t size) {
    void* data = const_cast<uint8_t*>(bytes);  // libvips only reads the buffer
    VipsImage* out = nullptr;
    const VipsAccess access = VIPS_ACCESS_SEQUENTIAL;
    const VipsFailOn failOn = VIPS_FAIL_ON_WARNING;
    int status = -1;
    switch (format) {
        case CodecFormat::Png:
            status = vips_pngload_buffer(data, size, &out, "access", access, "fail_on", failOn,
                                         nullptr);
            break;
        case CodecFormat::Jpeg:
            status = vips_jpegload_buffer(data, size, &out, "access", access, "fail_on", failOn,
                                          "autorotate", FALSE, nullptr);
            break;
        case CodecFormat::Tiff:
            status = vips_tiffload_buffer(data, size, &out, "access", access, "fail_on", failOn,
                                          "autorotate", FALSE, nullptr);
            break;
        case CodecFormat::Gif:
            status = vips_gifload_buffer(data, size, &out, "access", access, "fail_on", failOn,
                                         nullptr);
            break;
        case CodecFormat::WebP:
            status = vips_webpload_buffer(data, size, &out, "access", access, "fail_on", failOn,
                                          nullptr);
            break;
    }
    if (status != 0) {
        if (out != nullptr) g_object_unref(out);
        return nullptr;
    }
    return out;
}

// Each step replaces *image by the operation's output, or leaves an error in libvips'
// buffer. The output is read through its address once the operation has run.
bool Step(ImageRef* image, int status, VipsImage** out) {
    if (status != 0) return false;
    image->reset(*out);
    return true;
}

// CMYK as the toolkit's TIFF reader converted it: each channel times the inverse of black.
bool CmykToRgb(ImageRef* image) {
    VipsImage* bands[4] = {};
    ImageRef held[4];
    for (int b = 0; b < 4; ++b) {
        if (vips_extract_band(image->get(), &bands[b], b, nullptr) != 0) return false;
        held[b].reset(bands[b]);
    }
    VipsImage* inverseBlack = nullptr;
    const double minusOne = -1.0, full = 255.0;
    if (vips_linear(bands[3], &inverseBlack, &minusOne, &full, 1, nullptr) != 0) return false;
    ImageRef k(inverseBlack);
    VipsImage* rgb[3] = {};
    ImageRef made[3];
    for (int c = 0; c < 3; ++c) {
        VipsImage* inverse = nullptr;
        VipsImage* product = nullptr;
        VipsImage* scaled = nullptr;
        if (vips_linear(bands[c], &inverse, &minusOne, &full, 1, nullptr) != 0) return false;
        ImageRef i(inverse);
        if (vips_multiply(k.get(), inverse, &product, nullptr) != 0) return false;
        ImageRef p(product);
        const double scale = 1.0 / 255.0, zero = 0.0;
        if (vips_linear(product, &scaled, &scale, &zero, 1, "uchar", TRUE, nullptr) != 0)
            return false;
        made[c].reset(scaled);
        rgb[c] = scaled;
    }
    VipsImage* joined = nullptr;
    return Step(image, vips_bandjoin(rgb, &joined, 3, nullptr), &joined);
}

// To three bands of 8 bits, as a lazy pipeline; nothing is decoded yet.
bool ToRgb8(ImageRef* image) {
    VipsImage* out = nullptr;
    const VipsBandFormat format = vips_image_get_format(image->get());
    if (format == VIPS_FORMAT_USHORT) {
        if (!Step(image, vips_rshift_const1(image->get(), &out, 8, nullptr), &out)) return false;
        if (!Step(image, vips_cast_uchar(image->get(), &out, nullptr), &out)) return false;
    } else if (format != VIPS_FORMAT_UCHAR) {
        vips_error("orlimo", "samples of this kind (%s) are not read",
                   vips_enum_nick(VIPS_TYPE_BAND_FORMAT, format));
        return false;
    }
    const int bands = vips_image_get_bands(image->get());
    const VipsInterpretation kind = vips_image_get_interpretation(image->get());
    if (kind == VIPS_INTERPRETATION_CMYK && bands >= 4) {
        if (bands > 4 &&
            !Step(image, vips_extract_band(image->get(), &out, 0, "n", 4, nullptr), &out))
            return false;
        return CmykToRgb(image);
    }
    if (bands <= 2) {
        if (bands == 2 &&
            !Step(image, vips_extract_band(image->get(), &out, 0, nullptr), &out))
            return false;
        VipsImage* grey[3] = {image->get(), image->get(), image->get()};
        return Step(image, vips_bandjoin(grey, &out, 3, nullptr), &out);
    }
    if (bands > 3)
        return Step(image, vips_extract_band(image->get(), &out, 0, "n", 3, nullptr), &out);
    return true;
}

}  // namespace

std::string InitVipsCodec() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        // Our loaders are built into libvips. Its plug-in modules (HEIF, JPEG XL, ImageMagick,
        // PDF, OpenSlide) are never wanted: pointing its home elsewhere keeps them unloaded,
        // which also saves their loading time on every run.
        setenv("VIPSHOME", "/nonexistent-orlimo-vips-home", 1);
        if (VIPS_INIT("orlimo") != 0) {
            failure = "the image library could not start: " + TakeVipsError();
            return;
        }
        vips_block_untrusted_set(TRUE);
        // Every file is read once; a cache would only keep its pixels alive.
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        const GLogLevelFlags all = static_cast<GLogLevelFlags>(
            G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char* domain : {"VIPS", "GLib", "GLib-GObject"})
            g_log_set_handler(domain, static_cast<GLogLevelFlags>(all & ~G_LOG_LEVEL_ERROR),
                              DropLogMessage, nullptr);
    });
    return failure;
}

std::string VipsDecode(CodecFormat format, const uint8_t* bytes, size_t size, int64_t maxPixels,
                       RgbImage* image) {
    const std::string started = InitVipsCodec();
    if (!started.empty()) return started;
    ImageRef loaded(LoadHeader(format, bytes, size));
    if (!loaded) return TakeVipsError();
    const int64_t width = vips_image_get_width(loaded.get());
    const int64_t height = vips_image_get_height(loaded.get());
    if (width <= 0 || height <= 0 || width > maxPixels / height)
        return "is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, more than can be read";
    if (!ToRgb8(&loaded)) return TakeVipsError();
    RgbImage decoded;
    if (!AllocateRgb(&decoded, static_cast<int>(width), static_cast<int>(height)))
        return "not enough memory to decode " + std::to_string(width) + " x " +
               std::to_string(height) + " pixels";
    ImageRef target(vips_image_new_from_memory(decoded.pixels.get(), decoded.Bytes(),
                                               decoded.width, decoded.height, 3,
                                               VIPS_FORMAT_UCHAR));
    if (!target || vips_image_write(loaded.get(), target.get()) != 0) return TakeVipsError();
    *image = std::move(decoded);
    return {};
}

std::string VipsEncode(CodecFormat format, const uint8_t* rgb, int width, int height,
                       std::string* encoded) {
    const std::string started = InitVipsCodec();
    if (!started.empty()) return started;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    ImageRef image(vips_image_new_from_memory(rgb, bytes, width, height, 3, VIPS_FORMAT_UCHAR));
    if (!image) return TakeVipsError();
    image->Type = VIPS_INTERPRETATION_sRGB;
    void* buffer = nullptr;
    size_t length = 0;
    int status = -1;
    switch (format) {
        case CodecFormat::Png:
            status = vips_pngsave_buffer(image.get(), &buffer, &length, "compression",
                                         kPngCompression, "strip", TRUE, nullptr);
            break;
        case CodecFormat::Jpeg:
            status = vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", 75, "strip", TRUE,
                                          nullptr);
            break;
        case CodecFormat::Tiff:
            // Classic TIFF offsets are 32-bit; the largest images need BigTIFF.
            status = vips_tiffsave_buffer(image.get(), &buffer, &length, "compression",
                                          VIPS_FOREIGN_TIFF_COMPRESSION_LZW, "bigtiff",
                                          bytes > (size_t{1} << 31), "strip", TRUE, nullptr);
            break;
        case CodecFormat::Gif:
        case CodecFormat::WebP:
            vips_error("orlimo", "this format is not written");
            break;
    }
    if (status != 0) return TakeVipsError();
    encoded->assign(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return {};
}
