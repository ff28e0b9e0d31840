#include "PngImageData.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "PagesWrittenAhead.h"
#include "PngRowFilters.h"

namespace {

constexpr size_t kChunkHeader = 8, kChunkCrc = 4;
constexpr uint32_t kLargestChunk = 0x7fffffff;

uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool IsImageDataChunk(const uint8_t* header) { return std::memcmp(header + 4, "IDAT", 4) == 0; }

// Samples a pixel for the colour types taken here: grey, RGB, grey + alpha, RGBA.
int ChannelsOf(int colourType) {
    switch (colourType) {
        case 0: return 1;
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 0;
    }
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The consecutive image-data chunks from the one whose header is at `at`, checked: their
// total length, or false when one is cut short, too long or fails its checksum.
bool MeasureImageData(const uint8_t* file, size_t size, size_t at, size_t* total, size_t* chunks) {
    *total = 0;
    *chunks = 0;
    while (size - at >= kChunkHeader && IsImageDataChunk(file + at)) {
        const uint32_t length = BigEndian32(file + at);
        if (length > kLargestChunk || size - at - kChunkHeader < kChunkCrc ||
            size - at - kChunkHeader - kChunkCrc < length)
            return false;
        const uint8_t* typeAndData = file + at + 4;
        if (libdeflate_crc32(0, typeAndData, 4 + static_cast<size_t>(length)) !=
            BigEndian32(file + at + kChunkHeader + length))
            return false;
        *total += length;
        ++*chunks;
        at += kChunkHeader + length + kChunkCrc;
    }
    return *chunks > 0;
}

// The chunks' data end to end, in place when there is one chunk.
const uint8_t* JoinImageData(const uint8_t* file, size_t at, size_t total, size_t chunks,
                             std::unique_ptr<uint8_t, FreeDeleter>* joined) {
    if (chunks == 1) return file + at + kChunkHeader;
    joined->reset(static_cast<uint8_t*>(std::malloc(total)));
    if (*joined == nullptr) return nullptr;
    for (size_t into = 0; into < total;) {
        const uint32_t length = BigEndian32(file + at);
        std::memcpy(joined->get() + into, file + at + kChunkHeader, length);
        into += length;
        at += kChunkHeader + length + kChunkCrc;
    }
    return joined->get();
}

// The whole zlib stream into exactly `bytes` bytes, or false.
bool Inflate(const uint8_t* stream, size_t size, uint8_t* into, size_t bytes) {
    // A zlib header with a window under 32 KB: zlib refuses distances beyond that window where
    // libdeflate would not, so such a stream is libpng's to judge.
    if ((stream[0] >> 4) != 7) return false;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (inflater == nullptr) return false;
    size_t read = 0, written = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(inflater, stream, size, into, bytes, &read, &written);
    libdeflate_free_decompressor(inflater);
    // Every byte of every row, and the stream ending exactly where the chunks do.
    return result == LIBDEFLATE_SUCCESS && written == bytes && read == size;
}

// Rows of `channels` samples packed at the start of `buffer`, turned into RGB in place:
// forward where pixels shrink (alpha dropped), backward where they grow (grey replicated).
void ToRgb(uint8_t* buffer, size_t pixels, int channels) {
    switch (channels) {
        case 4:
            for (size_t i = 0; i < pixels; ++i) {
                buffer[3 * i] = buffer[4 * i];
                buffer[3 * i + 1] = buffer[4 * i + 1];
                buffer[3 * i + 2] = buffer[4 * i + 2];
            }
            break;
        case 2:
            for (size_t i = pixels; i-- > 0;) {
                const uint8_t grey = buffer[2 * i];
                buffer[3 * i] = buffer[3 * i + 1] = buffer[3 * i + 2] = grey;
            }
            break;
        case 1:
            for (size_t i = pixels; i-- > 0;) {
                const uint8_t grey = buffer[i];
                buffer[3 * i] = buffer[3 * i + 1] = buffer[3 * i + 2] = grey;
            }
            break;
        default: break;
    }
}

}  // namespace

bool DecodePlainImageData(const uint8_t* file, size_t size, size_t firstData, uint32_t width,
                          uint32_t height, int colourType, int bitDepth, bool interlaced,
                          uint8_t** pixels) {
    const int channels = ChannelsOf(colourType);
    if (channels == 0 || bitDepth != 8 || interlaced || firstData < kChunkHeader ||
        firstData > size)
        return false;
    const size_t at = firstData - kChunkHeader;
    if (!IsImageDataChunk(file + at)) return false;
    size_t total = 0, chunks = 0;
    if (!MeasureImageData(file, size, at, &total, &chunks) || total < 2) return false;

    // Width and height are at most 2^31 each and their product is bounded by the caller's
    // pixel limit, so these sizes do not overflow 64 bits.
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const size_t filtered = (rowBytes + 1) * height;
    const size_t rgb = static_cast<size_t>(width) * height * 3;
    const size_t allocated = filtered > rgb ? filtered : rgb;
    std::unique_ptr<uint8_t, FreeDeleter> buffer(static_cast<uint8_t*>(std::malloc(allocated)));
    if (buffer == nullptr) return false;
    {
        // Done with before the buffer is resized below.
        const PagesWrittenAhead writtenAhead(buffer.get(), allocated);
        std::unique_ptr<uint8_t, FreeDeleter> joined;
        const uint8_t* stream = JoinImageData(file, at, total, chunks, &joined);
        if (stream == nullptr || !Inflate(stream, total, buffer.get(), filtered)) return false;
    }
    if (!UnfilterRows(buffer.get(), rowBytes, height, channels)) return false;
    ToRgb(buffer.get(), static_cast<size_t>(width) * height, channels);
    if (filtered > rgb) {
        // Shrinking in place; where the allocator will not, the larger block does as well.
        uint8_t* fitted = static_cast<uint8_t*>(std::realloc(buffer.get(), rgb));
        if (fitted != nullptr) {
            buffer.release();
            buffer.reset(fitted);
        }
    }
    *pixels = buffer.release();
    return true;
}
