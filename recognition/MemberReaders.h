// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/BookTitle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vellora {

class ZipArchive;

// Recognises the members of one archive on a few threads, each with its own handle on the archive (libzip's are
// not shared between threads), ahead of the calling thread, which takes the books strictly in the archive's order.
// The calling thread recognises members too: the one it wants next when no thread has come to it, and a later
// one while it waits, so that it seldom sleeps. Where no thread can be had, it reads every member itself.
// Destroying it stops the threads and joins them.
class MemberReaders
{
public:
    // The book of member i of the archive that handle reads, on whatever thread calls it.
    using Recognise = std::function<BookTitle(const ZipArchive& handle, std::size_t i)>;

    // Threads are started at once for an archive of at least MembersWorthThreads entries, to open their handles
    // while the calling thread lists the members; they read none before begin().
    MemberReaders(const std::string& path, std::size_t entries, Recognise recognise);
    ~MemberReaders();
    MemberReaders(const MemberReaders&) = delete;
    MemberReaders& operator=(const MemberReaders&) = delete;

    // The members are [0, members), at most the entries given.
    void begin(std::size_t members);

    // The book of member i, the next in order, on the calling thread; own is its handle on the archive. What
    // recognising the member threw is thrown here.
    BookTitle take(const ZipArchive& own, std::size_t i);

    static constexpr std::size_t MembersWorthThreads = 64;

private:
    // Members recognised ahead of the one the calling thread takes next: each a BookTitle, so a few hundred KiB.
    static constexpr std::size_t Ring = 1024;

    struct Slot
    {
        BookTitle book;
        std::exception_ptr failure;
        // i + 1 once member i is in the slot.
        std::atomic<std::uint32_t> filled {0};
    };

    void run();
    // Recognises member i into its slot; the slot is free, its earlier member taken.
    void fill(const ZipArchive& archive, std::size_t i);
    // Claims the next member no thread has claimed, if it is below bound.
    bool claim(std::size_t bound, std::size_t& i);

    const std::string& m_path;
    // The members, Unknown until begin().
    static constexpr std::uint32_t Unknown = UINT32_MAX;
    std::atomic<std::uint32_t> m_count {Unknown};
    const Recognise m_recognise;
    std::vector<Slot> m_slots;
    std::atomic<std::size_t> m_claimed {0}; // members [0, m_claimed) are read or being read
    std::atomic<std::uint32_t> m_taken {0}; // members [0, m_taken) have been taken; beyond all once stopping
    std::atomic<bool> m_stopping {false};
    std::vector<std::thread> m_threads;
};

} // namespace vellora
