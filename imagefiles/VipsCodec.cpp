// libvips behind a small interface: loaders chosen by us from the file's signature (never by
// libvips' own sniffing), pixels converted to RGB the way the toolkit gave them before
// (16-bit samples to their high byte, grey replicated, alpha dropped, no EXIF rotation).
#include "VipsCodec.h"

#include "CodecReasons.h"

#include <dlfcn.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// libvips is opened on first use rather than linked: it pulls in about a hundred
// libraries, whose loading alone cost every run of the command-line tool some 60 ms,
// most of which never decode a file through it. These are the functions called.
// clang-format off
#define ORLIMO_VIPS_FUNCTIONS(F) \
    F(g_free) \
    F(g_log_set_handler) \
    F(g_object_unref) \
    F(vips_band_format_get_type) \
    F(vips_bandjoin) \
    F(vips_block_untrusted_set) \
    F(vips_cache_set_max) \
    F(vips_cache_set_max_mem) \
    F(vips_cast_uchar) \
    F(vips_enum_nick) \
    F(vips_error) \
    F(vips_error_buffer) \
    F(vips_error_clear) \
    F(vips_extract_band) \
    F(vips_gifload_buffer) \
    F(vips_image_get_bands) \
    F(vips_image_get_format) \
    F(vips_image_get_height) \
    F(vips_image_get_interpretation) \
    F(vips_image_get_width) \
    F(vips_image_new_from_memory) \
    F(vips_init) \
    F(vips_jpegload_buffer) \
    F(vips_jpegsave_buffer) \
    F(vips_linear) \
    F(vips_multiply) \
    F(vips_region_new) \
    F(vips_region_prepare) \
    F(vips_rshift_const1) \
    F(vips_tiffload_buffer) \
    F(vips_tiffsave_buffer) \
    F(vips_version) \
    F(vips_webpload_buffer)
// clang-format on

struct VipsLibrary {
#define ORLIMO_VIPS_POINTER(name) decltype(&::name) name = nullptr;
    ORLIMO_VIPS_FUNCTIONS(ORLIMO_VIPS_POINTER)
#undef ORLIMO_VIPS_POINTER
};

// Filled once, under StartVipsCodec's once-flag; read-only afterwards.
VipsLibrary lib;

// Opens the library and finds every function; an error message, empty on success.
std::string OpenVipsLibrary() {
    void* handle = dlopen(ORLIMO_VIPS_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        return reason != nullptr ? reason : "cannot open " ORLIMO_VIPS_SONAME;
    }
#define ORLIMO_VIPS_FIND(name)                                             \
    lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, #name)); \
    if (lib.name == nullptr) return std::string(ORLIMO_VIPS_SONAME " lacks ") + #name;
    ORLIMO_VIPS_FUNCTIONS(ORLIMO_VIPS_FIND)
#undef ORLIMO_VIPS_FIND
    // Built against these headers: the library must keep their binary interface.
    if (lib.vips_version(3) - lib.vips_version(5) != VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE)
        return std::string(ORLIMO_VIPS_SONAME " has another binary interface");
    return {};
}

// Unreferences a VipsImage (or any GObject) when the scope ends.
struct ObjectUnref {
    void operator()(void* object) const {
        if (object != nullptr) lib.g_object_unref(object);
    }
};
using ImageRef = std::unique_ptr<VipsImage, ObjectUnref>;

// Warnings would be extra lines on standard error; the loaders fail on them anyway.
void DropLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The first line of libvips' error buffer, which it then forgets.
std::string TakeVipsError() {
    std::string text = lib.vips_error_buffer();
    lib.vips_error_clear();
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
        case CodecFormat::Jpeg:
            status = lib.vips_jpegload_buffer(data, size, &out, "access", access, "fail_on", failOn,
                                              "autorotate", FALSE, nullptr);
            break;
        case CodecFormat::Tiff:
            status = lib.vips_tiffload_buffer(data, size, &out, "access", access, "fail_on", failOn,
                                              "autorotate", FALSE, nullptr);
            break;
        case CodecFormat::Gif:
            status = lib.vips_gifload_buffer(data, size, &out, "access", access, "fail_on", failOn,
                                             nullptr);
            break;
        case CodecFormat::WebP:
            status = lib.vips_webpload_buffer(data, size, &out, "access", access, "fail_on", failOn,
                                              nullptr);
            break;
    }
    if (status != 0) {
        if (out != nullptr) lib.g_object_unref(out);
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
        if (lib.vips_extract_band(image->get(), &bands[b], b, nullptr) != 0) return false;
        held[b].reset(bands[b]);
    }
    VipsImage* inverseBlack = nullptr;
    const double minusOne = -1.0, full = 255.0;
    if (lib.vips_linear(bands[3], &inverseBlack, &minusOne, &full, 1, nullptr) != 0) return false;
    ImageRef k(inverseBlack);
    VipsImage* rgb[3] = {};
    ImageRef made[3];
    for (int c = 0; c < 3; ++c) {
        VipsImage* inverse = nullptr;
        VipsImage* product = nullptr;
        VipsImage* scaled = nullptr;
        if (lib.vips_linear(bands[c], &inverse, &minusOne, &full, 1, nullptr) != 0) return false;
        ImageRef i(inverse);
        if (lib.vips_multiply(k.get(), inverse, &product, nullptr) != 0) return false;
        ImageRef p(product);
        const double scale = 1.0 / 255.0, zero = 0.0;
        if (lib.vips_linear(product, &scaled, &scale, &zero, 1, "uchar", TRUE, nullptr) != 0)
            return false;
        made[c].reset(scaled);
        rgb[c] = scaled;
    }
    VipsImage* joined = nullptr;
    return Step(image, lib.vips_bandjoin(rgb, &joined, 3, nullptr), &joined);
}

// To three bands of 8 bits, as a lazy pipeline; nothing is decoded yet.
bool ToRgb8(ImageRef* image) {
    VipsImage* out = nullptr;
    const VipsBandFormat format = lib.vips_image_get_format(image->get());
    if (format == VIPS_FORMAT_USHORT) {
        if (!Step(image, lib.vips_rshift_const1(image->get(), &out, 8, nullptr), &out))
            return false;
        if (!Step(image, lib.vips_cast_uchar(image->get(), &out, nullptr), &out)) return false;
    } else if (format != VIPS_FORMAT_UCHAR) {
        lib.vips_error("orlimo", "samples of this kind (%s) are not read",
                       lib.vips_enum_nick(lib.vips_band_format_get_type(), format));
        return false;
    }
    const int bands = lib.vips_image_get_bands(image->get());
    const VipsInterpretation kind = lib.vips_image_get_interpretation(image->get());
    if (kind == VIPS_INTERPRETATION_CMYK && bands >= 4) {
        if (bands > 4 &&
            !Step(image, lib.vips_extract_band(image->get(), &out, 0, "n", 4, nullptr), &out))
            return false;
        return CmykToRgb(image);
    }
    if (bands <= 2) {
        if (bands == 2 && !Step(image, lib.vips_extract_band(image->get(), &out, 0, nullptr), &out))
            return false;
        VipsImage* grey[3] = {image->get(), image->get(), image->get()};
        return Step(image, lib.vips_bandjoin(grey, &out, 3, nullptr), &out);
    }
    if (bands > 3)
        return Step(image, lib.vips_extract_band(image->get(), &out, 0, "n", 3, nullptr), &out);
    return true;
}

// Rows per request: large enough that the per-request cost vanishes, small enough that the
// region stays in cache.
constexpr int kRowsPerRequest = 64;

// Decodes on the calling thread, strip by strip from the top. libvips' own threaded sink can
// report success when a worker fails after another has taken the last strip (it reads the
// pool's error flag before joining the workers), which let damaged files through with rows
// never written; here every strip either arrives or fails the whole decode.
bool ReadRowsInOrder(VipsImage* source, RgbImage* into) {
    std::unique_ptr<VipsRegion, ObjectUnref> region(lib.vips_region_new(source));
    if (!region) return false;
    if (lib.vips_image_get_bands(source) != 3 ||
        lib.vips_image_get_format(source) != VIPS_FORMAT_UCHAR) {
        lib.vips_error("orlimo", "the decoded image is not 8-bit RGB");
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(into->width) * 3;
    for (int top = 0; top < into->height; top += kRowsPerRequest) {
        const VipsRect strip{0, top, into->width, std::min(kRowsPerRequest, into->height - top)};
        if (lib.vips_region_prepare(region.get(), &strip) != 0) return false;
        // The region's own layout, read directly: its address macro calls into the library.
        const VipsRegion& r = *region;
        if (r.valid.left != 0 || r.valid.top > top || r.valid.width < into->width ||
            r.valid.top + r.valid.height < top + strip.height) {
            lib.vips_error("orlimo", "the image library returned another area than asked");
            return false;
        }
        for (int y = top; y < top + strip.height; ++y)
            std::memcpy(into->pixels.get() + static_cast<size_t>(y) * rowBytes,
                        r.data + static_cast<size_t>(y - r.valid.top) * r.bpl, rowBytes);
    }
    return true;
}

}  // namespace

void PrepareVipsCodec() {
    // Our loaders are built into libvips. Its plug-in modules (HEIF, JPEG XL, ImageMagick,
    // PDF, OpenSlide) are never wanted: pointing its home elsewhere keeps them unloaded,
    // which also saves their loading time. Set here, before any thread can read the
    // environment, though libvips starts later.
    static std::once_flag once;
    std::call_once(once, [] { setenv("VIPSHOME", "/nonexistent-orlimo-vips-home", 1); });
}

std::string StartVipsCodec() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        const std::string opened = OpenVipsLibrary();
        if (!opened.empty()) {
            failure = "the image library could not start: " + opened;
            return;
        }
        if (lib.vips_init("orlimo") != 0) {
            failure = "the image library could not start: " + TakeVipsError();
            return;
        }
        lib.vips_block_untrusted_set(TRUE);
        // Every file is read once; a cache would only keep its pixels alive.
        lib.vips_cache_set_max(0);
        lib.vips_cache_set_max_mem(0);
        const GLogLevelFlags all =
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char* domain : {"VIPS", "GLib", "GLib-GObject"})
            lib.g_log_set_handler(domain, static_cast<GLogLevelFlags>(all & ~G_LOG_LEVEL_ERROR),
                                  DropLogMessage, nullptr);
    });
    return failure;
}

std::string VipsDecode(CodecFormat format, const uint8_t* bytes, size_t size, int64_t maxPixels,
                       RgbImage* image) {
    const std::string started = StartVipsCodec();
    if (!started.empty()) return started;
    ImageRef loaded(LoadHeader(format, bytes, size));
    if (!loaded) return PlainCodecReason(TakeVipsError());
    const int64_t width = lib.vips_image_get_width(loaded.get());
    const int64_t height = lib.vips_image_get_height(loaded.get());
    if (width <= 0 || height <= 0 || width > maxPixels / height)
        return "is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, more than can be read";
    if (!ToRgb8(&loaded)) return PlainCodecReason(TakeVipsError());
    RgbImage decoded;
    if (!AllocateRgb(&decoded, static_cast<int>(width), static_cast<int>(height)))
        return "not enough memory to decode " + std::to_string(width) + " x " +
               std::to_string(height) + " pixels";
    if (!ReadRowsInOrder(loaded.get(), &decoded)) return PlainCodecReason(TakeVipsError());
    *image = std::move(decoded);
    return {};
}

std::string VipsEncode(CodecFormat format, const uint8_t* rgb, int width, int height,
                       std::string* encoded) {
    const std::string started = StartVipsCodec();
    if (!started.empty()) return started;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    ImageRef image(lib.vips_image_new_from_memory(rgb, bytes, width, height, 3, VIPS_FORMAT_UCHAR));
    if (!image) return TakeVipsError();
    image->Type = VIPS_INTERPRETATION_sRGB;
    void* buffer = nullptr;
    size_t length = 0;
    int status = -1;
    switch (format) {
        case CodecFormat::Jpeg:
            status = lib.vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", 75, "strip", TRUE,
                                              nullptr);
            break;
        case CodecFormat::Tiff:
            // Classic TIFF offsets are 32-bit; the largest images need BigTIFF.
            status = lib.vips_tiffsave_buffer(image.get(), &buffer, &length, "compression",
                                              VIPS_FOREIGN_TIFF_COMPRESSION_LZW, "bigtiff",
                                              bytes > (size_t{1} << 31), "strip", TRUE, nullptr);
            break;
        case CodecFormat::Gif:
        case CodecFormat::WebP: lib.vips_error("orlimo", "this format is not written"); break;
    }
    if (status != 0) return TakeVipsError();
    encoded->assign(static_cast<const char*>(buffer), length);
    lib.g_free(buffer);
    return {};
}
