// SPDX-License-Identifier: GPL-3.0-or-later

#include "threads/ParallelWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using vellora::parallelThreads;
using vellora::runInParallel;

namespace {

// Tests the parallel loop: each task index runs exactly once, a task's exception reaches the
// caller after the other running tasks have ended, and the thread count stays within its limits.
// Tasks run on several threads at once, so what they count is atomic.
TEST(ParallelWork, RunsEveryTaskOnceAndReturnsWhenAllHaveEnded)
{
    for (const std::size_t tasks : {0u, 1u, 2u, 17u, 1000u}) {
        SCOPED_TRACE(tasks);
        std::vector<std::atomic<int>> runs(tasks);
        runInParallel(tasks, [&](std::size_t task) { runs[task].fetch_add(1); });
        for (std::size_t task = 0; task < tasks; ++task)
            EXPECT_EQ(runs[task].load(), 1) << task;
    }
}

TEST(ParallelWork, AFailingTaskIsRethrownOnceAllThreadsHaveStopped)
{
    std::atomic<int> running {0};
    // Starts at a value no count can reach, so the last check cannot pass unless the catch block
    // ran.
    std::atomic<int> stillRunningAtTheEnd {-1};
    try {
        // Tasks that never start leave the balance alone, so the test need not know how many ran.
        runInParallel(200, [&](std::size_t task) {
            ++running;
            if (task == 3)
                throw std::runtime_error("task 3");
            --running;
        });
        FAIL() << "nothing was thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "task 3");
        // Only the failed task, which never got to its decrement, is counted: every other has ended.
        stillRunningAtTheEnd = running.load();
    }
    EXPECT_EQ(stillRunningAtTheEnd.load(), 1);
}

TEST(ParallelWork, UsesNoMoreThreadsThanTasksOrProcessors)
{
    EXPECT_EQ(parallelThreads(0), 1u);
    EXPECT_EQ(parallelThreads(1), 1u);
    EXPECT_LE(parallelThreads(3), 3u);
    const unsigned processors = std::thread::hardware_concurrency();
    // The library may return 0 when it cannot tell the number of processors; there is then no
    // limit to compare with.
    if (processors > 0) {
        EXPECT_LE(parallelThreads(1000), processors);
    }
}

} // namespace
