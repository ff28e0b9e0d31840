// Label numbering from receptive-field maps, and direct libpng/libtiff writers.
#include "LabelMaps.h"

#include <png.h>
#include <unistd.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "ImageFiles.h"
#include "StagedFile.h"

// Numbers the regions of an image and saves the numbers, one per pixel, as a PNG or TIFF file.
// WriteLabelMap stages a file, lets WriteLabelMapStaged fill it and then puts it in place. The
// target's extension picks the writer, and both writers work on a duplicate of the staged
// descriptor, which they close themselves. Errors from libpng come back through a longjmp and
// those from libtiff through a global string, and both end as returned messages.
uint32_t RenumberByFirstAppearance(uint32_t* ids, size_t n, size_t idCount) {
    std::vector<uint32_t> numberOf(idCount, 0);  // 0: not met yet
    uint32_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        // A reference into the table, so a number given here holds for later pixels: ids 7 7 2 7 5
        // become 1 1 2 1 3, and 3 is returned. An id of idCount or more would index past the end.
        uint32_t& number = numberOf[ids[i]];
        if (number == 0) number = ++count;
        ids[i] = number;
    }
    return count;
}

// Changes only the type and keeps the basin numbers; a negative one would wrap, -1 becoming
// 4294967295.
std::vector<uint32_t> LabelsFromBasins(const int32_t* basins, size_t n) {
    return std::vector<uint32_t>(basins, basins + n);
}

namespace {

// Reads errno, so call it before any other call that may change it.
std::string ErrnoMessage(const std::string& path) {
    return "cannot write " + path + ": " + std::strerror(errno);
}

// Reached by the error handler through libpng's error pointer. The message is a plain array
// because longjmp runs no destructors.
struct PngFailure {
    jmp_buf jump;
    char message[256];
};

// libpng requires that an error handler does not return, so this keeps the text and jumps back
// into WritePng16.
void OnPngError(png_structp png, png_const_charp message) {
    PngFailure* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    longjmp(failure->jump, 1);
}

// Empty rather than null: with a null handler libpng would print warnings to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

// No C++ object with a destructor lives across the setjmp below.
bool WritePng16(FILE* file, const uint32_t* labels, int width, int height, PngFailure* failure) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnPngError, OnPngWarning);
    if (png == nullptr) {
        std::snprintf(failure->message, sizeof failure->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    png_bytep volatile row = static_cast<png_bytep>(std::malloc(static_cast<size_t>(width) * 2));
    // setjmp comes last, so the jump is set only when both allocations succeeded; after a jump
    // both pointers are non-null and the handler's message is kept.
    if (info == nullptr || row == nullptr || setjmp(failure->jump)) {
        if (info == nullptr || row == nullptr)
            std::snprintf(failure->message, sizeof failure->message, "out of memory");
        std::free(row);
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t* source = labels + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {  // PNG samples are big-endian
            // Label 300 is stored as bytes 1 and 44. Higher bits are dropped, so labels must not
            // exceed 65535.
            row[2 * x] = static_cast<png_byte>(source[x] >> 8);
            row[2 * x + 1] = static_cast<png_byte>(source[x] & 0xFF);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::free(row);
    return true;
}

// Writes through the staged file's own descriptor (a name could be made again after a
// stopped run removed it); messages name the file asked for.
std::string WritePngLabels(const StagedFile& staged, const std::vector<uint32_t>& labels, int width,
                           int height) {
    const std::string& path = staged.Shown();
    // fclose closes this copy, and the staged file keeps its own descriptor.
    const int fd = dup(staged.Descriptor());
    FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (file == nullptr) {
        const std::string message = ErrnoMessage(path);
        if (fd >= 0) close(fd);
        return message;
    }
    PngFailure failure{};
    const bool written = WritePng16(file, labels.data(), width, height, &failure);
    // Closed after a failure too. The result counts, as buffered bytes may reach the file only
    // now.
    const bool closed = std::fclose(file) == 0;
    if (!written) return "cannot write " + path + ": " + failure.message;
    if (!closed) return ErrnoMessage(path);
    return {};
}

// libtiff reports through process-wide handlers; the last error is kept for our message.
std::string g_tiffError;

void OnTiffError(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    g_tiffError = module ? std::string(module) + ": " + text : std::string(text);
}

std::string WriteTiffLabels(const StagedFile& staged, const std::vector<uint32_t>& labels,
                            int width, int height) {
    const std::string& path = staged.Shown();
    TIFFSetErrorHandler(OnTiffError);
    TIFFSetWarningHandler(nullptr);
    g_tiffError = "unknown libtiff error";
    // Classic TIFF offsets are 32-bit; larger maps need BigTIFF.
    const uint64_t bytes = static_cast<uint64_t>(width) * height * sizeof(uint32_t);
    // A map of 23170 x 23170 has 2147395600 bytes and stays classic; 23171 x 23171 passes 2^31 and
    // gets BigTIFF. The limit is half the 4 GiB range, which leaves room for headers.
    const char* mode = bytes > (uint64_t{1} << 31) ? "w8" : "w";
    // libtiff names the file in its messages as it is told; it closes the copy.
    const int fd = dup(staged.Descriptor());
    TIFF* tiff = fd < 0 ? nullptr : TIFFFdOpen(fd, path.c_str(), mode);
    if (tiff == nullptr) {
        if (fd >= 0) close(fd);
        return "cannot write " + path + ": " + g_tiffError;
    }
    const uint16_t compression = TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE)
                                     ? COMPRESSION_ADOBE_DEFLATE
                                     : COMPRESSION_NONE;
    // The strip size goes last: libtiff derives its default from the width and sample layout set
    // before.
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) &&
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    std::vector<uint32_t> row(ok ? static_cast<size_t>(width) : 0);
    for (int y = 0; ok && y < height; ++y) {
        // Copied because TIFFWriteScanline takes a non-const buffer and may change it.
        std::copy_n(labels.data() + static_cast<size_t>(y) * width, width, row.data());
        ok = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    // TIFFClose returns nothing, so a failed last write can be seen only here.
    ok = ok && TIFFFlush(tiff) == 1;
    TIFFClose(tiff);
    if (!ok) return "cannot write " + path + ": " + g_tiffError;
    return {};
}

}  // namespace

std::string WriteLabelMapStaged(const StagedFile& file, const std::vector<uint32_t>& labels,
                                int width, int height, uint64_t count) {
    if (!file.Error().empty()) return file.Error();
    const std::string extension = LowerExtension(file.Target());
    if (extension == "tif" || extension == "tiff")
        return WriteTiffLabels(file, labels, width, height);
    // Only PNG has this limit: 65535 regions pass, 65536 are refused before a byte is written.
    if (count > kMaxPngLabel)
        return std::to_string(count) + " regions do not fit a 16-bit PNG label map " +
               file.Target() + "; give --labels a .tif or .tiff path";
    return WritePngLabels(file, labels, width, height);
}

std::string WriteLabelMap(const std::string& path, const std::vector<uint32_t>& labels, int width,
                          int height, uint64_t count) {
    StagedFile file(path);
    std::string error = WriteLabelMapStaged(file, labels, width, height, count);
    // Each step runs only if the one before gave no message, so a failed write is never committed.
    if (error.empty()) error = file.Flush();
    if (error.empty()) error = file.Commit();
    return error;
}
