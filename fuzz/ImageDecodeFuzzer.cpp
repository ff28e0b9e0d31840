// libFuzzer target: any bytes through the decoders the window and orlimo-segment use. The
// pixel bound keeps a header that claims a huge image from filling the fuzzer's memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = InitImageFiles().empty();
    if (!started) std::abort();
    RgbImage image;
    const std::string error = DecodeImageBytes(data, size, int64_t{1} << 22, &image);
    // A decoded image is whole: touch every sample so a short buffer shows under ASan.
    if (error.empty()) {
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < image.Bytes(); ++i)
            sum = static_cast<uint8_t>(sum + image.pixels.get()[i]);
    }
    return 0;
}
