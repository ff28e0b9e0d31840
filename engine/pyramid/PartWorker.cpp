#include "pyramid/PartWorker.h"

#include <sched.h>
#include <unistd.h>

#include <new>
#include <system_error>

namespace {

// Polling before a thread goes to sleep: about 80 microseconds here (a pause lasts longer
// on some processors than on others).
constexpr int kSpins = 4000;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A forked child has the parent's record of the worker but not its thread: the record is
// abandoned there (never used nor destroyed) and the child makes its own.
struct WorkerSlot {
    PartWorker* workers[kMostWorkers] = {};
    pid_t owner = 0;
    ~WorkerSlot() {
        if (owner != getpid()) return;
        for (PartWorker* worker : workers) delete worker;
    }
};

thread_local WorkerSlot t_slot;

}  // namespace

PartWorker::~PartWorker() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    posted_.notify_one();
    thread_.join();
}

bool PartWorker::Post(void (*task)(void*), void* argument) {
    if (failed_) return false;
    if (finishedCount_.load(std::memory_order_acquire) !=
        postedCount_.load(std::memory_order_relaxed))
        return false;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            // Remembered, so later posts fail at once instead of trying to start a thread again.
            failed_ = true;
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = task;
        argument_ = argument;
        // Raised under the same lock that sets the task, so Loop never pairs a new count with an
        // old task.
        postedCount_.fetch_add(1, std::memory_order_release);
    }
    posted_.notify_one();
    return true;
}

void PartWorker::Wait() {
    const uint64_t target = postedCount_.load(std::memory_order_relaxed);
    for (int i = 0; i < kSpins; ++i) {
        // Acquire pairs with Loop's release store, making the task's writes visible to the caller.
        if (finishedCount_.load(std::memory_order_acquire) == target) return;
        Pause();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return finishedCount_.load(std::memory_order_acquire) == target; });
}

void PartWorker::Loop() {
    uint64_t done = 0;
    for (;;) {
        for (int i = 0; i < kSpins && postedCount_.load(std::memory_order_acquire) == done; ++i)
            Pause();
        void (*task)(void*) = nullptr;
        void* argument = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            posted_.wait(lock, [&] {
                return stopping_ || postedCount_.load(std::memory_order_relaxed) != done;
            });
            // A task posted before the stop still runs: with 3 posted and done at 2 the loop goes
            // on, and returns next round.
            if (postedCount_.load(std::memory_order_relaxed) == done) return;  // stopping
            task = task_;
            argument = argument_;
        }
        task(argument);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Stored under the mutex, so Wait cannot miss the change between its test and its
            // sleep.
            finishedCount_.store(++done, std::memory_order_release);
        }
        finished_.notify_one();
    }
}

PartWorker* ThisThreadsWorker(int index) {
    if (index < 0 || index >= kMostWorkers) return nullptr;
    const pid_t self = getpid();
    if (t_slot.owner != self) {
        for (PartWorker*& worker : t_slot.workers) worker = nullptr;
        t_slot.owner = self;
    }
    PartWorker*& worker = t_slot.workers[index];
    if (worker == nullptr) worker = new (std::nothrow) PartWorker;
    return worker;
}

int MachineThreads() {
    // The processors the process may run on, which a container or `taskset` may have cut
    // down from those the machine has.
    static const int threads = [] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
            return CPU_COUNT(&allowed);
        const unsigned n = std::thread::hardware_concurrency();
        return n == 0 ? 1 : static_cast<int>(n);
    }();
    return threads;
}
