// PNG files written byte by byte, for tests and fuzzing targets that need files a library
// would not write: chunks cut anywhere, damaged or not, with checksums that hold.
#pragma once

#include <cstdint>
#include <string>

#include "PngChunkWriter.h"

inline void Put32(std::string* out, uint32_t v) { AppendBigEndian32(out, v); }

inline void PutChunk(std::string* out, const char* type, const std::string& data) {
    AppendPngChunk(out, type, data.data(), data.size());
}
