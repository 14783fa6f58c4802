// SPDX-License-Identifier: GPL-3.0-or-later

#include "ReadAhead.h"

#include "DescriptorBudget.h"
#include "ThreadName.h"
#include "files/PathNames.h"
#include "threads/ParallelWork.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <limits>
#include <fcntl.h>
#include <unistd.h>

namespace vellora {

namespace {

// Thrown through the walk from push() once the import has stopped; never leaves this file.
struct WalkStopped
{
};

// Whether the heads come from the disk or from memory decides what the pool is worth. A head that waits for the
// disk costs a hundred times a wake-up, so then a reader is woken for every coming file and the walk's next
// directories are listed ahead. A head in memory costs about as much as the wake-up that would hand it to a
// reader: then the importing thread reads its own heads, readers are woken only for a backlog, and nothing is
// listed twice. The import starts out assuming the disk and turns to memory after a run of quick reads.
constexpr auto SlowRead = std::chrono::microseconds(150);
constexpr int SlowReadsToDoubtMemory = 3;
constexpr std::size_t WakeReaderAtFromDisk = 1;
constexpr std::size_t WakeReaderAtFromMemory = 32;
// From memory one reader keeps ahead of the importing thread; more would only wait for the lock and for the
// processors, and it leaves the next few files to the importing thread so that neither waits for the other.
constexpr std::size_t ReadersFromMemory = 1;
constexpr std::size_t ImportLeadFromMemory = 8;
// A head parsed whole where it is read (an FB2 book's description) costs tens of microseconds of processor even
// from memory, well above a wake-up: while such heads come, readers share the parsing with the importing thread,
// as many as there are processors beside it and no more than this, past which they only queue for the lock. A
// run of heads that are not parsed turns that off again.
constexpr int ParsedHeadsRemembered = 64;
constexpr std::size_t MostReadersParsing = 8;
// A reader that found nothing to parse is woken again only for a few files: one woken for each, as the walk
// comes to it, costs the walk a wake-up a file, and readers that outpace the walk would set its pace by them.
constexpr std::size_t WakeReaderAtParsing = 8;

// Directories waiting to be listed ahead of the walk: enough for the author directories of a letter to come.
constexpr std::size_t ListAheadBound = 512;

// Opens and reads through a directory so that its inode and entries are in the cache when the walk lists it.
// O_NONBLOCK and O_DIRECTORY: whatever is found at the path now, nothing but a directory is read, and nothing
// blocks.
void listDirectory(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (::readdir(dir)) { }
    ::closedir(dir);
}

} // namespace

ReadAhead::ReadAhead(std::size_t readers, std::size_t stepsInFlight, Walk walk, std::optional<std::size_t> headBudget)
    : m_slots(stepsInFlight > 0 ? stepsInFlight : 1)
    , m_headBudget(headBudget ? *headBudget : headDescriptorBudget(m_slots.size(), readers))
    , m_readersParsing(std::clamp<std::size_t>(processorsAvailable() - 1, 1, MostReadersParsing))
{
    try {
        m_threads.reserve(readers + 1);
        m_threads.emplace_back([this, walk = std::move(walk)] {
            nameThisThread("vellora-walk");
            runWalk(walk);
        });
        for (std::size_t i = 0; i < readers; ++i)
            m_threads.emplace_back([this] {
                nameThisThread("vellora-read");
                runReader();
            });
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
    if (kind == StepKind::File)
        ++m_queuedFiles;
    const bool wakeReader = kind == StepKind::File && m_idleReaders > 0 && m_queuedFiles >= wakeReaderAt()
        && m_activeReaders < readersWanted();
    const bool wakeImport = m_importWaiting;
    lock.unlock();
    if (wakeReader)
        m_work.notify_one();
    if (wakeImport)
        m_ready.notify_one();
}

void ReadAhead::listAhead(const std::string& dir, const NamePool& subdirectories)
{
    if (subdirectories.size() < 2)
        return;
    std::unique_lock lock(m_mutex);
    if (!fromDisk())
        return;
    for (std::size_t i = subdirectories.size() - 1; i >= 1; --i)
        m_listAhead.push_back(joinPath(dir, subdirectories[i]));
    while (m_listAhead.size() > ListAheadBound)
        m_listAhead.pop_front();
    const bool wakeReader = m_idleReaders > 0;
    lock.unlock();
    if (wakeReader)
        m_work.notify_one();
}

bool ReadAhead::readHead(Step& step)
{
    // Only the file's opening and first read count: a head parsed where it is read costs processor, not disk,
    // and a reader that waited for one then would count a busy processor as a slow disk.
    return step.head.read(step.path, step.type) > SlowRead;
}

void ReadAhead::noteRead(Slot& read, bool slow)
{
    if (!read.step.head.isOpen()) {
        read.holdsDescriptor = false;
        --m_openHeads;
        // The heads open now are as many as the process can hold beside the rest of the program.
        if (read.step.head.descriptorShortage())
            m_headBudget = std::min(m_headBudget, m_openHeads);
    }
    if (slow) {
        // Back to the disk after a few slow reads in a row: one alone may be a busy processor's, and waking every
        // reader for every file when the heads are in memory after all costs more than it gains.
        if (fromDisk() || ++m_slowReads >= SlowReadsToDoubtMemory) {
            // The readers left asleep while the heads came from memory are all wanted now, and the walk may be
            // waiting for room and push nothing that would wake them.
            if (!fromDisk() && m_idleReaders > 0)
                m_work.notify_all();
            m_quickReads = 0;
            m_slowReads = 0;
        }
    } else {
        m_slowReads = 0;
        if (m_quickReads < QuickReadsToTrustMemory)
            ++m_quickReads;
    }
    if (read.step.head.book()) {
        // Parsed heads from memory: readers left asleep are wanted now; those beyond m_readersParsing sleep again.
        if (!spreadReads() && m_idleReaders > 0)
            m_work.notify_all();
        m_parsedHeads = ParsedHeadsRemembered;
    } else if (m_parsedHeads > 0)
        --m_parsedHeads;
}

std::size_t ReadAhead::wakeReaderAt() const
{
    if (fromDisk())
        return WakeReaderAtFromDisk;
    return m_parsedHeads > 0 ? WakeReaderAtParsing : WakeReaderAtFromMemory;
}

std::size_t ReadAhead::readersWanted() const
{
    if (fromDisk())
        return std::numeric_limits<std::size_t>::max();
    return m_parsedHeads > 0 ? m_readersParsing : ReadersFromMemory;
}

void ReadAhead::runReader()
{
    std::unique_lock lock(m_mutex);
    ++m_activeReaders;
    for (;;) {
        if (m_stopping)
            return;
        // The walk sets the pace on a cold disk, so the directories it comes to next go first.
        if (!m_listAhead.empty() && !m_walkDone) {
            const std::string dir = std::move(m_listAhead.back());
            m_listAhead.pop_back();
            lock.unlock();
            listDirectory(dir);
            lock.lock();
            continue;
        }
        const bool fromMemory = !spreadReads();
        m_nextToRead = std::max(m_nextToRead, m_head + (fromMemory ? ImportLeadFromMemory : 0));
        while (m_nextToRead < m_tail
            && (slot(m_nextToRead).step.kind != StepKind::File || slot(m_nextToRead).state != SlotState::Queued))
            ++m_nextToRead;
        const bool overBudget = m_openHeads >= m_headBudget;
        if (m_nextToRead >= m_tail || overBudget || m_activeReaders > readersWanted()) {
            if (m_walkDone && m_nextToRead >= m_tail)
                return;
            if (overBudget)
                m_budgetWaiting = true;
            --m_activeReaders;
            ++m_idleReaders;
            m_work.wait(lock);
            --m_idleReaders;
            ++m_activeReaders;
            continue;
        }
        readSlot(slot(m_nextToRead++), lock);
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
            // No reader has come to it yet: waiting for one would only be slower. The budget does not hold it
            // back: the import goes on only with this file.
            readSlot(current, lock);
        }
        while (current.state != SlotState::Ready) {
            // Parsed heads from memory: rather than sleep until a reader has parsed this one, the importing
            // thread parses a later one itself, which spares the readers a wake-up and adds a parser.
            if (helpReading(lock))
                continue;
            m_importWaiting = true;
            m_ready.wait(lock);
            m_importWaiting = false;
        }
    }
    return &current.step;
}

bool ReadAhead::helpReading(std::unique_lock<std::mutex>& lock)
{
    if (fromDisk() || m_parsedHeads == 0 || m_openHeads >= m_headBudget)
        return false;
    std::size_t i = std::max(m_nextToRead, m_head + 1);
    while (i < m_tail && (slot(i).step.kind != StepKind::File || slot(i).state != SlotState::Queued))
        ++i;
    if (i >= m_tail)
        return false;
    readSlot(slot(i), lock);
    return true;
}

void ReadAhead::readSlot(Slot& queued, std::unique_lock<std::mutex>& lock)
{
    queued.state = SlotState::Reading;
    queued.holdsDescriptor = true;
    ++m_openHeads;
    --m_queuedFiles;
    // Until it is Ready, the slot is this thread's alone: the walk does not reuse it, the import waits.
    lock.unlock();
    const bool slow = readHead(queued.step);
    lock.lock();
    noteRead(queued, slow);
    queued.state = SlotState::Ready;
}

void ReadAhead::release()
{
    Slot& done = slot(m_head);
    // A head that recognition did not take (a cancelled import) is closed here, outside the lock.
    done.step.head.clear();
    std::unique_lock lock(m_mutex);
    bool wakeReader = false;
    if (done.holdsDescriptor) {
        done.holdsDescriptor = false;
        --m_openHeads;
        wakeReader = m_budgetWaiting && m_openHeads < m_headBudget;
        if (wakeReader)
            m_budgetWaiting = false;
    }
    ++m_head;
    // The walk goes on once half the slots are free, not at every one, to spare a wake-up per file.
    const bool wakeWalk = m_walkWaiting && m_tail - m_head <= m_slots.size() / 2;
    if (wakeWalk)
        m_walkWaiting = false;
    lock.unlock();
    if (wakeWalk)
        m_space.notify_one();
    if (wakeReader)
        m_work.notify_all();
}

void ReadAhead::closeHeadsAhead()
{
    std::lock_guard lock(m_mutex);
    // The program needs the descriptors the pool holds: from here on the importing thread reads every head
    // itself, one at a time.
    m_headBudget = 0;
    for (std::size_t i = m_head + 1; i < m_tail; ++i) {
        Slot& ahead = slot(i);
        // A head a reader is reading now stays its own; the others go back to be read again.
        if (ahead.state != SlotState::Ready || ahead.step.kind != StepKind::File)
            continue;
        ahead.step.head.clear();
        if (ahead.holdsDescriptor) {
            ahead.holdsDescriptor = false;
            --m_openHeads;
        }
        ahead.state = SlotState::Queued;
        ++m_queuedFiles;
        m_nextToRead = std::min(m_nextToRead, i);
    }
}

std::size_t ReadAhead::headBudget() const
{
    std::lock_guard lock(m_mutex);
    return m_headBudget;
}

} // namespace vellora
