// The clock that times a segmentation: milliseconds of a monotonic clock, so only
// differences between two readings mean anything.
#pragma once

#include <chrono>
#include <cstdint>

inline int64_t ProcessClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
