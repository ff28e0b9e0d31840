// libFuzzer target: PNG image data decoded without libpng must agree with libpng, refusals
// and repairs included. Random files almost never get past a chunk checksum, so this target
// wraps the fuzzer's bytes, taken as a raw deflate stream, into a file whose checksums all
// hold: the zlib stream's own too, computed over what the stream inflates to. What is then
// left to compare is how the two read a malformed stream, cut into chunks anywhere.
//
// Input: byte 0 the colour type (grey, RGB, grey + alpha, RGBA), byte 1 the width (1-64),
// byte 2 the height (1-16), byte 3 where the stream is cut into two chunks, the rest the
// deflate stream.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PngFile.h"
#include "support/PngChunks.h"

namespace {

// What the raw stream inflates to as far as zlib takes it, at most one byte past `room`: the
// bytes whose checksum the stream then carries.
std::vector<uint8_t> Inflated(const uint8_t* stream, size_t size, size_t room) {
    std::vector<uint8_t> out(room + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    z.next_in = const_cast<Bytef*>(stream);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

std::string File(int colourType, int width, int height, size_t cut, const uint8_t* stream,
                 size_t size, const std::vector<uint8_t>& inflated) {
    std::string zlib("\x78\x9c", 2);
    zlib.append(reinterpret_cast<const char*>(stream), size);
    Put32(&zlib, static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), inflated.data(),
                                               static_cast<uInt>(inflated.size()))));
    std::string file = PngStart(width, height, colourType);
    cut = cut < zlib.size() ? cut : zlib.size();
    PutChunk(&file, "IDAT", zlib.substr(0, cut));
    PutChunk(&file, "IDAT", zlib.substr(cut));
    PutChunk(&file, "IEND", "");
    return file;
}

struct Decoded {
    std::string error;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const Decoded& o) const {
        return error == o.error && width == o.width && height == o.height && rgb == o.rgb;
    }
};

Decoded Decode(const std::string& file, bool throughLibpng) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    RgbImage image;
    Decoded d;
    d.error = throughLibpng ? DecodePngThroughLibpng(bytes, file.size(), 1 << 20, &image)
                            : DecodePng(bytes, file.size(), 1 << 20, &image);
    if (d.error.empty()) {
        d.width = image.width;
        d.height = image.height;
        d.rgb.assign(image.pixels.get(), image.pixels.get() + image.Bytes());
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static const int kColourTypes[4] = {0, 2, 4, 6};
    static const int kChannels[4] = {1, 3, 2, 4};
    const int kind = data[0] & 3;
    const int width = 1 + data[1] % 64, height = 1 + data[2] % 16;
    const size_t cut = data[3];
    const uint8_t* stream = data + 4;
    const size_t length = size - 4;
    const size_t room =
        static_cast<size_t>(height) * (1 + static_cast<size_t>(width) * kChannels[kind]);
    const std::string file = File(kColourTypes[kind], width, height, cut, stream, length,
                                  Inflated(stream, length, room));
    if (!(Decode(file, false) == Decode(file, true))) std::abort();
    return 0;
}
