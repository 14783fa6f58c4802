// SPDX-License-Identifier: GPL-3.0-or-later

#include "TextModeReader.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using vellora::TextModeReader;
using vellora::test::TempDirectory;

namespace {

// Checks TextModeReader, which delivers a file's bytes without the CRs and ends at the first 0x1A.
// A table of raw and delivered contents is read by character, in blocks and after rewinds, and has
// to give the same result each way. Separate tests then follow how many bytes are really read,
// what the first buffer holds, the read limit, the stop check and which paths open at all. A file
// opened as a known regular one has its type checked only before the second buffer, so several
// tests run with both path types or aim at that late check. Lengths are built from this constant
// to land on buffer edges.
constexpr std::size_t Buffer = TextModeReader::BufferSize;

// Drains the reader through next(). The range check makes sure that a byte such as 0xFF arrives as
// 255 and not as a negative char, which could be confused with the end.
std::string readAll(TextModeReader& reader)
{
    std::string bytes;
    for (int c = reader.next(); c != TextModeReader::EndOfFile; c = reader.next()) {
        EXPECT_GE(c, 0);
        EXPECT_LE(c, 255);
        bytes.push_back(static_cast<char>(c));
    }
    return bytes;
}

// Drains the reader through readBlock(), taking a block shorter than asked as the end. With "AB"
// and blocks of 1 the counts are 1, 1, 0; with blocks of 5 there is a single count of 2. The block
// size must not be 0, as no count could then be short and the loop would not end.
std::string readAllInBlocks(TextModeReader& reader, std::size_t blockSize)
{
    std::string bytes;
    std::vector<char> block(blockSize);
    for (;;) {
        const std::size_t count = reader.readBlock(block.data(), blockSize);
        // Appended before the size is tested, because the last, short block may still carry bytes.
        bytes.append(block.data(), count);
        if (count < blockSize)
            return bytes;
    }
}

// A file's raw bytes and what the reader has to make of them.
struct ReaderCase
{
    // Used as the gtest test name, so letters and digits only, and unique.
    const char* name;
    std::string file;
    std::string delivered;
};

// Several cases are about the buffer edge. In CrLfAcrossTheBufferEdge the CR is the last byte of
// the first buffer and the LF the first of the second. In BuffersOfOnlyCrBytesAreCrossed three
// full buffers deliver nothing, so the reader has to go on filling until it finds the Z and must
// not take an empty buffer for the end.
std::vector<ReaderCase> readerCases()
{
    using namespace std::string_literals;
    // Some literals are split after \x1A because a hex escape takes in every hex digit that
    // follows, such as the a, b and c of the text. The s suffix keeps the zero byte at the start
    // of a literal from ending it.
    return {
        {"CrLfReadsAsLineEnd", "A\r\nB", "A\nB"},
        {"LoneCrDisappears", "A\rB", "AB"},
        {"LoneCrFileReadsAsOneLine", "Title\rAuthor\r\rtext", "TitleAuthortext"},
        {"OnlyCrBytesReadAsEmpty", "\r\r\r\r", ""},
        {"EmptyFileReadsAsEmpty", "", ""},
        {"LeadingEofMarkEndsAtOnce",
            "\x1A"
            "abc",
            ""},
        {"EofMarkEndsTheFile",
            "A\x1A"
            "B",
            "A"},
        {"CrBeforeEofMarkIsDropped", "A\r\x1A\r\nB", "A"},
        {"OnlyTheFirstEofMarkMatters",
            "AB\x1A"
            "C\x1A"
            "D",
            "AB"},
        {"ControlAndZeroBytesAreDelivered", "\0\t\f\v\x1B\x7F\x80\xFF\n"s, "\0\t\f\v\x1B\x7F\x80\xFF\n"s},
        {"LfCrReadsAsLineEnd", "A\n\rB", "A\nB"},
        {"CrLfAcrossTheBufferEdge", std::string(Buffer - 1, 'x') + "\r\ny", std::string(Buffer - 1, 'x') + "\ny"},
        {"FileOfExactlyOneBuffer", std::string(Buffer, 'q'), std::string(Buffer, 'q')},
        {"EofMarkInTheSecondBuffer",
            std::string(Buffer + 10, 'a')
                + "\x1A"
                  "tail",
            std::string(Buffer + 10, 'a')},
        {"EofMarkFirstInTheSecondBuffer",
            std::string(Buffer, 'a')
                + "\x1A"
                  "tail",
            std::string(Buffer, 'a')},
        {"BuffersOfOnlyCrBytesAreCrossed", std::string(3 * Buffer + 5, '\r') + "Z\r", "Z"},
        {"LongFileIsReadToItsEnd", std::string(5 * Buffer + 123, 'w'), std::string(5 * Buffer + 123, 'w')},
    };
}

class TextModeReaderRules : public ::testing::TestWithParam<ReaderCase>
{
protected:
    TempDirectory m_dir;
};

// A file opened as one a listing saw as regular is checked only once its first buffer is used up; it must
// read exactly as one that was checked up front.
const vellora::PathType kPathTypes[] = {vellora::PathType::Unknown, vellora::PathType::RegularFile};

TEST_P(TextModeReaderRules, DeliversBytesByCharacter)
{
    const std::string path = m_dir.write("book.txt", GetParam().file);
    for (const vellora::PathType type : kPathTypes) {
        SCOPED_TRACE(static_cast<int>(type));
        TextModeReader reader;
        ASSERT_TRUE(reader.open(path, type));
        EXPECT_EQ(readAll(reader), GetParam().delivered);
        // More calls after the end must not wake the reader up, even where bytes still lie behind
        // an end-of-file mark.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(reader.next(), TextModeReader::EndOfFile) << "end of file must be sticky";
    }
}

TEST_P(TextModeReaderRules, DeliversTheSameBytesInBlocks)
{
    const std::string path = m_dir.write("book.txt", GetParam().file);
    // Blocks of 1 end with a count of 0 whatever the file, while a block of 10000 takes a short
    // file whole. 4095 and 4096 make the block edges fall at different places in the long files.
    for (const std::size_t blockSize : {1u, 5u, 4095u, 4096u, 10000u}) {
        SCOPED_TRACE(blockSize);
        TextModeReader reader;
        ASSERT_TRUE(reader.open(path));
        EXPECT_EQ(readAllInBlocks(reader, blockSize), GetParam().delivered);
        char byte;
        // The end holds for blocks too: a further call gives 0 bytes.
        EXPECT_EQ(reader.readBlock(&byte, 1), 0u);
    }
}

TEST_P(TextModeReaderRules, RewindAfterTheEndStartsOver)
{
    const std::string path = m_dir.write("book.txt", GetParam().file);
    TextModeReader reader;
    ASSERT_TRUE(reader.open(path));
    // Only moves the reader to its end; what it delivers is checked after the rewind.
    readAll(reader);
    reader.rewind();
    EXPECT_EQ(readAll(reader), GetParam().delivered);
    EXPECT_EQ(reader.next(), TextModeReader::EndOfFile);
}

// A rewind has to work from any position, not only from the end.
TEST_P(TextModeReaderRules, RewindInTheMiddleStartsOver)
{
    const std::string& delivered = GetParam().delivered;
    const std::string path = m_dir.write("book.txt", GetParam().file);
    for (const vellora::PathType type : kPathTypes) {
        // With an empty result the half is 0, a rewind before anything was read. Buffer + 1 leaves
        // the first buffer of a long file, so its start has to be read again; in a short file the
        // extra calls just return the end, and the rewind has to clear that.
        for (const std::size_t taken : {std::size_t(1), delivered.size() / 2, Buffer + 1}) {
            SCOPED_TRACE(taken);
            TextModeReader reader;
            ASSERT_TRUE(reader.open(path, type));
            for (std::size_t i = 0; i < taken; ++i)
                reader.next();
            reader.rewind();
            EXPECT_EQ(readAll(reader), delivered);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TextModeReaderRules, ::testing::ValuesIn(readerCases()),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

class TextModeReaderTest : public ::testing::Test
{
protected:
    TempDirectory m_dir;
};

// A file that fits in one buffer is read from disk once, and rewinds are served from memory.
TEST_F(TextModeReaderTest, ReadsASmallFileOnceAcrossRewinds)
{
    const std::string path = m_dir.write("small.txt", "War\r\n\r\nRovurod\r\n");
    TextModeReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.next(), 'W');
    reader.rewind();
    EXPECT_EQ(readAll(reader), "War\n\nRovurod\n");
    reader.rewind();
    EXPECT_EQ(reader.next(), 'W');
    // Counts raw bytes, CRs included: 5 for the first line, 2 for the empty one and 9 for the last
    // make 16, though only 13 are delivered. The two rewinds add nothing.
    EXPECT_EQ(reader.bytesRead(), 16u);
}

TEST_F(TextModeReaderTest, ReadsOnlyTheBufferThatIsNeeded)
{
    // Far longer than one buffer, so reading ahead would show in the count.
    const std::string path = m_dir.write("big.txt", "War\n\nRovurod\n" + std::string(20 * Buffer, 't'));
    TextModeReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.bytesRead(), 0u) << "opening reads nothing";
    EXPECT_EQ(reader.next(), 'W');
    EXPECT_EQ(reader.bytesRead(), Buffer);
    reader.rewind();
    EXPECT_EQ(reader.next(), 'W');
    EXPECT_EQ(reader.bytesRead(), Buffer) << "a rewind within the first buffer reads nothing again";
}

// There is one buffer, and the two bytes at the end of this file overwrite its start.
TEST_F(TextModeReaderTest, RewindBeyondTheFirstBufferReadsItAgain)
{
    const std::string content = std::string(Buffer, 'a') + "bc";
    const std::string path = m_dir.write("two.txt", content);
    TextModeReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(readAll(reader), content);
    reader.rewind();
    EXPECT_EQ(readAll(reader), content);
    // Both passes read the whole file, Buffer + 2 bytes each.
    EXPECT_EQ(reader.bytesRead(), 2 * content.size());
}

// firstBuffer() shows the bytes as they are in the file, with their CRs, unlike what next()
// delivers.
TEST_F(TextModeReaderTest, FirstBufferHoldsTheRawBytesUpToTheEofMarkWhileItIsRead)
{
    const std::string head = "\r\nWar\r\n\x1A"
                             "after";
    TextModeReader reader;
    ASSERT_TRUE(reader.open(m_dir.write("marked.txt", head)));
    EXPECT_EQ(reader.firstBuffer(), "") << "nothing read yet";
    // The CR in front is dropped, so the first character is already the LF.
    EXPECT_EQ(reader.next(), '\n');
    EXPECT_EQ(reader.firstBuffer(), "\r\nWar\r\n");
    readAll(reader);
    reader.rewind();
    EXPECT_EQ(reader.firstBuffer(), "\r\nWar\r\n");

    // The CR is the last byte of the first buffer. It is never delivered but still has to appear
    // in firstBuffer().
    const std::string content = std::string(Buffer - 1, 'a') + "\rbc";
    ASSERT_TRUE(reader.open(m_dir.write("two.txt", content)));
    EXPECT_EQ(reader.next(), 'a');
    EXPECT_EQ(reader.firstBuffer(), content.substr(0, Buffer));
    readAll(reader);
    EXPECT_EQ(reader.firstBuffer(), "") << "the second buffer has taken its place";
    reader.rewind();
    // The rewind alone is not relied on to bring the buffer back; the first next() after it does
    // the reading.
    reader.next();
    EXPECT_EQ(reader.firstBuffer(), content.substr(0, Buffer)) << "read again after the rewind";
    reader.close();
    EXPECT_EQ(reader.firstBuffer(), "");
}

TEST_F(TextModeReaderTest, ReopeningStartsAFreshFile)
{
    // The mark ends the first file early, and that end must not carry over to the second.
    const std::string first = m_dir.write("first.txt", "one\x1A");
    const std::string second = m_dir.write("second.txt", "two");
    TextModeReader reader;
    ASSERT_TRUE(reader.open(first));
    EXPECT_EQ(readAll(reader), "one");
    ASSERT_TRUE(reader.open(second));
    EXPECT_EQ(readAll(reader), "two");
    // The count starts again with each open: 3 for "two", without the bytes of the first file.
    EXPECT_EQ(reader.bytesRead(), 3u);
    reader.close();
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.next(), TextModeReader::EndOfFile);
}

// Without a file each call is allowed and reports the end, a rewind included.
TEST_F(TextModeReaderTest, UnopenedReaderIsAtTheEnd)
{
    TextModeReader reader;
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.next(), TextModeReader::EndOfFile);
    reader.rewind();
    char byte;
    EXPECT_EQ(reader.readBlock(&byte, 1), 0u);
}

TEST_F(TextModeReaderTest, ReadErrorIsAStickyEnd)
{
    // /proc/self/mem is a regular file whose first page is unmapped: reading it fails with EIO.
    TextModeReader reader;
    if (!reader.open("/proc/self/mem"))
        GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    EXPECT_EQ(reader.next(), TextModeReader::EndOfFile);
    EXPECT_EQ(reader.next(), TextModeReader::EndOfFile);
    // A rewind may try the file again, but the error must not turn into data.
    reader.rewind();
    EXPECT_EQ(reader.next(), TextModeReader::EndOfFile);
}

TEST_F(TextModeReaderTest, FileOfSizeZeroMayStillHaveContent)
{
    // /proc files report the size 0 and may run over several buffers.
    TextModeReader reader;
    if (!reader.open("/proc/self/smaps"))
        GTEST_SKIP() << "/proc/self/smaps cannot be opened here";
    const std::string content = readAll(reader);
    // A reader that trusted the reported size would deliver nothing, and one that stopped after a
    // single buffer would fail here.
    EXPECT_GT(content.size(), Buffer);
    EXPECT_NE(content.find("Size:"), std::string::npos);
}

TEST_F(TextModeReaderTest, ReadsNoMoreThanItsLimitOfAFile)
{
    // Real bytes, not holes, past the limit: the file reads as ended at the limit, and stays ended.
    const std::string content = std::string(TextModeReader::ReadLimit + 3 * Buffer + 7, 'w');
    const std::string path = m_dir.write("long.txt", content);
    for (const vellora::PathType type : kPathTypes) {
        TextModeReader reader;
        ASSERT_TRUE(reader.open(path, type));
        EXPECT_EQ(readAll(reader), content.substr(0, TextModeReader::ReadLimit));
        // The content has no CR and no end-of-file mark, so the bytes delivered and the bytes read
        // are the same number.
        EXPECT_EQ(reader.bytesRead(), TextModeReader::ReadLimit);
        EXPECT_EQ(reader.next(), TextModeReader::EndOfFile);
    }
}

// The limit is on bytes read since the open, not on the position in the file.
TEST_F(TextModeReaderTest, RereadsAfterARewindCountTowardsTheLimit)
{
    const std::size_t half = TextModeReader::ReadLimit / 2;
    // Over half the limit but to be read whole the first time, so the second pass must run into
    // the limit. The first pass uses half + 5 buffers, which leaves half - 5 buffers for the
    // second.
    const std::string content = std::string(half + 5 * Buffer, 'a');
    TextModeReader reader;
    ASSERT_TRUE(reader.open(m_dir.write("twice.txt", content)));
    EXPECT_EQ(readAll(reader), content);
    reader.rewind();
    EXPECT_EQ(readAll(reader).size(), TextModeReader::ReadLimit - content.size());
    EXPECT_EQ(reader.bytesRead(), TextModeReader::ReadLimit);
}

TEST_F(TextModeReaderTest, AProcFileThatNeverEndsIsReadOnlyToTheLimit)
{
    // pagemap's size reads 0 and it goes on for the whole address space, hundreds of GiB: read to its end it
    // would take minutes.
    TextModeReader reader;
    if (!reader.open("/proc/self/pagemap"))
        GTEST_SKIP() << "/proc/self/pagemap cannot be opened here";
    std::uint64_t delivered = 0;
    // Counted and not collected, as the content itself does not matter.
    while (reader.next() != TextModeReader::EndOfFile)
        ++delivered;
    // Not an exact number: bytes that happen to be CR are dropped and a 0x1A would end the file
    // early, so fewer may be delivered than were read.
    EXPECT_LE(delivered, TextModeReader::ReadLimit);
    EXPECT_LE(reader.bytesRead(), TextModeReader::ReadLimit);
    EXPECT_GT(reader.bytesRead(), Buffer) << "the file does go on beyond one buffer";
}

TEST_F(TextModeReaderTest, AStopEndsTheReadingBeforeTheNextBuffer)
{
    const std::string content = std::string(4 * Buffer, 's');
    const std::string path = m_dir.write("stopped.txt", content);
    int asked = 0;
    // Says no the first time and yes the second.
    const TextModeReader::StopCheck stopAtSecondQuestion = [&asked] { return ++asked == 2; };
    TextModeReader reader;
    ASSERT_TRUE(reader.open(path));
    // Set after the open, since opening clears the check. The reader is given an address, so the
    // function has to live for as long as it is read from.
    reader.setStopCheck(&stopAtSecondQuestion);
    // The question before the second buffer is answered no and the one before the third yes, so
    // two of the four buffers arrive.
    EXPECT_EQ(readAll(reader), content.substr(0, 2 * Buffer)) << "the first buffer unasked, the second asked";
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(reader.stopped());
    EXPECT_EQ(reader.next(), TextModeReader::EndOfFile);
    reader.close();
    EXPECT_TRUE(reader.stopped()) << "still known once closed";

    // The first buffer is never stopped, and a reader opened afresh has neither the check nor the stop.
    const TextModeReader::StopCheck always = [] { return true; };
    ASSERT_TRUE(reader.open(path));
    EXPECT_FALSE(reader.stopped());
    EXPECT_EQ(readAll(reader), content) << "the check went with the close";
    ASSERT_TRUE(reader.open(path));
    reader.setStopCheck(&always);
    // Even a check that says yes at once leaves the first buffer, because the first question comes
    // before the second one.
    EXPECT_EQ(readAll(reader), content.substr(0, Buffer));
    EXPECT_TRUE(reader.stopped());
}

// The bytes 0xFF and 0xFE occur in no valid UTF-8 text. A path has to reach the system as it is,
// without a conversion that would change or refuse it.
TEST_F(TextModeReaderTest, OpensANameThatIsNotValidUtf8)
{
    const std::string path = m_dir.write("\xFF\xFE book.txt", "content");
    TextModeReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(readAll(reader), "content");
}

TEST_F(TextModeReaderTest, OpensThroughALinkToARegularFile)
{
    const std::string target = m_dir.write("target.txt", "linked");
    const std::string link = m_dir.pathOf("link.txt");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    TextModeReader reader;
    ASSERT_TRUE(reader.open(link));
    EXPECT_EQ(readAll(reader), "linked");
}

// Whatever is refused leaves the reader closed and at its end. Links are judged by what they lead
// to.
TEST_F(TextModeReaderTest, OnlyRegularFilesOpen)
{
    const std::string file = m_dir.write("plain.txt", "text");
    const std::string fifo = m_dir.pathOf("fifo");
    // Nothing ever writes to this pipe. An ordinary blocking open for reading would wait for a
    // writer, and the test would hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string fifoLink = m_dir.pathOf("fifo-link");
    ASSERT_EQ(::symlink(fifo.c_str(), fifoLink.c_str()), 0);
    const std::string dirLink = m_dir.pathOf("dir-link");
    ASSERT_EQ(::symlink(m_dir.path().c_str(), dirLink.c_str()), 0);
    const std::string dangling = m_dir.pathOf("dangling");
    ASSERT_EQ(::symlink(m_dir.pathOf("nowhere").c_str(), dangling.c_str()), 0);

    // The last case has a zero byte inside the string. System calls would see the path end there
    // and open plain.txt, so the reader has to refuse it itself.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"missing file", m_dir.pathOf("missing.txt")},
        {"missing directory", m_dir.pathOf("missing/book.txt")},
        {"path under a regular file", file + "/book.txt"},
        {"empty path", ""},
        {"directory", m_dir.path()},
        {"link to a directory", dirLink},
        {"dangling link", dangling},
        {"named pipe without a writer", fifo},
        {"link to a named pipe", fifoLink},
        {"character device", "/dev/null"},
        {"existing file with a zero byte after it", file + std::string(1, '\0')},
    };
    for (const auto& [what, path] : cases) {
        SCOPED_TRACE(what);
        TextModeReader reader;
        EXPECT_FALSE(reader.open(path));
        EXPECT_FALSE(reader.isOpen());
        EXPECT_EQ(reader.next(), TextModeReader::EndOfFile);
    }
}

TEST_F(TextModeReaderTest, DeviceTakenForARegularFileEndsAfterOneBuffer)
{
    // As if /dev/zero had replaced a listed file: the first buffer is read on trust, and the check before the
    // second refuses to go on, so a line without end stays bounded.
    TextModeReader reader;
    ASSERT_TRUE(reader.open("/dev/zero", vellora::PathType::RegularFile));
    std::size_t delivered = 0;
    // The second condition ends the loop if the check ever fails to stop the device, which would
    // otherwise deliver zeros for ever.
    while (reader.next() != TextModeReader::EndOfFile && delivered <= 10 * Buffer)
        ++delivered;
    EXPECT_EQ(delivered, Buffer);
    EXPECT_EQ(reader.next(), TextModeReader::EndOfFile);
}

// The type given is wrong on purpose: the open believes it, and the first read has to find no data
// and come back at once.
TEST_F(TextModeReaderTest, PipeTakenForARegularFileNeitherBlocksNorReads)
{
    const std::string path = m_dir.pathOf("pipe.txt");
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    TextModeReader reader;
    ASSERT_TRUE(reader.open(path, vellora::PathType::RegularFile)); // the open does not wait for a writer
    EXPECT_EQ(reader.next(), TextModeReader::EndOfFile);
    EXPECT_EQ(reader.bytesRead(), 0u);
}

TEST_F(TextModeReaderTest, SocketDoesNotOpen)
{
    const std::string path = m_dir.pathOf("socket");
    sockaddr_un address {};
    // Equal length is too long as well, since one byte has to remain for the closing zero.
    if (path.size() >= sizeof(address.sun_path))
        GTEST_SKIP() << "temporary path too long for a socket";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    address.sun_family = AF_UNIX;
    // copy() adds no closing zero; the address was zeroed when it was declared, which supplies it.
    path.copy(address.sun_path, path.size());
    // Binding is what creates the socket's entry in the directory, so it has to come before the
    // open.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    TextModeReader reader;
    EXPECT_FALSE(reader.open(path));
    ::close(fd);
}

} // namespace
