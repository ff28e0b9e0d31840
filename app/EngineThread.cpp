/*
 * Runs posted tasks one at a time, in the order posted, on a single thread that the first post
 * starts. Post wraps the task, queues it under the mutex and wakes Loop, which takes it out and
 * runs it with the mutex free. The caller's future becomes ready when the task ends and carries an
 * exception the task threw.
 */
#include "EngineThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

class TaskThread {
public:
    // Tasks still queued are run before the join returns, because Loop leaves only when the queue
    // is empty.
    ~TaskThread() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    std::future<void> Post(std::function<void()> task) {
        std::packaged_task<void()> packaged(std::move(task));
        std::future<void> done = packaged.get_future();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Started under the lock, so two first posts cannot both start a thread. If starting
            // throws, nothing has been queued.
            if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
            tasks_.push_back(std::move(packaged));
        }
        wake_.notify_one();
        return done;
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            std::packaged_task<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            // Released while the task runs, so other threads, or the task itself, can post
            // meanwhile.
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

std::future<void> EngineThread::Post(std::function<void()> task) {
    // Built at the first post and destroyed at program exit, where the destructor waits for the
    // thread.
    static TaskThread thread;
    return thread.Post(std::move(task));
}
