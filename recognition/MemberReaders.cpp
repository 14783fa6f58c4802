// SPDX-License-Identifier: GPL-3.0-or-later

#include "MemberReaders.h"

#include "formats/ZipArchive.h"
#include "threads/ParallelWork.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

namespace vellora {

namespace {

// More threads than this each list the whole archive again for little gain.
constexpr std::size_t MostMemberReaders = 8;

} // namespace

MemberReaders::MemberReaders(const std::string& path, std::size_t entries, Recognise recognise)
    : m_path(path)
    , m_recognise(std::move(recognise))
    , m_slots(std::clamp<std::size_t>(entries, 1, Ring))
{
    if (entries < MembersWorthThreads)
        return;
    // The calling thread reads members too: one processor is left to it.
    const std::size_t wanted = std::clamp<std::size_t>(processorsAvailable() - 1, 1, MostMemberReaders);
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            m_threads.emplace_back(&MemberReaders::run, this);
        } catch (const std::system_error&) {
            break;
        }
    }
}

MemberReaders::~MemberReaders()
{
    m_stopping = true;
    if (m_count == Unknown) {
        m_count = 0;
        m_count.notify_all();
    }
    // Past every member: a thread waiting for room wakes and, seeing the stop, ends.
    m_taken = std::numeric_limits<std::uint32_t>::max();
    m_taken.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void MemberReaders::begin(std::size_t members)
{
    m_count = static_cast<std::uint32_t>(std::min<std::size_t>(members, ZipArchive::MemberLimit));
    m_count.notify_all();
}

bool MemberReaders::claim(std::size_t bound, std::size_t& i)
{
    std::size_t next = m_claimed.load();
    while (next < std::min<std::size_t>(bound, m_count.load())) {
        if (m_claimed.compare_exchange_weak(next, next + 1)) {
            i = next;
            return true;
        }
    }
    return false;
}

void MemberReaders::fill(const ZipArchive& archive, std::size_t i)
{
    Slot& slot = m_slots[i % m_slots.size()];
    try {
        slot.book = m_recognise(archive, i);
    } catch (...) {
        slot.failure = std::current_exception();
    }
    slot.filled.store(static_cast<std::uint32_t>(i + 1), std::memory_order_release);
    slot.filled.notify_one();
}

BookTitle MemberReaders::take(const ZipArchive& own, std::size_t i)
{
    Slot& slot = m_slots[i % m_slots.size()];
    std::size_t mine = 0;
    if (m_threads.empty() || (claim(i + 1, mine) && mine == i)) {
        // No thread has come to it: it is read here rather than waited for.
        BookTitle book = m_recognise(own, i);
        m_taken.store(static_cast<std::uint32_t>(i + 1), std::memory_order_release);
        m_taken.notify_all();
        return book;
    }
    const auto wanted = static_cast<std::uint32_t>(i + 1);
    for (;;) {
        const std::uint32_t filled = slot.filled.load(std::memory_order_acquire);
        if (filled == wanted)
            break;
        // A later member, whose slot is free while this one is not taken, is read here rather than slept over.
        std::size_t later = 0;
        if (claim(i + m_slots.size(), later))
            fill(own, later);
        else
            slot.filled.wait(filled, std::memory_order_acquire);
    }
    std::exception_ptr failure = std::move(slot.failure);
    slot.failure = nullptr;
    BookTitle book = std::move(slot.book);
    m_taken.store(wanted, std::memory_order_release);
    m_taken.notify_all();
    if (failure)
        std::rethrow_exception(failure);
    return book;
}

// Each thread opens its own handle, all at once rather than one after another on the calling thread, which
// meanwhile lists the members and reads the first ones itself. One that cannot open the archive leaves its members to the rest.
void MemberReaders::run()
{
    std::unique_ptr<ZipArchive> archive;
    try {
        std::string reason;
        int systemError = 0;
        archive = ZipArchive::open(m_path, reason, systemError);
    } catch (const std::bad_alloc&) {
    }
    if (!archive)
        return;
    m_count.wait(Unknown);
    std::size_t i = 0;
    while (!m_stopping && claim(m_count.load(), i)) {
        // A claimed member is always filled, so the calling thread never waits for one in vain; its slot is free
        // once the member a whole ring before it has been taken.
        for (;;) {
            const std::uint32_t taken = m_taken.load(std::memory_order_acquire);
            if (i < taken + m_slots.size())
                break;
            m_taken.wait(taken, std::memory_order_acquire);
        }
        if (m_stopping)
            return;
        fill(*archive, i);
    }
}

} // namespace vellora
