#include "PngStreamEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>

#include "ByteOrder.h"
#include "PngChunkWriter.h"
#include "PngFile.h"

namespace {

// Each image-data chunk but the last holds this much of the stream (libpng's buffer).
constexpr size_t kChunkData = 8192;
// Up to this many bytes of filtered rows, libpng narrows zlib's window to fit them.
constexpr size_t kLargestNarrowed = 16384;
// zlib's header for a 32 KB window at levels 2 to 5.
constexpr unsigned char kStreamHeader[2] = {0x78, 0x5E};
static_assert(kPngCompression >= 2 && kPngCompression <= 5, "the header names the level");

// The checksum of the filtered rows: each row's filter byte (0) and its samples.
uint32_t RowsChecksum(const uint8_t* rgb, size_t rowBytes, size_t height) {
    const Bytef none = 0;
    uLong adler = adler32(0, nullptr, 0);
    for (size_t y = 0; y < height; ++y) {
        adler = adler32(adler, &none, 1);
        adler = adler32(adler, rgb + y * rowBytes, static_cast<uInt>(rowBytes));
    }
    return static_cast<uint32_t>(adler);
}

// The rows, each after its filter byte, as raw deflate data after the stream's header;
// false when zlib fails or memory runs out.
bool Deflate(const uint8_t* rgb, size_t rowBytes, size_t height, std::string* stream) {
    z_stream z{};
    if (deflateInit2(&z, kPngCompression, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    unsigned char out[1 << 16];
    int status = Z_OK;
    auto drain = [&](int flush) {
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            status = deflate(&z, flush);
            stream->append(reinterpret_cast<const char*>(out), sizeof out - z.avail_out);
        } while (status == Z_OK && z.avail_out == 0);
    };
    Bytef none = 0;
    bool done = true;
    try {
        stream->append(reinterpret_cast<const char*>(kStreamHeader), 2);
        for (size_t y = 0; y < height && status == Z_OK; ++y) {
            z.next_in = &none;
            z.avail_in = 1;
            drain(Z_NO_FLUSH);
            z.next_in = const_cast<Bytef*>(rgb + y * rowBytes);
            z.avail_in = static_cast<uInt>(rowBytes);
            if (status == Z_OK) drain(Z_NO_FLUSH);
        }
        if (status == Z_OK) drain(Z_FINISH);
    } catch (const std::bad_alloc&) {
        done = false;
    }
    deflateEnd(&z);
    return done && status == Z_STREAM_END;
}

}  // namespace

bool EncodePngStream(const uint8_t* rgb, int width, int height, std::string* encoded) {
    encoded->clear();
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const size_t rows = static_cast<size_t>(height);
    if (width <= 0 || height <= 0 || (rowBytes + 1) * rows <= kLargestNarrowed ||
        rowBytes > 0xFFFFFFFFu)
        return false;
    uint32_t checksum = 0;
    std::thread adding;
    try {
        adding = std::thread([&] { checksum = RowsChecksum(rgb, rowBytes, rows); });
    } catch (const std::system_error&) {
        checksum = RowsChecksum(rgb, rowBytes, rows);
    }
    std::string stream;
    const bool deflated = Deflate(rgb, rowBytes, rows, &stream);
    if (adding.joinable()) adding.join();
    if (!deflated) return false;
    try {
        AppendBigEndian32(&stream, checksum);
        // libpng's way with a stream that fills its last chunk exactly is not followed here.
        if (stream.size() % kChunkData == 0) return false;
        *encoded = PngStart(width, height, 2);
        encoded->reserve(encoded->size() + stream.size() + (stream.size() / kChunkData + 2) * 12);
        for (size_t at = 0; at < stream.size(); at += kChunkData)
            AppendPngChunk(encoded, "IDAT", stream.data() + at,
                           std::min(kChunkData, stream.size() - at));
        AppendPngChunk(encoded, "IEND", "", 0);
    } catch (const std::bad_alloc&) {
        encoded->clear();
        return false;
    }
    return true;
}
