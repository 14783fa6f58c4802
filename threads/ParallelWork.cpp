// SPDX-License-Identifier: GPL-3.0-or-later

#include "threads/ParallelWork.h"

#include "threads/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace vellora {

namespace {

// At most this many threads: a sort of a million nodes gains little beyond it, and a shared machine is left room.
constexpr std::size_t kMostThreads = 16;

} // namespace

std::size_t processorsAvailable()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<std::size_t>(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

std::size_t parallelThreads(std::size_t tasks)
{
    return std::max<std::size_t>(1, std::min({tasks, processorsAvailable(), kMostThreads}));
}

void runInParallel(std::size_t tasks, const std::function<void(std::size_t task)>& work)
{
    std::atomic<std::size_t> next {0};
    std::atomic<bool> failed {false};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto drain = [&] {
        for (;;) {
            const std::size_t task = next.fetch_add(1, std::memory_order_relaxed);
            if (task >= tasks || failed.load(std::memory_order_relaxed))
                return;
            try {
                work(task);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failureLock);
                if (!failure)
                    failure = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };

    // The helpers are the pool's: each drains beside this thread, which waits for every one it handed work to.
    std::mutex helpersLock;
    std::condition_variable helpersDone;
    std::size_t helpersRunning = 0;
    const std::size_t threads = parallelThreads(tasks);
    for (std::size_t i = 1; i < threads; ++i) {
        std::function<void()> helper = [&] {
            drain();
            const std::lock_guard<std::mutex> hold(helpersLock);
            --helpersRunning;
            helpersDone.notify_one();
        };
        {
            const std::lock_guard<std::mutex> hold(helpersLock);
            ++helpersRunning;
        }
        if (!WorkPool::shared().hand(helper)) {
            // No more workers to be had: those given work, and this thread, do the rest.
            const std::lock_guard<std::mutex> hold(helpersLock);
            --helpersRunning;
            break;
        }
    }
    drain();
    {
        std::unique_lock<std::mutex> hold(helpersLock);
        helpersDone.wait(hold, [&] { return helpersRunning == 0; });
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vellora
