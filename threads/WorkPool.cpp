// SPDX-License-Identifier: GPL-3.0-or-later

#include "threads/WorkPool.h"

#include <condition_variable>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace vellora {

namespace {

// More than the parallel loops of a save and its paths file at once ever ask for, with the few jobs that wait
// beside them; past it a job is run by the thread that gives it.
constexpr std::size_t kMostWorkers = 64;

} // namespace

struct WorkPool::Worker
{
    std::thread thread;
    std::condition_variable wake;
    std::function<void()> job;
    bool hasJob = false;
};

WorkPool& WorkPool::shared()
{
    static WorkPool pool;
    return pool;
}

WorkPool::WorkPool()
{
    // The lock is held across a fork, so that the child's copy of the pool is never one a worker was changing.
    ::pthread_atfork([] { shared().m_lock.lock(); }, [] { shared().m_lock.unlock(); },
        [] {
            shared().forgetAfterFork();
            shared().m_lock.unlock();
        });
}

WorkPool::~WorkPool()
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_ending = true;
        for (const auto& worker : m_workers)
            worker->wake.notify_one();
    }
    for (const auto& worker : m_workers)
        worker->thread.join();
}

void WorkPool::forgetAfterFork()
{
    // The workers' threads do not exist in the child, so they can be neither joined nor destroyed: they are left
    // as they are, and the child starts its own when it needs them.
    new std::vector<std::unique_ptr<Worker>>(std::move(m_workers));
    m_workers.clear();
    m_idle.clear();
}

std::size_t WorkPool::workers() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_workers.size();
}

bool WorkPool::hand(std::function<void()>& job)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_ending)
        return false;
    if (!m_idle.empty()) {
        Worker* worker = m_idle.back();
        m_idle.pop_back();
        worker->job = std::move(job);
        worker->hasJob = true;
        worker->wake.notify_one();
        return true;
    }
    if (m_workers.size() >= kMostWorkers)
        return false;
    m_workers.reserve(m_workers.size() + 1);
    auto worker = std::make_unique<Worker>();
    worker->job = std::move(job);
    worker->hasJob = true;
    // A worker takes no signal: it starts with all of them blocked, so that a signal for the process goes to a
    // thread that waits for it (or holds it, as the command line does during a save), as it did before the
    // worker was made.
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        worker->thread = std::thread([this, started = worker.get()] { run(*started); });
    } catch (const std::system_error&) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        job = std::move(worker->job);
        return false;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    m_workers.push_back(std::move(worker));
    return true;
}

void WorkPool::run(Worker& worker)
{
    ::pthread_setname_np(::pthread_self(), "vellora-work");
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        worker.wake.wait(hold, [&] { return worker.hasJob || m_ending; });
        if (!worker.hasJob)
            return;
        std::function<void()> job = std::move(worker.job);
        worker.job = nullptr;
        worker.hasJob = false;
        hold.unlock();
        job();
        // What the job holds goes before the worker is idle again: a descriptor closed, a task's state let go.
        job = nullptr;
        hold.lock();
        m_idle.push_back(&worker);
    }
}

} // namespace vellora
