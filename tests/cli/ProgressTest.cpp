// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using vellora::cli::Progress;
using vellora::cli::progressLine;
using namespace std::chrono_literals;

// Checks the text of the import's progress line and the moments at which it is written. The line's
// format is tested directly as a function of count and elapsed time. The timing tests give
// Progress a memory stream and a clock moved by hand, then compare everything written so far, so a
// line too many shows up as surely as one missing.
TEST(ProgressLine, CountsFilesAndTheirRateAndWipesALongerLineBefore)
{
    struct Case
    {
        std::uint64_t files;
        std::chrono::duration<double> elapsed;
        // The carriage return starts the line over in place, and the four trailing blanks cover
        // what a longer line left behind.
        const char* line;
    };
    // The rate is files divided by seconds: 512 / 0.25 is 2048, and 1000 / 3 is shown as 333. The
    // largest count rounds up to the next power of two when it becomes a double, so its rate is
    // one more than the count.
    for (const Case& c : {
             Case {0, 0s, "\r0 files, 0 files/s    "},
             Case {256, 0s, "\r256 files, 0 files/s    "}, // no time to divide by yet
             Case {512, 250ms, "\r512 files, 2048 files/s    "},
             Case {1000, 3s, "\r1000 files, 333 files/s    "},
             Case {2, 1s, "\r2 files, 2 files/s    "},
             Case {5, 2s, "\r5 files, 2 files/s    "}, // 2.5 rounds to even
             Case {18446744073709551615ull, 1s, "\r18446744073709551615 files, 18446744073709551616 files/s    "},
         }) {
        SCOPED_TRACE(c.files);
        EXPECT_EQ(progressLine(c.files, c.elapsed), c.line);
    }
}

// A stream in memory, read back as it is written, and a clock the test moves by hand.
class ProgressOnAStream : public ::testing::Test
{
protected:
    ProgressOnAStream()
        : m_stream(open_memstream(&m_buffer, &m_size))
    {
    }
    ~ProgressOnAStream() override
    {
        // The stream may still update the buffer while closing, so the buffer is freed only
        // afterwards.
        if (m_stream)
            std::fclose(m_stream);
        std::free(m_buffer);
    }

    std::string shown()
    {
        // The buffer pointer and size are current only after a flush.
        std::fflush(m_stream);
        return std::string(m_buffer, m_size);
    }
    Progress::Clock clock()
    {
        // Reads m_now at each call, so moving it also affects a Progress made earlier.
        return [this] { return m_now; };
    }
    static void filesDone(Progress& progress, int files)
    {
        for (int i = 0; i < files; ++i)
            progress.fileDone();
    }

    // The buffer and its size are declared before the stream, whose opening is given their
    // addresses. Members are initialised in this order, so their initial values cannot overwrite
    // what the stream stored.
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_stream;
    std::chrono::steady_clock::time_point m_now {1h};
};

TEST_F(ProgressOnAStream, ShowsTheLineEveryIntervalAtTheMostAndEndsItWithItsLastCount)
{
    ASSERT_NE(m_stream, nullptr);
    Progress progress(m_stream, clock());
    m_now += 1s;
    filesDone(progress, 255);
    EXPECT_EQ(shown(), "") << "the clock is looked at only every 256th file";
    progress.fileDone();
    EXPECT_EQ(shown(), "\r256 files, 256 files/s    ");

    m_now += Progress::kInterval - 1ms;
    // The 512th file makes Progress look at the clock, 1 ms too early. The files still count,
    // which is why the next line says 768.
    filesDone(progress, 256);
    EXPECT_EQ(shown(), "\r256 files, 256 files/s    ") << "too soon after the last line";
    m_now += 1ms;
    filesDone(progress, 256);
    // 768 files at 640 a second puts the clock at 1.2 s, so the interval is 200 ms.
    EXPECT_EQ(shown(), "\r256 files, 256 files/s    \r768 files, 640 files/s    ");

    // Brings the count to 1000, which is no multiple of 256, so the last line can come only from
    // finish: 1000 files in 2 s.
    filesDone(progress, 232);
    m_now += 800ms;
    progress.finish();
    const std::string ended = "\r256 files, 256 files/s    \r768 files, 640 files/s    \r1000 files, 500 files/s    \n";
    EXPECT_EQ(shown(), ended);
    // Passes 1024 and 1280, two counts at which the clock would have been looked at before the
    // end.
    filesDone(progress, 512);
    progress.finish();
    EXPECT_EQ(shown(), ended) << "nothing after the end";
}

TEST_F(ProgressOnAStream, AnImportThatEndsBeforeTheFirstLineShowsNothing)
{
    ASSERT_NE(m_stream, nullptr);
    {
        Progress progress(m_stream, clock());
        filesDone(progress, 200);
        m_now += 10s;
        // No line has been shown yet, so finish adds neither a last count nor a line end, however
        // long the import took.
        progress.finish();
    }
    {
        // Within the first interval no line is shown at the 256th file either, nor when the progress is dropped.
        Progress progress(m_stream, clock());
        m_now += Progress::kInterval - 1ms;
        filesDone(progress, 300);
    }
    EXPECT_EQ(shown(), "");
}

TEST(Progress, WithoutAStreamShowsNothingAndReadsTheClockOnlyAtTheStart)
{
    int reads = 0;
    Progress progress(nullptr, [&] {
        ++reads;
        return std::chrono::steady_clock::time_point(std::chrono::hours(reads));
    });
    // With a stream these files would bring four looks at the clock, each an hour later than the
    // one before.
    for (int i = 0; i < 1024; ++i)
        progress.fileDone();
    progress.finish();
    EXPECT_EQ(reads, 1);
}

} // namespace
