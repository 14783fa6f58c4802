// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace vellora {

// The process's workers for the core's work beside the calling thread: the parts of a parallel loop
// (runInParallel), work whose result is awaited later (runAside), and work nobody waits for (closeInBackground).
// A job is handed to an idle worker, or to one started for it, and never waits in a queue behind another job: a job
// that waits for another thread (a save's paths file for its catalogue's stamp) holds no other job up. Workers stay
// once started, idle until the next job, and are joined as the process ends, each after the job it has. A child
// made by fork has none of its parent's threads: its pool starts again empty.
class WorkPool
{
public:
    static WorkPool& shared();

    // Hands job (which must not throw) over to a worker, taking it from the caller, and returns true; false when no
    // worker is to be had (no thread can be started, or the process is ending), with job left to the caller to run
    // itself.
    bool hand(std::function<void()>& job);

    // The workers started so far, idle or busy.
    std::size_t workers() const;

    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

private:
    struct Worker;

    WorkPool();
    ~WorkPool();
    void run(Worker& worker);
    void forgetAfterFork();

    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<Worker*> m_idle;
    bool m_ending = false;
};

// Runs work on a worker of the pool and returns its future, which holds what work returns or throws. Throws
// std::system_error, as a thread that cannot be started does, when no worker is to be had: work may wait for
// what its caller does next. The future does not wait in its destructor: a caller whose work refers to things it
// owns waits for it before they go.
template<typename Work> std::future<std::invoke_result_t<Work&>> runAside(Work work)
{
    using Result = std::invoke_result_t<Work&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    std::function<void()> job = [task] { (*task)(); };
    if (!WorkPool::shared().hand(job))
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no worker");
    return result;
}

} // namespace vellora
