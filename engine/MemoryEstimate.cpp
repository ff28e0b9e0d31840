// The per-pixel figures come from measured peak memory of whole runs; they are retuned
// whenever the engine's data structures change.
#include "MemoryEstimate.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Peak growth of the whole process per pixel, measured on photographs from 1 to 24
// megapixels (orlimo-segment, PNG in and out): the watershed about 12, the watershed and
// pyramid about 22 and the pyramid over pixels 60 to 72 bytes. The watershed's and the
// combined method's figures are rounded up well past that: their peaks depend most on the
// picture.
constexpr uint64_t kWatershedBytesPerPixel = 40;
constexpr uint64_t kPyramidBytesPerPixel = 80;
constexpr uint64_t kWatershedPyramidBytesPerPixel = 60;
// Program, libraries, the decoded image and the written file's encoder.
constexpr uint64_t kFixedBytes = uint64_t{64} << 20;
// Peaks vary with the picture (more regions, longer lists): a quarter more is kept free.
constexpr uint64_t kMarginNumerator = 5;
constexpr uint64_t kMarginDenominator = 4;

uint64_t BytesPerPixel(SegmentationMethod method) {
    switch (method) {
        case SegmentationMethod::Watershed: return kWatershedBytesPerPixel;
        case SegmentationMethod::Pyramid: return kPyramidBytesPerPixel;
        case SegmentationMethod::WatershedPyramid: return kWatershedPyramidBytesPerPixel;
    }
    return kPyramidBytesPerPixel;
}

// A "Name:   1234 kB" line of a /proc file, in bytes.
std::optional<uint64_t> ProcKilobytes(const char* file, const std::string& name) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
        std::istringstream fields(line.substr(name.size() + 1));
        uint64_t kilobytes = 0;
        if (fields >> kilobytes) return kilobytes * 1024;
    }
    return std::nullopt;
}

}  // namespace

uint64_t EstimateSegmentationBytes(SegmentationMethod method, int64_t width, int64_t height) {
    const uint64_t pixels = static_cast<uint64_t>(std::max<int64_t>(width, 0)) *
                            static_cast<uint64_t>(std::max<int64_t>(height, 0));
    return (BytesPerPixel(method) * pixels + kFixedBytes) * kMarginNumerator / kMarginDenominator;
}

std::optional<uint64_t> AvailableMemoryBytes() {
    std::optional<uint64_t> available = ProcKilobytes("/proc/meminfo", "MemAvailable");
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const uint64_t used = ProcKilobytes("/proc/self/status", "VmSize").value_or(0);
        const uint64_t cap = static_cast<uint64_t>(limit.rlim_cur);
        const uint64_t headroom = cap > used ? cap - used : 0;
        available = available ? std::min(*available, headroom) : headroom;
    }
    return available;
}

std::string MemoryText(uint64_t bytes) {
    char text[32];
    const double megabytes = static_cast<double>(bytes) / (1024.0 * 1024.0);
    if (megabytes >= 1024.0)
        std::snprintf(text, sizeof text, "%.1f GB", megabytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.0f MB", megabytes);
    return text;
}

std::string MemoryShortfall(SegmentationMethod method, int64_t width, int64_t height) {
    const uint64_t needed = EstimateSegmentationBytes(method, width, height);
    const std::optional<uint64_t> available = AvailableMemoryBytes();
    if (!available || needed <= *available) return {};
    return "it needs about " + MemoryText(needed) + ", " + MemoryText(*available) +
           " are available";
}

std::string CheckSegmentationMemory(SegmentationMethod method, const std::string& name,
                                    int64_t width, int64_t height) {
    const std::string shortfall = MemoryShortfall(method, width, height);
    if (shortfall.empty()) return {};
    return "not enough memory to segment " + (name.empty() ? "the image" : name) + " (" +
           std::to_string(width) + " x " + std::to_string(height) + " pixels): " + shortfall;
}
