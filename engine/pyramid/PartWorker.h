// A thread that runs a part of a range for the thread that calls, kept from one call to the
// next: starting a thread costs about 60 microseconds here, as much as a small level's
// stage, and a run makes hundreds of calls. Each calling thread has its own, so two
// pyramids built at once in two threads never wait for each other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class PartWorker {
public:
    PartWorker() = default;
    PartWorker(const PartWorker&) = delete;
    PartWorker& operator=(const PartWorker&) = delete;
    ~PartWorker();

    // Runs task(argument) on the worker, starting its thread on first use; false when no
    // thread can be had or a task is still running, and the caller runs it itself.
    bool Post(void (*task)(void*), void* argument);
    // Returns once the posted task is done.
    void Wait();

private:
    void Loop();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::condition_variable finished_;
    void (*task_)(void*) = nullptr;
    void* argument_ = nullptr;
    // Tasks posted and tasks finished; the caller and the worker spin on them briefly before
    // sleeping, since the next task or the end of this one is usually microseconds away.
    std::atomic<uint64_t> postedCount_{0};
    std::atomic<uint64_t> finishedCount_{0};
    bool stopping_ = false;
    bool failed_ = false;
};

// Workers a calling thread keeps at most: with the caller, one thread per share of a range.
constexpr int kMostWorkers = 7;

// The calling thread's worker number `index` (0 is the second thread of ForParts); null when
// none can be made.
PartWorker* ThisThreadsWorker(int index = 0);

// The threads this process can run at once (1 when the system does not tell), as found on
// first use.
int MachineThreads();
