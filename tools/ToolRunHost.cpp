#include "ToolRunHost.h"

#include <algorithm>
#include <system_error>

#include "RunMemory.h"

uint64_t WrittenRunBytes(SegmentationMethod method, uint64_t pixels) {
    // A pyramid over pixels writes 96 to 112 bytes a pixel at 1 MP; the watershed methods
    // 21 to 30, of which more than 16 MB in large arrays from 1 to 4 MP.
    constexpr uint64_t kWatershedBytes = uint64_t{16} << 20;
    switch (method) {
        case SegmentationMethod::Pyramid: return 64 * pixels;
        case SegmentationMethod::Watershed:
        case SegmentationMethod::WatershedPyramid: return std::min(16 * pixels, kWatershedBytes);
    }
    return 0;
}

void ToolRunHost::BeforeDecode(SegmentationMethod method, uint64_t pixels) {
    AfterFile();
    const uint64_t bytes = WrittenRunBytes(method, pixels);
    try {
        fill_ = std::thread([bytes] { PrepareRunMemory(bytes); });
    } catch (const std::system_error&) {
        // No thread to be had: the run writes its pages in itself.
    }
}

void ToolRunHost::AfterFile() {
    if (fill_.joinable()) fill_.join();
}
