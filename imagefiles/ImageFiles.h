// The one way the window and orlimo-segment read and write image files. Reading: regular
// files only, the size from the header checked before anything is decoded, then libpng for
// PNG, libvips' trusted loaders (JPEG, TIFF, GIF, WebP) or our own checked readers (BMP,
// PNM, PAM, PCX, TGA, ICO, CUR, ANI, XPM); every other format is refused. Writing: encoded
// in memory, then put in place atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ImageSize.h"
#include "RgbImage.h"

// Prepares the decoders; call once at start, before any other function here and before
// other threads run (later calls do nothing). libvips itself is loaded and started when a
// file first needs it. Returns an error message, empty on success.
std::string InitImageFiles();

// An input file opened for reading: a regular file, its length, and the dimensions its
// header gives. Refuses FIFOs, devices, sockets and folders at once.
class ImageInput {
public:
    ImageInput() = default;
    ~ImageInput();
    ImageInput(const ImageInput&) = delete;
    ImageInput& operator=(const ImageInput&) = delete;

    // Opens the file and finds its size in its header, wherever that lies, before any pixel
    // is decoded: a file whose header gives no size, or more than maxPixels, is refused.
    // Returns an error message (without the file name), empty on success.
    std::string Open(const std::string& path, int64_t maxPixels = kDefaultMaxPixels);
    // What the header says; set once Open succeeded.
    const std::optional<ImageDimensions>& Dimensions() const { return dimensions_; }
    uint64_t FileBytes() const { return fileBytes_; }
    // Reads the rest of the file (never more than its length at Open) and decodes it; no more
    // pixels than the header gave are decoded.
    std::string Decode(RgbImage* image);

private:
    std::string ReadBytes(uint64_t want);

    int fd_ = -1;
    uint64_t fileBytes_ = 0;
    int64_t maxPixels_ = 0;
    std::string bytes_;
    std::optional<ImageDimensions> dimensions_;
};

// Opens, checks and decodes in one step.
std::string ReadImageFile(const std::string& path, RgbImage* image,
                          int64_t maxPixels = kDefaultMaxPixels);

// Decodes a whole file held in memory, choosing the decoder from its signature; images of
// more than maxPixels are refused before their pixels are decoded.
std::string DecodeImageBytes(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image);

// Why an image of this size cannot be written with this extension (lower case, no dot);
// empty when it can. Extensions: png, jpg, jpeg, tif, tiff, bmp, ppm, pnm.
std::string CheckEncoder(const std::string& extension, int64_t width, int64_t height);

// The file's bytes for the extension's format.
std::string EncodeRgbImage(const std::string& extension, const uint8_t* rgb, int width, int height,
                           std::string* encoded);

// Encodes and writes the file atomically; the format comes from the path's extension in any
// letter case. Returns an error message naming the path, empty on success.
std::string SaveRgbImage(const std::string& path, const uint8_t* rgb, int width, int height);

// The last extension in lower case, without the dot; empty when there is none.
std::string LowerExtension(const std::string& path);
