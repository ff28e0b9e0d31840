// The two parts of ForParts and the shares of ForShares: each index once, the parts past the
// first on threads kept from call to call, one set of such threads per calling thread, and a
// forked child that still gets its own.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "pyramid/Parallel.h"

namespace {

// The system's number for the calling thread: unlike std::thread::id, not handed to the next
// thread as soon as one ends.
long SystemThread() { return syscall(SYS_gettid); }

// Runs ForParts over [0, n) and checks that every index was visited once, by the part the
// split gives it; returns the thread that ran the second part (0 when there was none).
long CoverOnce(int32_t n) {
    std::vector<std::atomic<int>> visits(static_cast<size_t>(n));
    const int32_t middle = SecondPartBegin(n);
    long second = 0;
    std::atomic<int> wrongPart{0};
    ForParts(n, middle, [&](int32_t begin, int32_t end, int part) {
        if (part == 1) second = SystemThread();
        for (int32_t i = begin; i < end; ++i) {
            visits[static_cast<size_t>(i)]++;
            if ((i >= middle) != (part == 1)) wrongPart++;
        }
    });
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(visits[static_cast<size_t>(i)].load(), 1) << i;
    EXPECT_EQ(wrongPart.load(), 0);
    return second;
}

TEST(PartWorker, SecondPartRunsOnOneKeptThreadCallAfterCall) {
    const int32_t n = 3 * kParallelVertices + 7;
    std::set<long> seconds;
    for (int call = 0; call < 200; ++call) seconds.insert(CoverOnce(n));
    ASSERT_EQ(seconds.size(), 1u);
    EXPECT_NE(*seconds.begin(), SystemThread());
    // A range too small to split runs on the caller alone.
    EXPECT_EQ(CoverOnce(kParallelVertices - 1), 0);
}

TEST(PartWorker, TwoCallingThreadsHaveAWorkerEach) {
    const int32_t n = 2 * kParallelVertices;
    long workers[2] = {0, 0};
    std::thread callers[2];
    for (int c = 0; c < 2; ++c) {
        callers[c] = std::thread([&, c] {
            std::set<long> seen;
            for (int call = 0; call < 100; ++call) seen.insert(CoverOnce(n));
            EXPECT_EQ(seen.size(), 1u);
            workers[c] = *seen.begin();
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_NE(workers[0], workers[1]);
}

// A part that itself splits a range finds the worker busy and runs the inner parts itself.
TEST(PartWorker, SplitInsideAPartRunsOnItsCaller) {
    const int32_t n = 2 * kParallelVertices;
    std::mutex guard;
    std::vector<int> inner(static_cast<size_t>(n), 0);
    ForParts(n, SecondPartBegin(n), [&](int32_t, int32_t, int part) {
        if (part != 0) return;
        ForParts(n, SecondPartBegin(n), [&](int32_t begin, int32_t end, int) {
            std::lock_guard<std::mutex> lock(guard);
            for (int32_t i = begin; i < end; ++i) inner[static_cast<size_t>(i)]++;
        });
    });
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(inner[static_cast<size_t>(i)], 1) << i;
}

// The parent's worker thread does not exist in a forked child; the child must not wait for
// it. The child gives up after a few seconds rather than hang the test.
TEST(PartWorker, ForkedChildSplitsWithItsOwnWorker) {
    const int32_t n = 2 * kParallelVertices;
    CoverOnce(n);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        alarm(10);
        bool covered = true;
        for (int call = 0; call < 20; ++call) {
            std::vector<int> visits(static_cast<size_t>(n), 0);
            ForParts(n, SecondPartBegin(n), [&](int32_t begin, int32_t end, int) {
                for (int32_t i = begin; i < end; ++i) visits[static_cast<size_t>(i)]++;
            });
            for (int v : visits) covered = covered && v == 1;
        }
        _exit(covered ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child stopped by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs ForShares over [0, n) in `shares` shares; checks that every index was visited once,
// by the share that ShareBegin gives it, and returns the thread of each share.
std::vector<long> ShareThreadsOf(int32_t n, int shares) {
    std::vector<std::atomic<int>> visits(static_cast<size_t>(n));
    std::vector<long> threads(static_cast<size_t>(shares), 0);
    std::atomic<int> wrongShare{0};
    ForShares(n, shares, [&](int32_t begin, int32_t end, int share) {
        threads[static_cast<size_t>(share)] = SystemThread();
        if (begin != ShareBegin(n, share, shares) || end != ShareBegin(n, share + 1, shares))
            wrongShare++;
        for (int32_t i = begin; i < end; ++i) visits[static_cast<size_t>(i)]++;
    });
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(visits[static_cast<size_t>(i)].load(), 1) << i;
    EXPECT_EQ(wrongShare.load(), 0);
    return threads;
}

TEST(ForShares, EachShareRunsOnAThreadOfItsOwnKeptCallAfterCall) {
    for (int shares : {2, 3, kMostShares}) {
        const int32_t n = shares * kParallelVertices + 5;
        const std::vector<long> first = ShareThreadsOf(n, shares);
        EXPECT_EQ(first[0], SystemThread());
        EXPECT_EQ(std::set<long>(first.begin(), first.end()).size(), static_cast<size_t>(shares));
        for (int call = 0; call < 50; ++call) EXPECT_EQ(ShareThreadsOf(n, shares), first);
    }
}

// The first worker is kept busy, as a nested split would find it: its share runs on the
// caller, the others still on their workers.
TEST(ForShares, AShareWhoseWorkerIsBusyRunsOnTheCaller) {
    PartWorker* worker = ThisThreadsWorker(0);
    ASSERT_NE(worker, nullptr);
    std::atomic<bool> release{false};
    auto hold = [](void* flag) {
        while (!static_cast<std::atomic<bool>*>(flag)->load()) std::this_thread::yield();
    };
    ASSERT_TRUE(worker->Post(hold, &release));
    const std::vector<long> threads = ShareThreadsOf(3 * kParallelVertices, 3);
    release = true;
    worker->Wait();
    EXPECT_EQ(threads[0], SystemThread());
    EXPECT_EQ(threads[1], SystemThread());
    EXPECT_NE(threads[2], SystemThread());
}

TEST(ForShares, ShareCountFollowsTheSizeAndTheRunsLimit) {
    struct Case {
        int32_t n;
        size_t samples;
        int32_t threads;
        int shares;
    };
    const Case cases[] = {
        {kParallelVertices - 1, kParallelVertices - 1, 8, 1},  // too small to share
        {kParallelVertices, kParallelVertices, 8, 1},          // one share's worth
        {3 * kParallelVertices, 3 * kParallelVertices, 8, 3},  // as many as it holds
        {100 * kParallelVertices, 100 * kParallelVertices, 5, 5},
        {100 * kParallelVertices, 100 * kParallelVertices, 1, 1},
        {100 * kParallelVertices, 100 * kParallelVertices, 40, kMostShares},
        {3, 100 * kParallelVertices, 8, 3},  // three long rows: a share each
        {1, 100 * kParallelVertices, 8, 1},
    };
    for (const Case& c : cases) {
        RunControl control;
        control.threads = c.threads;
        EXPECT_EQ(ShareCount(c.n, c.samples, &control), c.shares)
            << c.n << " " << c.samples << " " << c.threads;
    }
    // With no limit, the machine's threads, within what the size allows.
    const int machine = MachineThreads() < kMostShares ? MachineThreads() : kMostShares;
    EXPECT_EQ(ShareCount(100 * kParallelVertices, nullptr), machine);
    RunControl unlimited;
    EXPECT_EQ(ShareCount(100 * kParallelVertices, &unlimited), machine);
}

}  // namespace
