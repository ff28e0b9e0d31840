// Signature sniffing, bounded reads and the choice of decoder and encoder.
#include "ImageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>

#include "AniFile.h"
#include "BmpFile.h"
#include "IcoFile.h"
#include "PamFile.h"
#include "PcxFile.h"
#include "PngFile.h"
#include "PnmFile.h"
#include "StagedFile.h"
#include "TgaFile.h"
#include "VipsCodec.h"
#include "XpmFile.h"

namespace {

// Enough for a JPEG's EXIF and ICC segments before its frame header.
constexpr size_t kHeaderBytes = 256 * 1024;

// The engine counts pixels in 32-bit ints.
constexpr int64_t kMaxPixels = std::numeric_limits<int32_t>::max();

// Given without a format name because none was recognised; the leading "not " lets
// FileErrorSentence supply the "is".
constexpr char kUnreadable[] = "not an image file that can be read";

// FormatError uses the values as indexes into kNames, so a kind added or moved here must be added
// or moved there too.
enum class Kind {
    Unknown,
    Png,
    Jpeg,
    Tiff,
    Gif,
    WebP,
    Bmp,
    Pnm,
    Pam,
    Pcx,
    Ico,
    Cur,
    Ani,
    Xpm,
    Tga
};

// Takes the length explicitly because some signatures hold NUL bytes, at which strlen would stop.
// Input shorter than the signature never reaches memcmp.
bool StartsWith(const uint8_t* b, size_t size, const char* text, size_t length) {
    return size >= length && std::memcmp(b, text, length) == 0;
}

// The first match wins, so the order is part of the result: a file starting with "BM" is a BMP
// even if a later test would accept it too.
Kind Sniff(const uint8_t* b, size_t size) {
    if (StartsWith(b, size, "\x89PNG\r\n\x1a\n", 8)) return Kind::Png;
    if (StartsWith(b, size, "\xff\xd8\xff", 3)) return Kind::Jpeg;
    if (StartsWith(b, size, "II*\0", 4) || StartsWith(b, size, "MM\0*", 4) ||
        StartsWith(b, size, "II+\0", 4) || StartsWith(b, size, "MM\0+", 4))
        return Kind::Tiff;
    if (StartsWith(b, size, "GIF87a", 6) || StartsWith(b, size, "GIF89a", 6)) return Kind::Gif;
    if (size >= 12 && StartsWith(b, size, "RIFF", 4) && std::memcmp(b + 8, "WEBP", 4) == 0)
        return Kind::WebP;
    if (StartsWith(b, size, "BM", 2)) return Kind::Bmp;
    if (size >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' &&
        std::strchr(" \t\r\n#", b[2]) != nullptr)
        return Kind::Pnm;
    if (LooksLikePam(b, size)) return Kind::Pam;
    if (LooksLikeAni(b, size)) return Kind::Ani;
    if (LooksLikePcx(b, size)) return Kind::Pcx;
    if (const int icon = IcoKind(b, size)) return icon == 1 ? Kind::Ico : Kind::Cur;
    if (LooksLikeXpm(b, size)) return Kind::Xpm;
    // Without a signature of its own, TGA comes last.
    if (LooksLikeTga(b, size) || HasTgaFooter(b, size)) return Kind::Tga;
    return Kind::Unknown;
}

// Reads errno, so it must run before another system call can overwrite it.
std::string SystemError() { return std::strerror(errno); }

// A TGA file known only by its footer, when the footer lies past the header bytes read.
bool TgaFooterPast(int fd, size_t read, uint64_t fileBytes) {
    // When the whole file was read, Sniff has already looked for the footer. The second test keeps
    // the subtraction below from wrapping on files shorter than a footer.
    if (fileBytes <= read || fileBytes < kTgaFooterBytes) return false;
    uint8_t footer[kTgaFooterBytes];
    const off_t at = static_cast<off_t>(fileBytes - kTgaFooterBytes);
    // pread leaves the file position alone, so a later ReadBytes still carries on right after the
    // header bytes.
    return pread(fd, footer, kTgaFooterBytes, at) == static_cast<ssize_t>(kTgaFooterBytes) &&
           IsTgaFooter(footer);
}

// Reads up to want bytes; fewer only at the end of the file.
bool ReadSome(int fd, char* into, size_t want, size_t* got) {
    *got = 0;
    while (*got < want) {
        const ssize_t n = read(fd, into + *got, want - *got);
        // A signal can interrupt the read before a byte arrives; that is no failure, so it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // End of file is success with *got below want; ReadBytes trims its buffer to match.
        if (n == 0) break;
        *got += static_cast<size_t>(n);
    }
    return true;
}

const char* FileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not an image";
    if (S_ISFIFO(mode)) return "is a pipe (FIFO), not an image file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not an image file";
    if (S_ISSOCK(mode)) return "is a socket, not an image file";
    return "is not a regular file";
}

// kNames follows Kind's order. Unknown's empty name goes unused, as both callers return
// kUnreadable for it first.
std::string FormatError(Kind kind, const std::string& reason) {
    static const char* const kNames[] = {"",    "PNG", "JPEG", "TIFF", "GIF", "WebP", "BMP", "PNM",
                                         "PAM", "PCX", "ICO",  "CUR",  "ANI", "XPM",  "TGA"};
    return std::string("not a readable ") + kNames[static_cast<int>(kind)] + " file: " + reason;
}

// Chooses the decoder by content, not by file name. It sniffs afresh because Open may have seen
// just the start of the file, while Decode passes all the bytes read.
std::string CheckedDecode(const uint8_t* bytes, size_t size, int64_t maxPixels, RgbImage* image) {
    const Kind kind = Sniff(bytes, size);
    std::string error;
    switch (kind) {
        case Kind::Unknown: return kUnreadable;
        case Kind::Bmp: error = DecodeBmp(bytes, size, maxPixels, image); break;
        case Kind::Pnm: error = DecodePnm(bytes, size, maxPixels, image); break;
        case Kind::Pam: error = DecodePam(bytes, size, maxPixels, image); break;
        case Kind::Pcx: error = DecodePcx(bytes, size, maxPixels, image); break;
        case Kind::Ico:
        case Kind::Cur: error = DecodeIco(bytes, size, maxPixels, image); break;
        case Kind::Ani: error = DecodeAni(bytes, size, maxPixels, image); break;
        case Kind::Xpm: error = DecodeXpm(bytes, size, maxPixels, image); break;
        case Kind::Tga: error = DecodeTga(bytes, size, maxPixels, image); break;
        case Kind::Png: error = DecodePng(bytes, size, maxPixels, image); break;
        case Kind::Jpeg:
            error = VipsDecode(CodecFormat::Jpeg, bytes, size, maxPixels, image);
            break;
        case Kind::Tiff:
            error = VipsDecode(CodecFormat::Tiff, bytes, size, maxPixels, image);
            break;
        case Kind::Gif: error = VipsDecode(CodecFormat::Gif, bytes, size, maxPixels, image); break;
        case Kind::WebP:
            error = VipsDecode(CodecFormat::WebP, bytes, size, maxPixels, image);
            break;
    }
    if (error.empty()) return {};
    return FormatError(kind, error);
}

enum class Encoder { None, Png, Jpeg, Tiff, Bmp, Pnm };

// Compares exactly, so the extension must come in lower case without its dot, as LowerExtension
// returns it.
Encoder EncoderFor(const std::string& extension) {
    if (extension == "png") return Encoder::Png;
    if (extension == "jpg" || extension == "jpeg") return Encoder::Jpeg;
    if (extension == "tif" || extension == "tiff") return Encoder::Tiff;
    if (extension == "bmp") return Encoder::Bmp;
    if (extension == "ppm" || extension == "pnm") return Encoder::Pnm;
    return Encoder::None;
}

}  // namespace

bool AllocateRgb(RgbImage* image, int width, int height) {
    // Widened before multiplying: 40000 x 40000 x 3 is 4.8 billion, beyond an int. A negative side
    // would turn into a huge count, so callers must not pass one.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // Zeroed, so that a decoder fault could never show an earlier image's pixels; fresh
    // pages come zeroed anyway, so this costs little.
    uint8_t* pixels = static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
    if (pixels == nullptr) return false;
    image->pixels.reset(pixels);
    image->width = width;
    image->height = height;
    return true;
}

std::string InitImageFiles() {
    PrepareVipsCodec();
    return {};
}

ImageInput::~ImageInput() {
    if (fd_ >= 0) close(fd_);
}

// Checks the file's kind, length and the size its header gives before Decode makes any pixels;
// Decode then reads the rest through the same descriptor. Success sets maxPixels_, which Decode
// requires.
std::string ImageInput::Open(const std::string& path, int64_t maxPixels) {
    // The system would open the name up to its first NUL: another file than the one named.
    if (path.find('\0') != std::string::npos) return "the file name holds a NUL byte";
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        // Saved before stat, which may set errno itself.
        const std::string reason = SystemError();
        struct stat info;
        // open fails outright on some special files, such as a socket; naming the kind tells the
        // user more than the system's reason.
        if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return FileKind(info.st_mode);
        return "cannot open: " + reason;
    }
    struct stat info;
    // Asks the descriptor and not the path, so the answer is about the file now open even if the
    // name has since passed to another.
    if (fstat(fd_, &info) != 0) return "cannot read: " + SystemError();
    if (!S_ISREG(info.st_mode)) return FileKind(info.st_mode);
    fileBytes_ = static_cast<uint64_t>(info.st_size);
    if (fileBytes_ > std::numeric_limits<size_t>::max() / 2) return "is too large to read";
    try {
        // A file of up to 256 KiB is read whole here, and later ReadBytes calls then have nothing
        // left to fetch.
        std::string error = ReadBytes(std::min<uint64_t>(kHeaderBytes, fileBytes_));
        if (!error.empty()) return error;
        const auto* bytes = reinterpret_cast<const uint8_t*>(bytes_.data());
        Kind kind = Sniff(bytes, bytes_.size());
        if (kind == Kind::Unknown && TgaFooterPast(fd_, bytes_.size(), fileBytes_))
            kind = Kind::Tga;
        if (bytes_.empty() || kind == Kind::Unknown) return kUnreadable;
        dimensions_ = PeekDimensions(bytes, bytes_.size());
        // The header can lie anywhere (a TIFF directory at the end, a JPEG frame after
        // long metadata): the whole file is read now, as decoding would read it anyway.
        if (!dimensions_ && bytes_.size() < fileBytes_) {
            error = ReadBytes(fileBytes_);
            if (!error.empty()) return error;
            // Growing bytes_ can move its storage, which would leave the earlier pointer dangling.
            bytes = reinterpret_cast<const uint8_t*>(bytes_.data());
            dimensions_ = PeekDimensions(bytes, bytes_.size());
        }
        if (!dimensions_) return FormatError(kind, "its header is damaged or cut short");
        error = CheckPixelSetting(dimensions_->width, dimensions_->height, maxPixels);
        if (error.empty())
            error = CheckLengthForSize(bytes, bytes_.size(), fileBytes_, *dimensions_);
        if (!error.empty()) return error;
        // Becomes the cap for Decode: a header of 640 x 480 allows 307200 pixels, even if the
        // caller's limit is larger.
        maxPixels_ = dimensions_->width * dimensions_->height;
    } catch (const std::bad_alloc&) {
        return "not enough memory to read it";
    }
    return {};
}

// Reads on until bytes_ holds want bytes, or the end of the file.
std::string ImageInput::ReadBytes(uint64_t want) {
    const size_t have = bytes_.size();
    // Bytes already held are kept and not read twice, so Open and Decode can both ask for the
    // whole file.
    if (want <= have) return {};
    bytes_.resize(static_cast<size_t>(want));
    size_t got = 0;
    if (!ReadSome(fd_, bytes_.data() + have, bytes_.size() - have, &got))
        return "cannot read: " + SystemError();
    // Cuts off the unfilled tail when the file ended early, so decoders see just the bytes read.
    bytes_.resize(have + got);
    return {};
}

std::string ImageInput::Decode(RgbImage* image) {
    // A descriptor alone is not enough: Open sets maxPixels_ as its last step, once the header has
    // passed its checks.
    if (fd_ < 0 || maxPixels_ == 0) return "cannot read: not open";
    try {
        // The length at Open bounds the read: a file that grows meanwhile is not followed.
        std::string error = ReadBytes(fileBytes_);
        if (!error.empty()) return error;
        // No decoder may make more pixels than the header promised when it was checked.
        return CheckedDecode(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size(),
                             maxPixels_, image);
    } catch (const std::bad_alloc&) {
        return "not enough memory to read it";
    }
}

// The destructor of input closes the descriptor on each way out, after a failed Decode too.
std::string ReadImageFile(const std::string& path, RgbImage* image, int64_t maxPixels) {
    ImageInput input;
    std::string error = input.Open(path, maxPixels);
    if (error.empty()) error = input.Decode(image);
    return error;
}

std::string DecodeImageBytes(const uint8_t* bytes, size_t size, int64_t maxPixels,
                             RgbImage* image) {
    try {
        // No header was checked beforehand here, so the caller's limit is the cap, held to
        // 2147483647 pixels so that counts fit the engine's ints.
        return CheckedDecode(bytes, size, std::min(maxPixels, kMaxPixels), image);
    } catch (const std::bad_alloc&) {
        return "not enough memory to decode it";
    }
}

std::string LowerExtension(const std::string& path) {
    // "a/House.JPG" ends as "jpg"; a name without an extension gives "", and so does ".png", which
    // the filesystem library takes for a bare name.
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

// Needs the extension and size alone, so it can be asked before any pixels exist. An empty message
// means that an encoder is there and the size passed its limits.
std::string CheckEncoder(const std::string& extension, int64_t width, int64_t height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    switch (EncoderFor(extension)) {
        case Encoder::None:
            return "no image format is written with the extension '" + extension +
                   "' (use png, jpg, tif, bmp or ppm)";
        case Encoder::Jpeg:
            // libjpeg's JPEG_MAX_DIMENSION, below the format's own 65535.
            if (width > 65500 || height > 65500)
                return "a JPEG file cannot hold " + size + " pixels (65500 at most each way)";
            return {};
        case Encoder::Bmp:
            if (!BmpCanHold(width, height)) return "a BMP file cannot hold " + size + " pixels";
            return {};
        case Encoder::Png:
        case Encoder::Tiff:
        case Encoder::Pnm: return {};
    }
    return {};
}

std::string EncodeRgbImage(const std::string& extension, const uint8_t* rgb, int width, int height,
                           std::string* encoded) {
    // Run first so that a refused format or size costs no encoding. It also turns away
    // Encoder::None, so that case does not get as far as the switch.
    std::string error = CheckEncoder(extension, width, height);
    if (!error.empty()) return error;
    try {
        switch (EncoderFor(extension)) {
            case Encoder::Png: return EncodePng(rgb, width, height, encoded);
            case Encoder::Jpeg: return VipsEncode(CodecFormat::Jpeg, rgb, width, height, encoded);
            case Encoder::Tiff: return VipsEncode(CodecFormat::Tiff, rgb, width, height, encoded);
            case Encoder::Bmp: return EncodeBmp(rgb, width, height, encoded);
            case Encoder::Pnm: return EncodePnm(rgb, width, height, encoded);
            case Encoder::None: break;
        }
    } catch (const std::bad_alloc&) {
        return "not enough memory to encode the image";
    }
    return "no encoder";
}

// The image is encoded in memory before the path is written, so an encoding failure leaves a file
// already there as it was. Such a failure gets the "cannot write" prefix; a message of
// WriteFileAtomically is passed on as it is.
std::string SaveRgbImage(const std::string& path, const uint8_t* rgb, int width, int height) {
    std::string encoded;
    const std::string error = EncodeRgbImage(LowerExtension(path), rgb, width, height, &encoded);
    if (!error.empty()) return "cannot write " + path + ": " + error;
    return WriteFileAtomically(path, encoded);
}
