#include "ReadAhead.h"

namespace vellora {

namespace {

// Thrown through the walk from push() once the import has stopped; never leaves this file.
struct WalkStopped
{
};

// A reader is woken once this many files wait unread: the importing thread reads the file at the head of the
// line itself when no reader has taken it, so a wake-up for every single file would cost more than it saves
// when the heads are in memory, and gains nothing when they are on disk (a listing brings many files at once).
constexpr std::size_t WakeReaderAt = 2;

} // namespace

ReadAhead::ReadAhead(std::size_t readers, std::size_t stepsInFlight, Walk walk)
    : m_slots(stepsInFlight > 0 ? stepsInFlight : 1)
{
    try {
        m_threads.reserve(readers + 1);
        m_threads.emplace_back([this, walk = std::move(walk)] { runWalk(walk); });
        for (std::size_t i = 0; i < readers; ++i)
            m_threads.emplace_back([this] { runReader(); });
    } catch (...) {
        stop();
        throw;
    }
}

ReadAhead::~ReadAhead()
{
    stop();
}

void ReadAhead::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_space.notify_all();
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

void ReadAhead::runWalk(const Walk& walk)
{
    std::exception_ptr error;
    try {
        walk(*this);
    } catch (const WalkStopped&) {
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(m_mutex);
        m_walkDone = true;
        m_walkError = error;
    }
    m_work.notify_all();
    m_ready.notify_all();
}

void ReadAhead::push(StepKind kind, const std::string& path, PathType type)
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping && m_tail - m_head >= m_slots.size()) {
        m_walkWaiting = true;
        m_space.wait(lock);
    }
    if (m_stopping)
        throw WalkStopped {};
    // The slot at the tail is seen by no other thread until the tail moves past it.
    Slot& free = slot(m_tail);
    free.step.kind = kind;
    free.step.path = path;
    free.step.type = type;
    free.state = SlotState::Queued;
    ++m_tail;
    const bool wakeReader = kind == StepKind::File && ++m_queuedFiles >= WakeReaderAt && m_idleReaders > 0;
    const bool wakeImport = m_importWaiting;
    lock.unlock();
    if (wakeReader)
        m_work.notify_one();
    if (wakeImport)
        m_ready.notify_one();
}

void ReadAhead::runReader()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stopping)
            return;
        if (m_nextToRead < m_head)
            m_nextToRead = m_head;
        while (m_nextToRead < m_tail
            && (slot(m_nextToRead).step.kind != StepKind::File || slot(m_nextToRead).state != SlotState::Queued))
            ++m_nextToRead;
        if (m_nextToRead == m_tail) {
            if (m_walkDone)
                return;
            ++m_idleReaders;
            m_work.wait(lock);
            --m_idleReaders;
            continue;
        }
        Slot& taken = slot(m_nextToRead++);
        taken.state = SlotState::Reading;
        --m_queuedFiles;
        // Until it is Ready, the slot is this reader's alone: the walk does not reuse it, the import waits.
        lock.unlock();
        taken.step.head.read(taken.step.path, taken.step.type);
        lock.lock();
        taken.state = SlotState::Ready;
        if (m_importWaiting)
            m_ready.notify_one();
    }
}

ReadAhead::Step* ReadAhead::next()
{
    std::unique_lock lock(m_mutex);
    while (m_head == m_tail && !m_walkDone) {
        m_importWaiting = true;
        m_ready.wait(lock);
        m_importWaiting = false;
    }
    if (m_head == m_tail) {
        if (m_walkError)
            std::rethrow_exception(m_walkError);
        return nullptr;
    }
    Slot& current = slot(m_head);
    if (current.step.kind == StepKind::File) {
        if (current.state == SlotState::Queued) {
            // No reader has come to it yet: waiting for one would only be slower.
            current.state = SlotState::Reading;
            --m_queuedFiles;
            lock.unlock();
            current.step.head.read(current.step.path, current.step.type);
            lock.lock();
            current.state = SlotState::Ready;
        }
        while (current.state != SlotState::Ready) {
            m_importWaiting = true;
            m_ready.wait(lock);
            m_importWaiting = false;
        }
    }
    return &current.step;
}

void ReadAhead::release()
{
    Slot& done = slot(m_head);
    // A head that recognition did not take (a cancelled import) is closed here, outside the lock.
    done.step.head.clear();
    std::unique_lock lock(m_mutex);
    ++m_head;
    // The walk goes on once half the slots are free, not at every one, to spare a wake-up per file.
    const bool wakeWalk = m_walkWaiting && m_tail - m_head <= m_slots.size() / 2;
    if (wakeWalk)
        m_walkWaiting = false;
    lock.unlock();
    if (wakeWalk)
        m_space.notify_one();
}

} // namespace vellora
