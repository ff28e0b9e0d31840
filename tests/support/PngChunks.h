// PNG files written byte by byte, for tests and fuzzing targets that need files a library
// would not write: chunks cut anywhere, damaged or not, with checksums that hold.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

inline void Put32(std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(v >> shift));
}

// A chunk of `type` holding `data`, its checksum computed.
inline void PutChunk(std::string* out, const char* type, const std::string& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out->size();
    *out += type;
    *out += data;
    Put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out->data() + typeAt),
                                           4 + static_cast<uInt>(data.size()))));
}

// The signature and the header chunk of an 8-bit, non-interlaced image.
inline std::string PngStart(int width, int height, int colourType) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    Put32(&header, static_cast<uint32_t>(width));
    Put32(&header, static_cast<uint32_t>(height));
    header += {8, static_cast<char>(colourType), 0, 0, 0};
    PutChunk(&out, "IHDR", header);
    return out;
}
