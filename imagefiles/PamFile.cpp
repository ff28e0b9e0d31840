// "P7", then lines of a keyword and its value (comments start with #) up to ENDHDR, then
// the samples, one or two bytes each (most significant first), tuple after tuple.
#include "PamFile.h"

#include <cstring>

namespace {

// Parses a PAM header and turns the samples after it into 8-bit RGB. ReadHeader does all the text
// work for both entry points: PamSize keeps only the width and height, while DecodePam goes on to
// match the tuple type with the depth, check the pixel limit and the bytes left, and only then
// allocate and convert. Errors travel as text, empty on success. The caller's image is assigned
// after the last sample, so a failed decode leaves it as it was.
bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Zero means "not given yet" for the four numbers, which works because Number refuses zero.
struct Header {
    uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupleType;
    size_t dataAt = 0;
};

struct TupleType {
    const char* name;
    uint32_t depth;
    bool colour;
};

// A type without colour has its first sample copied to all three channels. Alpha samples are read
// and checked but not kept.
constexpr TupleType kTupleTypes[] = {
    {"BLACKANDWHITE", 1, false},
    {"BLACKANDWHITE_ALPHA", 2, false},
    {"GRAYSCALE", 1, false},
    {"GRAYSCALE_ALPHA", 2, false},
    {"RGB", 3, true},
    {"RGB_ALPHA", 4, true},
};

// A whole decimal number from 1 to limit.
bool Number(const std::string& text, uint32_t limit, uint32_t* value) {
    // Ten digits are enough for every limit and keep v far from overflowing.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v == 0 || v > limit) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

std::string ReadHeader(const uint8_t* b, size_t size, Header* h) {
    if (!LooksLikePam(b, size)) return "not a PAM file";
    size_t at = 3;
    uint32_t* numbers[] = {&h->width, &h->height, &h->depth, &h->maxval};
    static const char* const kNames[] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    // The order matches numbers and kNames. INT32_MAX lets DecodePam cast the sides to int, and
    // depth 4 is the size of its sample array.
    static const uint32_t kLimits[] = {INT32_MAX, INT32_MAX, 4, 65535};
    bool typed = false;
    while (true) {
        // at is one past a newline, so it can equal size but not exceed it; the search then covers
        // no bytes and the header counts as unfinished.
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(b + at, '\n', size - at));
        if (end == nullptr) return "PAM header has no ENDHDR line";
        const size_t lineEnd = static_cast<size_t>(end - b);
        size_t p = at;
        // Moved on before the line is parsed, so that each continue below goes to the next line.
        at = lineEnd + 1;
        while (p < lineEnd && IsBlank(b[p])) ++p;
        if (p == lineEnd || b[p] == '#') continue;
        size_t q = p;
        while (q < lineEnd && !IsBlank(b[q])) ++q;
        const std::string keyword(reinterpret_cast<const char*>(b + p), q - p);
        while (q < lineEnd && IsBlank(b[q])) ++q;
        size_t r = lineEnd;
        while (r > q && IsBlank(b[r - 1])) --r;
        const std::string value(reinterpret_cast<const char*>(b + q), r - q);
        if (keyword == "ENDHDR") {
            if (!value.empty()) return "PAM ENDHDR line holds more than ENDHDR";
            break;
        }
        if (keyword == "TUPLTYPE") {
            // Repeated TUPLTYPE lines are joined with a space: "RGB" and "X" give "RGB X", which
            // DecodePam then refuses as unknown.
            if (typed) h->tupleType += ' ';
            h->tupleType += value;
            typed = true;
            continue;
        }
        bool known = false;
        for (int k = 0; k < 4; ++k) {
            if (keyword != kNames[k]) continue;
            known = true;
            if (*numbers[k] != 0) return std::string("PAM header gives ") + kNames[k] + " twice";
            if (!Number(value, kLimits[k], numbers[k]))
                return std::string("PAM ") + kNames[k] + " '" + value + "' is not from 1 to " +
                       std::to_string(kLimits[k]);
        }
        if (!known) return "PAM header line '" + keyword + "' is not known";
    }
    for (int k = 0; k < 4; ++k)
        if (*numbers[k] == 0) return std::string("PAM header has no ") + kNames[k];
    // at already lies behind the newline of the ENDHDR line, where the samples begin.
    h->dataAt = at;
    return {};
}

}  // namespace

bool LooksLikePam(const uint8_t* b, size_t size) {
    return size >= 3 && b[0] == 'P' && b[1] == '7' && b[2] == '\n';
}

bool PamSize(const uint8_t* b, size_t size, int64_t* width, int64_t* height) {
    Header h;
    if (!ReadHeader(b, size, &h).empty()) return false;
    *width = h.width;
    *height = h.height;
    return true;
}

std::string DecodePam(const uint8_t* b, size_t size, int64_t maxPixels, RgbImage* image) {
    Header h;
    std::string error = ReadHeader(b, size, &h);
    if (!error.empty()) return error;
    // Without a tuple type, the depth says what the tuples are.
    if (h.tupleType.empty()) {
        // ReadHeader has limited the depth to 1 to 4, so the index is within the table.
        static const char* const kByDepth[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
        h.tupleType = kByDepth[h.depth - 1];
    }
    const TupleType* type = nullptr;
    for (const TupleType& t : kTupleTypes)
        if (h.tupleType == t.name) type = &t;
    if (type == nullptr) return "PAM tuple type '" + h.tupleType + "' is not read";
    if (type->depth != h.depth)
        return "PAM tuple type " + h.tupleType + " has depth " + std::to_string(type->depth) +
               ", not " + std::to_string(h.depth);
    // rfind from position 0 tests the prefix, which also covers BLACKANDWHITE_ALPHA.
    if (h.tupleType.rfind("BLACKANDWHITE", 0) == 0 && h.maxval != 1)
        return "PAM black-and-white tuples have MAXVAL 1, not " + std::to_string(h.maxval);
    // Compared by division, so no product is needed before the size is known to be acceptable.
    if (h.width > maxPixels / h.height)
        return "PAM size " + std::to_string(h.width) + " x " + std::to_string(h.height) +
               " is out of range";
    const size_t sampleBytes = h.maxval > 255 ? 2 : 1;
    // For 100 x 50 with depth 3 and MAXVAL 65535 this is 30000 bytes. Bytes beyond that are
    // ignored.
    const uint64_t needed = uint64_t{h.width} * h.height * h.depth * sampleBytes;
    if (needed > size - h.dataAt) return "PAM file cut short in its samples";

    RgbImage out;
    if (!AllocateRgb(&out, static_cast<int>(h.width), static_cast<int>(h.height)))
        return "not enough memory to decode the PAM";
    const uint8_t* in = b + h.dataAt;
    uint8_t* pixel = out.pixels.get();
    const size_t pixels = size_t{h.width} * h.height;
    const uint32_t maxval = h.maxval;
    for (size_t i = 0; i < pixels; ++i, pixel += 3) {
        uint32_t v[4];
        for (uint32_t c = 0; c < h.depth; ++c, in += sampleBytes) {
            v[c] = sampleBytes == 1 ? in[0] : (uint32_t{in[0]} << 8) | in[1];
            if (v[c] > maxval) return "PAM sample is larger than its maximum value";
        }
        for (int c = 0; c < 3; ++c) {
            const uint32_t s = v[type->colour ? c : 0];
            // Adding maxval / 2 rounds to nearest: with MAXVAL 1023, sample 512 gives (130560 +
            // 511) / 1023 = 128. Even 65535 * 255 fits in 32 bits.
            pixel[c] = static_cast<uint8_t>(maxval == 255 ? s : (s * 255 + maxval / 2) / maxval);
        }
    }
    *image = std::move(out);
    return {};
}
