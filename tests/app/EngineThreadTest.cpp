#include "EngineThread.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace {

// Runs share one thread, not the caller's, in the order they were posted; each future is
// ready only once its task has returned.
TEST(EngineThread, RunsTakeTurnsOnOneThreadOfTheirOwn) {
    std::vector<int> order;
    std::vector<std::thread::id> threads(3);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::future<void>> done;
    for (int i = 0; i < 3; ++i) {
        done.push_back(EngineThread::Post([&, i] {
            if (i == 0) released.wait();
            order.push_back(i);
            threads[i] = std::this_thread::get_id();
        }));
    }
    // The first task holds the thread: none of them has finished.
    for (auto& d : done)
        EXPECT_EQ(d.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    for (auto& d : done) d.get();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], threads[0]);
    EXPECT_EQ(threads[2], threads[0]);
    // A later run comes to the same thread.
    std::thread::id later;
    EngineThread::Post([&] { later = std::this_thread::get_id(); }).get();
    EXPECT_EQ(later, threads[0]);
}

}  // namespace
