// SPDX-License-Identifier: GPL-3.0-or-later

#include "threads/WorkPool.h"

#include "threads/ParallelWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vellora::runAside;

TEST(WorkPool, RunsWorkAsideAndHandsBackItsResultOrItsFailure)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::future<std::thread::id> where = runAside([] { return std::this_thread::get_id(); });
    EXPECT_NE(where.get(), caller);

    std::future<int> failed = runAside([]() -> int { throw std::runtime_error("the work failed"); });
    EXPECT_THROW(failed.get(), std::runtime_error);
}

// A job that waits for another one never holds it up: every job gets a worker of its own, never a place in a
// queue behind one that waits.
TEST(WorkPool, AJobThatWaitsForAnotherDoesNotHoldItUp)
{
    std::mutex lock;
    std::condition_variable changed;
    int released = 0;
    constexpr int kWaiting = 6;
    std::vector<std::future<void>> waiting;
    for (int i = 0; i < kWaiting; ++i) {
        waiting.push_back(runAside([&] {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return released > 0; });
        }));
    }
    // Given after the waiting ones, and what they wait for.
    std::future<void> releasing = runAside([&] {
        const std::lock_guard<std::mutex> hold(lock);
        released = 1;
        changed.notify_all();
    });
    releasing.get();
    for (std::future<void>& job : waiting)
        job.get();
}

TEST(WorkPool, WorkersTakeNoSignal)
{
    const bool blocked = runAside([] {
        sigset_t mask;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        return ::sigismember(&mask, SIGTERM) == 1 && ::sigismember(&mask, SIGINT) == 1
            && ::sigismember(&mask, SIGHUP) == 1;
    }).get();
    EXPECT_TRUE(blocked);
}

// A child made by fork has none of its parent's workers; its own pool starts them again, and a parallel loop
// still ends.
TEST(WorkPool, AChildOfForkRunsItsWorkOnWorkersOfItsOwn)
{
    // The parent's workers are there, busy and idle, when it forks.
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::future<void> busy = runAside([&] {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return done; });
    });
    runAside([] {}).get();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<int> sum {0};
        vellora::runInParallel(64, [&](std::size_t task) { sum += static_cast<int>(task); });
        const int aside = runAside([] { return 7; }).get();
        ::_exit(sum == 64 * 63 / 2 && aside == 7 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    {
        const std::lock_guard<std::mutex> hold(lock);
        done = true;
        changed.notify_all();
    }
    busy.get();
}

} // namespace
