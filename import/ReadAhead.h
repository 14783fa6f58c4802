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

    ReadAhead(std::size_t readers, std::size_t stepsInFlight, Walk walk);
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
    // been taken. The step stays valid until release().
    Step* next();
    void release();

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
    };

    Slot& slot(std::size_t index) { return m_slots[index % m_slots.size()]; }
    void runWalk(const Walk& walk);
    void runReader();
    // Reads a file's head; true when that took long enough to have waited for the disk.
    static bool readHead(Step& step);
    // Under the lock, after each head read.
    void noteRead(bool slow);
    bool fromDisk() const { return m_quickReads < QuickReadsToTrustMemory; }
    static constexpr int QuickReadsToTrustMemory = 64;
    void stop();

    std::vector<Slot> m_slots;
    std::mutex m_mutex;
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
    // Head reads in a row that did not wait for the disk.
    int m_quickReads = 0;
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
