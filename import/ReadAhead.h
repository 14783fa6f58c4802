// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "DirectoryWalk.h"
#include "recognition/BookHead.h"
#include "recognition/PathType.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellora {

// Runs an import's walk on a thread of its own and reads the first buffer of each coming file on a small pool,
// while the importing thread takes the steps one by one, strictly in the walk's order. At most a fixed number of
// steps are in flight, each with one open file and one buffer, whatever the size of the library. Nothing but
// the walk and those reads happen off the importing thread. Destroying it stops the walk and the pool and
// joins them: no thread outlives it.
class ReadAhead
{
public:
    enum class StepKind
    {
        File,
        Directory, // a directory is about to be listed
    };
    struct Step
    {
        StepKind kind = StepKind::File;
        std::string path;
        PathType type = PathType::Unknown;
        // For a file once next() has handed it out: opened and its first buffer read, or closed if unreadable.
        BookHead head;
    };
    // Makes the steps, on the walk's thread, by calling push(); an exception it throws reaches the importing
    // thread from next() once the steps before it have been taken.
    using Walk = std::function<void(ReadAhead&)>;

    // At most headBudget heads are held open at once by the readers (headDescriptorBudget() unless given), so
    // that the pool leaves descriptors for the rest of the program under a low RLIMIT_NOFILE; beyond it the files
    // wait for the importing thread, which reads its next one itself whatever the budget.
    ReadAhead(std::size_t readers, std::size_t stepsInFlight, Walk walk, std::optional<std::size_t> headBudget = {});
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // On the walk's thread: the next step of the import. Waits while the steps in flight are at their bound.
    void push(StepKind kind, const std::string& path, PathType type = PathType::Unknown);

    // On the walk's thread: the subdirectories of dir that the walk goes into next but one (the first is listed
    // at once). The pool opens and lists them ahead of the walk, soonest first, so that the walk finds them in
    // the cache: on a cold disk the walk, which lists one directory at a time, would otherwise set the pace.
    void listAhead(const std::string& dir, const NamePool& subdirectories);

    // On the importing thread: the next step in order, its head read for a file; nullptr once every step has
    // been taken. The step stays valid until release(). A head that could not be opened for want of a descriptor
    // comes closed, its BookHead::descriptorShortage() set: it says nothing of the file.
    Step* next();
    void release();

    // On the importing thread, when it found no descriptor for a file: closes the heads read ahead of the current
    // step, which are read again when their turn comes, and reads no head ahead from then on, so that the retry
    // finds descriptors free.
    void closeHeadsAhead();
    // The budget of open heads now: it shrinks whenever a head could not be opened for want of a descriptor.
    std::size_t headBudget() const;

private:
    enum class SlotState
    {
        Queued,
        Reading,
        Ready,
    };
    struct Slot
    {
        Step step;
        SlotState state = SlotState::Queued;
        // The head is counted among the open ones, from its read until it is released or closed ahead.
        bool holdsDescriptor = false;
    };

    Slot& slot(std::size_t index) { return m_slots[index % m_slots.size()]; }
    void runWalk(const Walk& walk);
    void runReader();
    // Under the lock: reads the head of a queued file's slot, the lock let go meanwhile, and marks it Ready.
    void readSlot(Slot& queued, std::unique_lock<std::mutex>& lock);
    // On the importing thread, under the lock, while its next step is being read: reads a later file itself if
    // one waits; false if none is there to read.
    bool helpReading(std::unique_lock<std::mutex>& lock);
    // Reads a file's head; true when that took long enough to have waited for the disk.
    static bool readHead(Step& step);
    // Under the lock, after each head read of the slot, which was counted as open before it.
    void noteRead(Slot& read, bool slow);
    bool fromDisk() const { return m_quickReads < QuickReadsToTrustMemory; }
    static constexpr int QuickReadsToTrustMemory = 64;
    // Every reader is woken for the coming files: they wait for the disk, or are parsed where they are read.
    bool spreadReads() const { return fromDisk() || m_parsedHeads > 0; }
    // How many readers are worth keeping at work now: all of them for the disk, a few for parsing, else one.
    std::size_t readersWanted() const;
    // How many files must wait before the walk wakes a reader for them.
    std::size_t wakeReaderAt() const;
    void stop();

    std::vector<Slot> m_slots;
    mutable std::mutex m_mutex;
    std::condition_variable m_space; // the walk waits for a free slot
    std::condition_variable m_work; // readers wait for a file to read
    std::condition_variable m_ready; // the importing thread waits for its next step
    // Steps are numbered from 0 in order: [m_head, m_tail) are in flight, m_nextToRead is where readers look.
    std::size_t m_head = 0;
    std::size_t m_tail = 0;
    std::size_t m_nextToRead = 0;
    std::size_t m_queuedFiles = 0;
    std::size_t m_idleReaders = 0;
    std::size_t m_activeReaders = 0;
    // Head reads in a row that did not wait for the disk, and, from memory, slow ones in a row.
    int m_quickReads = 0;
    int m_slowReads = 0;
    // Above zero while heads parsed whole where they are read have come lately.
    int m_parsedHeads = 0;
    // Heads open now, and how many the readers may hold; readers that wait for the budget.
    std::size_t m_openHeads = 0;
    std::size_t m_headBudget = 0;
    // Readers kept at work while parsed heads come.
    std::size_t m_readersParsing = 1;
    bool m_budgetWaiting = false;
    bool m_walkWaiting = false;
    bool m_importWaiting = false;
    bool m_walkDone = false;
    bool m_stopping = false;
    std::exception_ptr m_walkError;
    // Directories to list ahead, the soonest at the back; the oldest are forgotten beyond a bound.
    std::deque<std::string> m_listAhead;
    std::vector<std::thread> m_threads;
};

} // namespace vellora
