#include "LargeAlloc.h"

#include <malloc.h>
#if defined(__unix__)
#include <pthread.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Smaller arrays are few in a run, and the heap serves them from its own free blocks.
constexpr size_t kKeptArray = size_t{128} << 10;
constexpr int kKeptSlots = 256;

// Released arrays kept for reuse, oldest first.
struct KeptArrays {
    std::mutex mutex;
    // Written under the lock; read without it to skip the lock in a program that keeps
    // nothing (a budget of 0 leaves nothing kept).
    std::atomic<size_t> budget{0};
    size_t bytes = 0;
    int count = 0;
    void* data[kKeptSlots] = {};
    size_t size[kKeptSlots] = {};

    // Removes slot i, keeping the order of the others.
    void* Take(int i) {
        void* taken = data[i];
        bytes -= size[i];
        for (int j = i + 1; j < count; ++j) {
            data[j - 1] = data[j];
            size[j - 1] = size[j];
        }
        --count;
        return taken;
    }
};

// Arrays taken out of the kept ones under the lock, freed once it is let go.
struct Evicted {
    void* data[kKeptSlots];
    int count = 0;

    void Add(void* array) { data[count++] = array; }
    ~Evicted() {
        for (int i = 0; i < count; ++i) std::free(data[i]);
    }
};

KeptArrays& Kept() {
    static KeptArrays kept;
#if defined(__unix__)
    // A child forked while another thread held the lock would wait for it forever.
    static const int registered = pthread_atfork(
        [] { kept.mutex.lock(); }, [] { kept.mutex.unlock(); }, [] { kept.mutex.unlock(); });
    (void)registered;
#endif
    return kept;
}

// count * size, or false when it overflows.
bool Bytes(size_t count, size_t size, size_t* bytes) {
    if (size != 0 && count > SIZE_MAX / size) return false;
    *bytes = count * size;
    return true;
}

// The smallest kept array of bytes or more (up to twice bytes, or eight times when `growing`:
// the rest is room for the growth to come, and an array far larger is left for a request of
// its size), taken out of the kept ones. When none serves, kept arrays of as many bytes,
// oldest first, are freed instead (null returned): the request takes fresh memory, and the
// kept arrays must not add to the run's peak the memory it takes.
void* TakeKept(size_t bytes, bool growing) {
    KeptArrays& kept = Kept();
    if (bytes < kKeptArray || kept.budget.load(std::memory_order_relaxed) == 0) return nullptr;
    Evicted evicted;
    {
        const std::lock_guard<std::mutex> lock(kept.mutex);
        int best = -1;
        for (int i = 0; i < kept.count; ++i) {
            if (kept.size[i] < bytes || kept.size[i] / (growing ? 8 : 2) > bytes) continue;
            if (best < 0 || kept.size[i] <= kept.size[best]) best = i;  // the newest of equals
        }
        if (best >= 0) return kept.Take(best);
        size_t freed = 0;
        while (kept.count > 0 && freed < bytes) {
            freed += kept.size[0];
            evicted.Add(kept.Take(0));
        }
    }
    return nullptr;
}

}  // namespace

void* AllocateLargeUnfilled(size_t count, size_t size) {
    size_t bytes = 0;
    if (!Bytes(count, size, &bytes)) return nullptr;
    if (void* reused = TakeKept(bytes, false)) return reused;
    return std::malloc(bytes > 0 ? bytes : 1);
}

// A grown array moves into a kept one, whose pages are written already, where one serves.
void* ReallocateLargeUnfilled(void* data, size_t count, size_t size) {
    size_t bytes = 0;
    if (!Bytes(count, size, &bytes)) return nullptr;
    const size_t had = data != nullptr ? malloc_usable_size(data) : 0;
    if (bytes > had) {
        if (void* reused = TakeKept(bytes, true)) {
            if (had > 0) std::memcpy(reused, data, had);
            ReleaseLarge(data);
            return reused;
        }
    }
    return std::realloc(data, bytes > 0 ? bytes : 1);
}

size_t LargeArrayRoom(const void* data, size_t size) {
    return data == nullptr || size == 0 ? 0 : malloc_usable_size(const_cast<void*>(data)) / size;
}

void ReleaseLarge(void* data) {
    if (data == nullptr) return;
    KeptArrays& kept = Kept();
    if (kept.budget.load(std::memory_order_relaxed) == 0) {
        std::free(data);
        return;
    }
    const size_t size = malloc_usable_size(data);
    Evicted evicted;
    {
        const std::lock_guard<std::mutex> lock(kept.mutex);
        const size_t budget = kept.budget.load(std::memory_order_relaxed);
        if (size >= kKeptArray && size <= budget) {
            while (kept.count > 0 && (kept.count == kKeptSlots || kept.bytes + size > budget))
                evicted.Add(kept.Take(0));
            kept.data[kept.count] = data;
            kept.size[kept.count] = size;
            kept.bytes += size;
            ++kept.count;
            return;
        }
    }
    std::free(data);
}

void KeepReleasedLargeArrays(size_t budget) {
    KeptArrays& kept = Kept();
    Evicted evicted;
    const std::lock_guard<std::mutex> lock(kept.mutex);
    kept.budget.store(budget, std::memory_order_relaxed);
    while (kept.count > 0 && kept.bytes > budget) evicted.Add(kept.Take(0));
}

size_t KeptLargeArrayBytes() {
    KeptArrays& kept = Kept();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.bytes;
}
