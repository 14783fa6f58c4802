// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/BackgroundImport.h"

#include "ThreadName.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace vellora {

// The import's destination and hooks on its own thread, and the steps on their way to the taker.
class BackgroundImport::Handover final : public BookDestination, public ImportHooks
{
public:
    // Zero becomes 1, since with no room at all add() would wait until cancelled.
    Handover(ImportRequest request, std::function<void()> ready, std::size_t readAheadThreads, std::size_t stepsWaiting)
        : request(std::move(request))
        , m_ready(std::move(ready))
        , m_readAheadThreads(readAheadThreads)
        , m_stepsWaiting(stepsWaiting > 0 ? stepsWaiting : 1)
    {
    }

    const ImportRequest request;

    void add(RecognisedBook&& book) override
    {
        // The steps the taker has filed come back with their texts: freed here, on the thread that made them,
        // where the allocator takes them back at once, and outside the lock, which the taker waits for. Their room
        // takes the next steps, so that no vector of steps grows afresh for each batch.
        std::vector<Step> spent;
        if (m_spentWaiting.load(std::memory_order_acquire)) {
            {
                std::lock_guard lock(m_mutex);
                spent.swap(m_spent);
                m_spentWaiting.store(false, std::memory_order_relaxed);
            }
            spent.clear();
        }
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [this] { return m_cancelled || m_steps.size() < m_stepsWaiting; });
        if (m_cancelled)
            return;
        if (m_steps.empty() && spent.capacity() > m_steps.capacity())
            m_steps.swap(spent);
        m_steps.push_back({std::move(book.path), std::move(book.title)});
        cue(lock);
    }

    bool cancelRequested() override { return m_cancelledFlag.load(std::memory_order_relaxed); }

    void directoryEntered(const std::string& dir) override
    {
        std::unique_lock lock(m_mutex);
        if (m_cancelled)
            return;
        // A step without a title is a directory. Entering A, B and C with no book between leaves
        // only C, so directories need no wait: a limit of 1 can hold one book plus one directory.
        if (!m_steps.empty() && !m_steps.back().title)
            m_steps.back().path = dir;
        else
            m_steps.push_back({dir, std::nullopt});
        cue(lock);
    }

    std::size_t readAheadThreads() override { return m_readAheadThreads; }

    void headSampled(bool readInAnotherCodePage) override
    {
        m_sampled.fetch_add(1, std::memory_order_relaxed);
        if (readInAnotherCodePage)
            m_readOtherwise.fetch_add(1, std::memory_order_relaxed);
    }
    HeadSample headSample() const
    {
        return {m_sampled.load(std::memory_order_relaxed), m_readOtherwise.load(std::memory_order_relaxed)};
    }

    void finish(ImportOutcome outcome, std::exception_ptr error)
    {
        std::unique_lock lock(m_mutex);
        m_ended = true;
        m_outcome = outcome;
        m_error = std::move(error);
        cue(lock);
    }

    void cancel()
    {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
            m_cancelledFlag.store(true, std::memory_order_relaxed);
            m_steps.clear();
        }
        m_space.notify_all();
    }

    bool waiting()
    {
        std::lock_guard lock(m_mutex);
        return !m_steps.empty() || m_ended;
    }

    Taken take(std::vector<Step>&& spent)
    {
        Taken taken;
        {
            std::lock_guard lock(m_mutex);
            if (m_spent.empty() && spent.capacity() > 0 && !m_cancelled) {
                m_spent.swap(spent);
                m_spentWaiting.store(true, std::memory_order_release);
            }
            taken.steps.swap(m_steps);
            m_cued = false;
            if (m_ended) {
                taken.ended = true;
                taken.outcome = m_outcome;
                taken.error = m_error;
            }
        }
        m_space.notify_all();
        return taken;
    }

private:
    // One cue at a time: the taker takes everything that waits when it comes, so further steps need none.
    void cue(std::unique_lock<std::mutex>& lock)
    {
        if (m_cued)
            return;
        m_cued = true;
        // Unlocked first, so that m_ready may itself call take(); callers must not touch guarded
        // members after cue().
        lock.unlock();
        m_ready();
    }

    const std::function<void()> m_ready;
    const std::size_t m_readAheadThreads;
    const std::size_t m_stepsWaiting;
    std::mutex m_mutex;
    std::condition_variable m_space;
    std::vector<Step> m_steps;
    // Handed back by the taker, for the import to free; m_spentWaiting while it holds some, read without the lock.
    std::vector<Step> m_spent;
    std::atomic<bool> m_spentWaiting {false};
    bool m_cued = false;
    bool m_cancelled = false;
    // The same, read by the import between two files without the lock.
    std::atomic<bool> m_cancelledFlag {false};
    std::atomic<std::size_t> m_sampled {0};
    std::atomic<std::size_t> m_readOtherwise {0};
    bool m_ended = false;
    ImportOutcome m_outcome = ImportOutcome::Completed;
    std::exception_ptr m_error;
};

BackgroundImport::BackgroundImport(
    ImportRequest request, std::function<void()> ready, std::size_t readAheadThreads, std::size_t stepsWaiting)
    : m_handover(std::make_unique<Handover>(std::move(request), std::move(ready), readAheadThreads, stepsWaiting))
{
    // The raw pointer stays valid because the destructor joins the thread before m_handover is
    // destroyed.
    m_thread = std::thread([handover = m_handover.get()] {
        nameThisThread("vellora-import");
        ImportOutcome outcome = ImportOutcome::Completed;
        std::exception_ptr error;
        try {
            outcome = Import(handover->request, *handover, *handover);
        } catch (...) {
            error = std::current_exception();
        }
        handover->finish(outcome, std::move(error));
    });
}

BackgroundImport::~BackgroundImport()
{
    m_handover->cancel();
    m_thread.join();
}

void BackgroundImport::cancel()
{
    m_handover->cancel();
}

BackgroundImport::Taken BackgroundImport::take(std::vector<Step>&& spent)
{
    return m_handover->take(std::move(spent));
}

bool BackgroundImport::waiting() const
{
    return m_handover->waiting();
}

BackgroundImport::HeadSample BackgroundImport::headSample() const
{
    return m_handover->headSample();
}

} // namespace vellora
