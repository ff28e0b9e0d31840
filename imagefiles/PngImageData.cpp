#include "PngImageData.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "ByteOrder.h"
#include "PagesWrittenAhead.h"
#include "PngRowFilters.h"
#include "RgbImage.h"

namespace {

constexpr size_t kChunkHeader = 8, kChunkCrc = 4;
constexpr uint32_t kLargestChunk = 0x7fffffff;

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
        if (crc32(0, typeAndData, 4 + static_cast<uInt>(length)) !=
            BigEndian32(file + at + kChunkHeader + length))
            return false;
        *total += length;
        ++*chunks;
        at += kChunkHeader + length + kChunkCrc;
    }
    return *chunks > 0;
}

// How far the inflating thread has got, for the thread that undoes the filters behind it.
// zlib reads back only into its own window and into what the current call writes, so
// bytes published here are the other thread's to rewrite.
class Handover {
public:
    void Publish(size_t produced, bool ended) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            produced_ = produced;
            ended_ = ended_ || ended;
        }
        changed_.notify_one();
    }
    // Waits until `bytes` are there or no more will come; returns how many are there.
    size_t WaitFor(size_t bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return produced_ >= bytes || ended_; });
        return produced_;
    }
    void Stop() { stopped_.store(true, std::memory_order_relaxed); }
    bool Stopped() const { return stopped_.load(std::memory_order_relaxed); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t produced_ = 0;
    bool ended_ = false;
    std::atomic<bool> stopped_{false};
};

// Output between publications: small enough that the filters follow closely behind.
constexpr size_t kStep = size_t{256} << 10;

// The stream's bytes chunk after chunk, from the data of the chunk whose header is at `at`.
class ChunkBytes {
public:
    ChunkBytes(const uint8_t* file, size_t at, size_t chunks)
        : file_(file), at_(at), chunksLeft_(chunks) {}

    // The next chunk's data, or false when none is left.
    bool Next(const uint8_t** data, uint32_t* length) {
        if (chunksLeft_ == 0) return false;
        --chunksLeft_;
        *length = BigEndian32(file_ + at_);
        *data = file_ + at_ + kChunkHeader;
        at_ += kChunkHeader + *length + kChunkCrc;
        return true;
    }

private:
    const uint8_t* file_;
    size_t at_;
    size_t chunksLeft_;
};

// The stream's two-byte header, as zlib checks it for libpng (a 32 KB window also: under it,
// zlib refuses a distance beyond the window or not depending on how much it is asked to
// write at a time, which libpng does row by row); false for any other. Both bytes must be
// in the first chunk.
bool TakeStreamHeader(const uint8_t** data, uint32_t* length) {
    if (*length < 2) return false;
    const unsigned method = (*data)[0], flags = (*data)[1];
    const bool deflate32k = method == 0x78, checked = (method << 8 | flags) % 31 == 0;
    const bool presetDictionary = (flags & 0x20) != 0;
    if (!deflate32k || !checked || presetDictionary) return false;
    *data += 2;
    *length -= 2;
    return true;
}

// The chunks' zlib stream into exactly `bytes` bytes, as libpng inflates it, published as
// it goes. The deflate data is inflated here and its checksum, the stream's last four bytes,
// is put in *checksum for the thread that undoes the filters, which adds up the bytes it
// reads anyway. False unless the stream ends exactly where the chunks do, with every byte
// written.
bool InflateChunks(const uint8_t* file, size_t at, size_t chunks, uint8_t* into, size_t bytes,
                   Handover* handover, uint32_t* checksum) {
    ChunkBytes stream(file, at, chunks);
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!stream.Next(&data, &length) || !TakeStreamHeader(&data, &length)) {
        handover->Publish(0, true);
        return false;
    }
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        handover->Publish(0, true);
        return false;
    }
    int status = Z_OK;
    size_t written = 0;
    bool more = true;
    while (more && status == Z_OK && !handover->Stopped()) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = length;
        while (z.avail_in > 0 && status == Z_OK && !handover->Stopped()) {
            // Past the image's last byte, the deflate data may still go on: a byte of room
            // shows whether it holds more than the image.
            uint8_t beyond = 0;
            const size_t room = std::min(kStep, bytes - written);
            z.next_out = room > 0 ? into + written : &beyond;
            z.avail_out = static_cast<uInt>(room > 0 ? room : 1);
            status = inflate(&z, Z_NO_FLUSH);
            if (room == 0 && z.avail_out == 0) status = Z_DATA_ERROR;
            if (room == 0) continue;
            written += room - z.avail_out;
            handover->Publish(written, false);
        }
        if (status == Z_OK) more = stream.Next(&data, &length);
    }
    const uint8_t* rest = z.next_in;
    uint32_t restLength = z.avail_in;
    inflateEnd(&z);
    handover->Publish(written, true);
    if (status != Z_STREAM_END || written != bytes || handover->Stopped()) return false;
    // The checksum, and after it chunks of nothing at most.
    uint32_t found = 0;
    int taken = 0;
    do {
        for (; restLength > 0; ++rest, --restLength) {
            if (taken == 4) return false;
            found = found << 8 | *rest;
            ++taken;
        }
    } while (stream.Next(&rest, &restLength));
    *checksum = found;
    return taken == 4;
}

// `adler` with `size` more bytes added, for any size (zlib takes 32-bit lengths).
uLong AddToAdler32(uLong adler, const uint8_t* bytes, size_t size) {
    constexpr size_t kPiece = size_t{1} << 30;
    for (size_t done = 0; done < size; done += kPiece)
        adler = adler32(adler, bytes + done, static_cast<uInt>(std::min(kPiece, size - done)));
    return adler;
}

// Undoes the rows' filters as the rows arrive, adding up the stream's checksum over them
// first; false on a row that never comes or an unknown filter, which also stops the
// inflating.
bool UnfilterArrivingRows(uint8_t* rows, size_t rowBytes, size_t height, int bytesPerPixel,
                          Handover* handover, uint32_t* sum) {
    uLong adler = adler32(0, nullptr, 0);
    for (size_t y = 0; y < height; ++y) {
        const size_t needed = (y + 1) * (rowBytes + 1);
        if (handover->WaitFor(needed) < needed) {
            handover->Stop();
            return false;
        }
        // Rows above are packed below this one's filtered bytes, which are still as inflated.
        adler = AddToAdler32(adler, rows + y * (rowBytes + 1), rowBytes + 1);
        if (!UnfilterRow(rows, rowBytes, y, bytesPerPixel)) {
            handover->Stop();
            return false;
        }
    }
    *sum = static_cast<uint32_t>(adler);
    return true;
}

// Inflating and unfiltering side by side, or one after the other where a thread is not to
// be had or an image is too small to pay for one.
bool InflateAndUnfilter(const uint8_t* file, size_t at, size_t chunks, uint8_t* buffer,
                        size_t rowBytes, size_t height, int bytesPerPixel) {
    constexpr size_t kSmallestShared = size_t{1} << 20;
    const size_t filtered = (rowBytes + 1) * height;
    Handover handover;
    bool unfiltered = false;
    uint32_t sum = 0;
    std::thread rows;
    if (filtered >= kSmallestShared) {
        try {
            rows = std::thread([&] {
                unfiltered =
                    UnfilterArrivingRows(buffer, rowBytes, height, bytesPerPixel, &handover, &sum);
            });
        } catch (const std::system_error&) {}
    }
    uint32_t checksum = 0;
    const bool inflated = InflateChunks(file, at, chunks, buffer, filtered, &handover, &checksum);
    if (rows.joinable()) {
        rows.join();
    } else if (inflated) {
        sum = static_cast<uint32_t>(AddToAdler32(adler32(0, nullptr, 0), buffer, filtered));
        unfiltered = UnfilterRows(buffer, rowBytes, height, bytesPerPixel);
    }
    return inflated && unfiltered && sum == checksum;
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
    RgbBuffer buffer(static_cast<uint8_t*>(std::malloc(allocated)));
    if (buffer == nullptr) return false;
    {
        // Done with before the buffer is resized below.
        const PagesWrittenAhead writtenAhead(buffer.get(), allocated);
        if (!InflateAndUnfilter(file, at, chunks, buffer.get(), rowBytes, height, channels))
            return false;
    }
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
