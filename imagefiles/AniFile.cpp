// Chunks are a four-letter name, a 32-bit length and the data, padded to an even length.
// The "anih" header must say the frames are icons, and as many as the "fram" list holds.
#include "AniFile.h"

#include <algorithm>
#include <cstring>

#include "IcoFile.h"

namespace {

uint32_t U32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

constexpr size_t kChunkHeader = 8;
constexpr size_t kAnihBytes = 36;
constexpr uint32_t kFramesAreIcons = 1;

struct Chunk {
    const uint8_t* name = nullptr;
    const uint8_t* data = nullptr;
    size_t bytes = 0;
};

// Walks the chunks in [at, end) of b; cut chunks end the walk with an error.
class Chunks {
public:
    Chunks(const uint8_t* b, size_t at, size_t end) : b_(b), at_(at), end_(end) {}

    // False at the end; on a chunk that overruns its parent, false with error set.
    bool Next(Chunk* chunk, std::string* error) {
        if (at_ >= end_) return false;
        if (end_ - at_ < kChunkHeader) {
            *error = "ANI chunk header is cut short";
            return false;
        }
        const uint8_t* h = b_ + at_;
        const size_t bytes = U32(h + 4);
        if (bytes > end_ - at_ - kChunkHeader) {
            *error = "ANI chunk '" + std::string(reinterpret_cast<const char*>(h), 4) +
                     "' runs past its container";
            return false;
        }
        *chunk = {h, h + kChunkHeader, bytes};
        at_ += kChunkHeader + bytes + (bytes & 1);
        return true;
    }

private:
    const uint8_t* b_;
    size_t at_;
    size_t end_;
};

bool Named(const Chunk& c, const char* name) { return std::memcmp(c.name, name, 4) == 0; }

// The first frame and the number of frames; an error when the file is not consistent.
std::string FindFrames(const uint8_t* b, size_t size, Chunk* first, size_t* frames) {
    if (!LooksLikeAni(b, size)) return "not an ANI file";
    const uint64_t riffEnd = uint64_t{U32(b + 4)} + kChunkHeader;
    if (riffEnd > size) return "ANI file is shorter than its RIFF header says";
    Chunks top(b, 12, static_cast<size_t>(riffEnd));
    Chunk c;
    std::string error;
    bool header = false, list = false;
    uint32_t headerFrames = 0;
    *frames = 0;
    while (top.Next(&c, &error)) {
        if (Named(c, "anih")) {
            if (header) return "ANI file has two anih headers";
            if (c.bytes < kAnihBytes || U32(c.data) != kAnihBytes)
                return "ANI anih header is not 36 bytes";
            if ((U32(c.data + 32) & kFramesAreIcons) == 0)
                return "ANI frames are raw bitmaps, which are not read";
            headerFrames = U32(c.data + 4);
            header = true;
        } else if (Named(c, "LIST") && c.bytes >= 4 && std::memcmp(c.data, "fram", 4) == 0) {
            if (list) return "ANI file has two frame lists";
            list = true;
            const size_t at = static_cast<size_t>(c.data - b) + 4;
            Chunks inner(b, at, at + c.bytes - 4);
            Chunk frame;
            while (inner.Next(&frame, &error)) {
                if (!Named(frame, "icon")) continue;
                if (*frames == 0) *first = frame;
                ++*frames;
            }
            if (!error.empty()) return error;
        }
    }
    if (!error.empty()) return error;
    if (!header) return "ANI file has no anih header";
    if (*frames == 0) return "ANI file has no icon frames";
    if (headerFrames != *frames)
        return "ANI header says " + std::to_string(headerFrames) + " frames, its list holds " +
               std::to_string(*frames);
    return {};
}

}  // namespace

bool LooksLikeAni(const uint8_t* b, size_t size) {
    return size >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "ACON", 4) == 0;
}

bool AniFirstFrame(const uint8_t* b, size_t size, const uint8_t** frame, size_t* frameBytes) {
    if (!LooksLikeAni(b, size)) return false;
    // Only the way to the first frame is walked: the rest may lie past the bytes given.
    uint64_t at = 12;
    while (at + kChunkHeader + 4 <= size) {
        const uint8_t* h = b + at;
        const uint64_t end = at + kChunkHeader + U32(h + 4);
        if (std::memcmp(h, "LIST", 4) == 0 && std::memcmp(h + 8, "fram", 4) == 0) {
            for (uint64_t in = at + kChunkHeader + 4; in < end && in + kChunkHeader <= size;) {
                const uint8_t* f = b + in;
                const uint32_t bytes = U32(f + 4);
                if (std::memcmp(f, "icon", 4) == 0) {
                    *frame = f + kChunkHeader;
                    *frameBytes =
                        static_cast<size_t>(std::min<uint64_t>(bytes, size - (in + kChunkHeader)));
                    return true;
                }
                in += kChunkHeader + bytes + (bytes & 1);
            }
            return false;
        }
        at = end + (end & 1);
    }
    return false;
}

std::string DecodeAni(const uint8_t* b, size_t size, int64_t maxPixels, RgbImage* image) {
    Chunk first;
    size_t frames = 0;
    std::string error = FindFrames(b, size, &first, &frames);
    if (!error.empty()) return error;
    if (IcoKind(first.data, first.bytes) == 0) return "ANI first frame is not an icon";
    error = DecodeIco(first.data, first.bytes, maxPixels, image);
    return error.empty() ? error : "ANI first frame: " + error;
}
