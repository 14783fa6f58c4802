// SPDX-License-Identifier: GPL-3.0-or-later

#include "ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace vellora {

namespace {

// At most this many threads: a sort of a million nodes gains little beyond it, and a shared machine is left room.
constexpr std::size_t kMostThreads = 16;

std::size_t processorsAvailable()
{
#if defined(__linux__)
    // The processors this process may run on (taskset, a container's set), not all the machine has.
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

} // namespace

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

    std::vector<std::thread> helpers;
    const std::size_t threads = parallelThreads(tasks);
    try {
        helpers.reserve(threads - 1);
        for (std::size_t i = 1; i < threads; ++i)
            helpers.emplace_back(drain);
    } catch (const std::system_error&) {
        // No more threads to be had: those started, and this one, do the rest.
    } catch (const std::bad_alloc&) {
    }
    drain();
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vellora
