// PNG chunks written: what the PNG writer puts out, and what tests and fuzzing targets build
// files of their own from (chunks cut anywhere, damaged or not).
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ByteOrder.h"

// A chunk of `type` holding `size` bytes of `data`, its checksum computed.
inline void AppendPngChunk(std::string* out, const char* type, const char* data, size_t size) {
    AppendBigEndian32(out, static_cast<uint32_t>(size));
    const size_t typeAt = out->size();
    out->append(type, 4);
    out->append(data, size);
    AppendBigEndian32(
        out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out->data() + typeAt),
                                         static_cast<uInt>(4 + size))));
}

// The signature and the header chunk of an 8-bit, non-interlaced image.
inline std::string PngStart(int width, int height, int colourType) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    AppendBigEndian32(&header, static_cast<uint32_t>(width));
    AppendBigEndian32(&header, static_cast<uint32_t>(height));
    header += {8, static_cast<char>(colourType), 0, 0, 0};
    AppendPngChunk(&out, "IHDR", header.data(), header.size());
    return out;
}
