// SPDX-License-Identifier: GPL-3.0-or-later

#include "MemberReaders.h"
#include "TempDirectory.h"
#include "ZipFixture.h"
#include "formats/ZipArchive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vellora;
using vellora::test::TempDirectory;
using vellora::test::writeZip;
using vellora::test::ZipEntry;

namespace {

// The members' books are their indexes; the readers are driven as the archive's import drives them.
class MemberReadersTest : public ::testing::Test
{
protected:
    // An archive of n small members, opened on the calling thread.
    std::unique_ptr<ZipArchive> archiveOf(std::size_t n)
    {
        std::vector<ZipEntry> entries;
        for (std::size_t i = 0; i < n; ++i) {
            // Appended to a named string: GCC 12 at -O3 warns of an overlap (-Wrestrict) in `"m" + std::to_string(i)`.
            std::string name = std::to_string(i);
            name.insert(name.begin(), 'm');
            entries.push_back({name + ".txt", "x"});
        }
        writeZip(m_path, entries);
        std::string reason;
        int systemError = 0;
        auto archive = ZipArchive::open(m_path, reason, systemError);
        EXPECT_TRUE(archive) << reason;
        return archive;
    }

    static BookTitle bookOf(std::size_t i) { return BookTitle {"a", "", std::to_string(i)}; }

    TempDirectory m_dir;
    const std::string m_path = m_dir.pathOf("members.zip");
};

// Enough members for the ring to go round several times, and few enough to be read on the calling thread alone:
// each member is read once and the books come in order.
TEST_F(MemberReadersTest, EveryMemberIsReadOnceAndTakenInOrder)
{
    for (const std::size_t count : {std::size_t {10}, MemberReaders::MembersWorthThreads, std::size_t {5000}}) {
        SCOPED_TRACE(count);
        const auto archive = archiveOf(count);
        ASSERT_TRUE(archive);
        std::vector<std::atomic<int>> reads(count);
        std::atomic<int> offCaller {0};
        const std::thread::id caller = std::this_thread::get_id();
        MemberReaders readers(m_path, count, [&](const ZipArchive&, std::size_t i) {
            ++reads[i];
            if (std::this_thread::get_id() != caller)
                ++offCaller;
            return bookOf(i);
        });
        readers.begin(count);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(readers.take(*archive, i).title, std::to_string(i));
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(reads[i].load(), 1) << "member " << i;
        if (count < MemberReaders::MembersWorthThreads) {
            EXPECT_EQ(offCaller.load(), 0);
        }
    }
}

// What reading a member throws reaches the calling thread with that member, after every book before it; the
// threads still reading end when the readers go.
TEST_F(MemberReadersTest, AFailureComesWithItsMember)
{
    constexpr std::size_t count = 3000;
    constexpr std::size_t failing = 1700;
    const auto archive = archiveOf(count);
    ASSERT_TRUE(archive);
    MemberReaders readers(m_path, count, [&](const ZipArchive&, std::size_t i) {
        if (i == failing)
            throw std::runtime_error("member " + std::to_string(i));
        return bookOf(i);
    });
    readers.begin(count);
    for (std::size_t i = 0; i < failing; ++i)
        ASSERT_EQ(readers.take(*archive, i).title, std::to_string(i));
    try {
        readers.take(*archive, failing);
        FAIL() << "no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "member 1700");
    }
}

// The readers run ahead of the calling thread by a ring of members and no further: once they have filled it they
// wait for room, and the calling thread, taking a few or none, ends them there, or when the archive turned out to
// hold no member at all.
TEST_F(MemberReadersTest, ReadersStayARingAheadAndEndWhenTheImportStops)
{
    constexpr std::size_t count = 4000;
    constexpr std::size_t ring = 1024;
    const auto archive = archiveOf(count);
    ASSERT_TRUE(archive);
    for (const std::size_t taken : {std::size_t {0}, std::size_t {5}, std::size_t {2500}}) {
        SCOPED_TRACE(taken);
        std::atomic<std::size_t> read {0};
        // Members below taking have been taken; the one at taking is being taken.
        std::atomic<std::size_t> taking {0};
        std::atomic<std::size_t> beyondTheRing {0};
        {
            MemberReaders readers(m_path, count, [&](const ZipArchive&, std::size_t i) {
                if (i > taking + ring)
                    ++beyondTheRing;
                ++read;
                return bookOf(i);
            });
            readers.begin(count);
            // The threads fill the ring while nothing is taken.
            while (read < ring)
                std::this_thread::yield();
            for (std::size_t i = 0; i < taken; ++i) {
                taking = i;
                ASSERT_EQ(readers.take(*archive, i).title, std::to_string(i));
            }
        }
        EXPECT_EQ(beyondTheRing.load(), 0u);
    }
    MemberReaders none(m_path, count, [](const ZipArchive&, std::size_t i) { return bookOf(i); });
    none.begin(0);
}

} // namespace
