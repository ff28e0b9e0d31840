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

// The chunks' zlib stream into exactly `bytes` bytes, as libpng inflates it (the window the
// stream's header gives, the stream's own checksum checked), published as it goes; false
// unless the stream ends exactly where the chunks do, with every byte written.
bool InflateChunks(const uint8_t* file, size_t at, size_t chunks, uint8_t* into, size_t bytes,
                   Handover* handover) {
    z_stream z{};
    if (inflateInit2(&z, 0) != Z_OK) return false;
    int status = Z_OK;
    size_t written = 0;
    for (size_t c = 0; c < chunks && (status == Z_OK || status == Z_STREAM_END); ++c) {
        const uint32_t length = BigEndian32(file + at);
        z.next_in = const_cast<Bytef*>(file + at + kChunkHeader);
        z.avail_in = length;
        at += kChunkHeader + length + kChunkCrc;
        // A window under 32 KB: zlib refuses a distance beyond it or not depending on how
        // much it is asked to write at a time, which libpng does row by row.
        if (z.total_in == 0 && z.avail_in > 0 && z.next_in[0] >> 4 != 7) status = Z_DATA_ERROR;
        while (z.avail_in > 0 && status == Z_OK && !handover->Stopped()) {
            // Past the image's last byte, the stream may still hold its checksum: a byte of
            // room shows whether it holds more data than the image.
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
        // Chunks of nothing may follow the stream's end; data may not.
        if (status == Z_STREAM_END && z.avail_in > 0) status = Z_DATA_ERROR;
    }
    inflateEnd(&z);
    handover->Publish(written, true);
    return status == Z_STREAM_END && written == bytes && !handover->Stopped();
}

// Undoes the rows' filters as the rows arrive; false on a row that never comes or an
// unknown filter, which also stops the inflating.
bool UnfilterArrivingRows(uint8_t* rows, size_t rowBytes, size_t height, int bytesPerPixel,
                          Handover* handover) {
    for (size_t y = 0; y < height; ++y) {
        const size_t needed = (y + 1) * (rowBytes + 1);
        if (handover->WaitFor(needed) < needed || !UnfilterRow(rows, rowBytes, y, bytesPerPixel)) {
            handover->Stop();
            return false;
        }
    }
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
    std::thread rows;
    if (filtered >= kSmallestShared) {
        try {
            rows = std::thread([&] {
                unfiltered =
                    UnfilterArrivingRows(buffer, rowBytes, height, bytesPerPixel, &handover);
            });
        } catch (const std::system_error&) {}
    }
    const bool inflated = InflateChunks(file, at, chunks, buffer, filtered, &handover);
    if (rows.joinable()) {
        rows.join();
    } else if (inflated) {
        unfiltered = UnfilterRows(buffer, rowBytes, height, bytesPerPixel);
    }
    return inflated && unfiltered;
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
