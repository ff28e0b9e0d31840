// File bytes go through our own I/O (names are bytes, errors are errno) and memory streams,
// so the toolkit only decodes and encodes.
#include "ImageFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <wx/log.h>
#include <wx/mstream.h>

#include "ImageSize.h"
#include "OutputPaths.h"

namespace {

// Enough for a JPEG's EXIF and ICC segments before its frame header.
constexpr size_t kHeaderBytes = 256 * 1024;

// Drops fclose's result, which is fine after reading; SaveRgbImage closes its file itself to see
// that result.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Call it right after the failing call, before another one can change errno.
std::string SystemError() { return std::strerror(errno); }

}  // namespace

void InitImageHandlers() {
    static bool done = false;
    if (!done) wxInitAllImageHandlers();
    done = true;
}

// Reads the start of the file, checks the size its header claims, and only then reads the rest and
// decodes it from memory.
std::string LoadRgbImage(const std::string& path, wxImage* image) {
    std::error_code ignored;
    // Opening a folder for reading can succeed on Linux and fail only at the read, so it is caught
    // first. A missing path gives false here and is reported by fopen.
    if (std::filesystem::is_directory(path, ignored)) return "is a folder, not an image";
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return "cannot open: " + SystemError();

    std::vector<unsigned char> bytes(kHeaderBytes);
    size_t size = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) return "cannot read: " + SystemError();
    // When no dimensions are found, loading goes on and the check after decoding applies the
    // limit.
    if (auto dimensions = PeekDimensions(bytes.data(), size)) {
        // A zero width or height is left for the decoder to judge.
        const bool hasPixels = dimensions->width > 0 && dimensions->height > 0;
        std::string tooLarge = CheckPixelLimit(dimensions->width, dimensions->height);
        if (hasPixels && !tooLarge.empty()) return tooLarge;
    }
    // Only now may the whole file be read.
    while (size == bytes.size()) {
        // A full buffer means there may be more, so it doubles: 256 KiB, 512 KiB, 1 MiB. A file of
        // exactly 256 KiB takes one more read, which returns 0 and ends the loop.
        bytes.resize(bytes.size() * 2);
        size += std::fread(bytes.data() + size, 1, bytes.size() - size, file.get());
        if (std::ferror(file.get())) return "cannot read: " + SystemError();
    }

    wxLogNull quiet;  // the handlers' messages would be one more line per failure
    // The stream reads straight from bytes, which must outlive it.
    wxMemoryInputStream stream(bytes.data(), size);
    if (size == 0 || !image->LoadFile(stream, wxBITMAP_TYPE_ANY) || !image->IsOk())
        return "not an image file that can be read";
    // Checks the decoded size, which the header may not have given.
    std::string invalid = CheckPixelLimit(image->GetWidth(), image->GetHeight());
    if (!invalid.empty()) {
        // Frees the pixels, so the caller isn't left holding a refused image.
        image->Destroy();
        return invalid;
    }
    return {};
}

bool CanWriteExtension(const std::string& extension) {
    return !extension.empty() &&
           wxImage::FindHandler(wxString::FromUTF8(extension), wxBITMAP_TYPE_ANY) != nullptr;
}

// Encodes fully in memory before opening the path, so an encoder failure leaves an existing file
// as it was. rgb must hold 3 * width * height bytes.
std::string SaveRgbImage(const std::string& path, uint8_t* rgb, int width, int height) {
    const std::string extension = LowerExtension(path);
    wxImageHandler* handler =
        wxImage::FindHandler(wxString::FromUTF8(extension), wxBITMAP_TYPE_ANY);
    if (handler == nullptr)
        return "cannot write " + path + ": no image format has the extension '" + extension +
               "'";
    wxImage image(width, height, rgb, true);  // wraps the engine's buffer, no copy
    wxMemoryOutputStream encoded;
    {
        wxLogNull quiet;
        if (!image.SaveFile(encoded, handler->GetType()))
            return "cannot write " + path + ": the " + extension + " encoder failed";
    }
    const size_t length = static_cast<size_t>(encoded.GetLength());
    // Points into encoded's own buffer, so encoded has to live until the write is done.
    const char* data =
        static_cast<const char*>(encoded.GetOutputStreamBuffer()->GetBufferStart());
    File file(std::fopen(path.c_str(), "wb"));
    const std::string failed = "cannot write " + path + ": ";
    if (!file) return failed + SystemError();
    if (std::fwrite(data, 1, length, file.get()) != length) return failed + SystemError();
    // fclose flushes what is still buffered, so a full disk may show only here. release() keeps
    // the deleter from closing the file again.
    if (std::fclose(file.release()) != 0) return failed + SystemError();
    return {};
}
