#include "PagesWrittenAhead.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace {

constexpr uintptr_t kPage = 4096;
// Below this, the thread gains little: at 2048² (12 MB) it cost the command-line tool as much
// as it saved, its heap being written in ahead already.
constexpr size_t kSmallest = size_t{16} << 20;
// Written in steps, in the order the decoder writes, so that it meets written pages first.
constexpr uintptr_t kStep = uintptr_t{2} << 20;

}  // namespace

PagesWrittenAhead::PagesWrittenAhead(void* data, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (bytes < kSmallest || last <= first) return;
    try {
        thread_ = std::thread([first, last] {
            // Advice: where the system refuses it, the decoder faults its pages in itself.
            for (uintptr_t at = first; at < last; at += kStep)
                if (madvise(reinterpret_cast<void*>(at), std::min(kStep, last - at),
                            MADV_POPULATE_WRITE) != 0)
                    return;
        });
    } catch (const std::system_error&) {
        // No thread to be had: the decoder writes its pages in itself.
    }
#else
    (void)data;
    (void)bytes;
#endif
}

PagesWrittenAhead::~PagesWrittenAhead() {
    if (thread_.joinable()) thread_.join();
}
