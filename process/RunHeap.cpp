#include "RunHeap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <system_error>

#include "BatchHeapPolicy.h"

namespace {

// What a pyramid over pixels draws from the heap at most, per pixel (its peak is lower).
constexpr uint64_t kHeapBytesPerPixel = 112;
// The reserve must stay below kBatchKeptHeapBytes once freed, or it would be given back at once.
constexpr uint64_t kLargestReserve = kBatchKeptHeapBytes - (size_t{8} << 20);
// The C library's own limit on mapped arrays, put back once the reserve is had.
constexpr int kDefaultMappedArrays = 65536;
constexpr uintptr_t kPage = 4096;
// Memory written in at a time ahead of a run: about a millisecond's worth.
constexpr size_t kFillStep = size_t{2} << 20;

// Grows the heap by the reserve of a run over `pixels` pixels and frees it;
// *bytes is set to its size and the address where it began is returned (0 when it could
// not be had).
uintptr_t ReserveHeap(uint64_t pixels, size_t* bytes) {
    const uint64_t wanted = std::min(pixels * kHeapBytesPerPixel, kLargestReserve);
    *bytes = static_cast<size_t>(wanted);
    // From the heap itself: as a mapping of its own it would go back to the system on free.
    mallopt(M_MMAP_MAX, 0);
    void* block = std::malloc(*bytes);
    mallopt(M_MMAP_MAX, kDefaultMappedArrays);
    if (block == nullptr) return 0;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    std::free(block);
    return start;
}

}  // namespace

bool FillsAheadOfDecoding(uint64_t pixels) {
    // Three bytes a pixel decoded; a compressed file is smaller still.
    return pixels <= static_cast<uint64_t>(kBatchOwnMappingBytes) / 3;
}

void PrepareHeapForRun(uint64_t pixels) {
    size_t bytes = 0;
    ReserveHeap(pixels, &bytes);
}

HeapFill::HeapFill(uint64_t pixels, uint64_t bytes) {
    size_t reserved = 0;
    const uintptr_t start = ReserveHeap(pixels, &reserved);
    if (start == 0) return;
    const uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = start + reserved;
    const uint64_t wanted = std::min<uint64_t>(bytes, end > first ? end - first : 0);
    const size_t length = static_cast<size_t>(wanted) & ~(kPage - 1);
    if (length == 0) return;
#if defined(MADV_POPULATE_WRITE)
    try {
        // Advice: where the system refuses it, nothing is written in. A step at a time: the
        // advice holds the process's address space for the whole range it is given, and the
        // caller, which maps (a thread's stack, a large array) while it decodes, would wait
        // for all of it.
        thread_ = std::thread([first, length] {
            for (size_t done = 0; done < length; done += kFillStep) {
                void* from = reinterpret_cast<void*>(first + done);
                if (madvise(from, std::min(kFillStep, length - done), MADV_POPULATE_WRITE) != 0)
                    return;
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the run writes its pages in itself.
    }
#endif
}

void HeapFill::Wait() {
    if (thread_.joinable()) thread_.join();
}

namespace {

// Heap memory that every run of the method writes, measured on photographs and kept below
// what they write: a pyramid over pixels 54 to 68 bytes a pixel at 1 to 4 MP, the watershed
// methods 21 to 30, of which more than 16 MB from the heap at 1 to 4 MP. Written in while
// the image is decoded, it raises no peak.
uint64_t WrittenHeapBytes(SegmentationMethod method, uint64_t pixels) {
    constexpr uint64_t kWatershedBytes = uint64_t{16} << 20;
    switch (method) {
        case SegmentationMethod::Pyramid: return 48 * pixels;
        case SegmentationMethod::Watershed:
        case SegmentationMethod::WatershedPyramid: return std::min(16 * pixels, kWatershedBytes);
    }
    return 0;
}

}  // namespace

void BatchRunHost::BeforeDecode(SegmentationMethod method, uint64_t pixels) {
    // Written in while the image is decoded and the run begins.
    if (FillsAheadOfDecoding(pixels)) fill_.emplace(pixels, WrittenHeapBytes(method, pixels));
}

void BatchRunHost::BeforeRun(uint64_t pixels) {
    // Without a fill ahead, the heap is readied now, with nothing written in.
    if (!fill_) PrepareHeapForRun(pixels);
}
