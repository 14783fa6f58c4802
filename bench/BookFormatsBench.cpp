// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchCommands.h"
#include "Measure.h"

#include "catalogue/Catalogue.h"
#include "import/BookDestination.h"
#include "import/BookImport.h"
#include "threads/ParallelWork.h"

#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellora::bench {

namespace {

namespace fs = std::filesystem;

// Counts the books an import hands on, and keeps nothing else: what is measured is the reading.
class CountBooks : public BookDestination
{
public:
    void add(RecognisedBook&& book) override
    {
        ++count;
        titleBytes += book.title.title.size();
    }
    std::size_t count = 0;
    std::size_t titleBytes = 0;
};

class Threads : public ImportHooks
{
public:
    std::size_t readAheadThreads() override { return DefaultReadAheadThreads; }
};

// A book of realistic size: a description of a few KiB (an annotation among it), then a body and a base64
// cover of tens to hundreds of KiB.
std::string fb2Book(std::mt19937& random, std::size_t n)
{
    std::uniform_int_distribution<int> bodyKiB(10, 120);
    std::uniform_int_distribution<int> coverKiB(10, 100);
    std::string book = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook "
                       "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">\n"
                       "<description><title-info><genre>prose_classic</genre><author><first-name>Иван</first-name>"
                       "<middle-name>Алексеевич</middle-name><last-name>Автор "
        + std::to_string(n % 5000) + "</last-name></author><book-title>Книга номер " + std::to_string(n)
        + "</book-title><annotation>";
    while (book.size() < 3000)
        book += "<p>Аннотация к книге, в которой рассказывается о жизни и приключениях героев.</p>";
    book += "</annotation><sequence name=\"Серия " + std::to_string(n % 700) + "\" number=\"" + std::to_string(n % 9)
        + "\"/><lang>ru</lang></title-info><document-info><author><nickname>maker</nickname></author>"
          "<program-used>bench</program-used><id>"
        + std::to_string(n) + "</id><version>1.0</version></document-info></description>\n<body>";
    const std::size_t body = book.size() + static_cast<std::size_t>(bodyKiB(random)) * 1024;
    while (book.size() < body)
        book += "<p>Текст книги идёт своим чередом, абзац за абзацем, страница за страницей.</p>\n";
    book += "</body>\n<binary id=\"cover.jpg\" content-type=\"image/jpeg\">";
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t cover = static_cast<std::size_t>(coverKiB(random)) * 1024;
    for (std::size_t i = 0; i < cover; ++i)
        book.push_back(i % 77 == 76 ? '\n' : alphabet[random() % 64]);
    book += "</binary>\n</FictionBook>\n";
    return book;
}

// A text book of about the same size.
std::string txtBook(std::size_t n, std::size_t size)
{
    std::string book = "Книга номер " + std::to_string(n) + "\r\n\r\nАвтор " + std::to_string(n % 5000) + "\r\n\r\n";
    while (book.size() < size)
        book += "Текст книги идёт своим чередом, абзац за абзацем, страница за страницей.\r\n";
    return book;
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The libraries, made once and reused: FB2 files, TXT files of the same count and sizes, an archive of FB2s.
void makeLibraries(const fs::path& dir, std::size_t files, std::size_t members)
{
    const fs::path done = dir / ("made-" + std::to_string(files) + "-" + std::to_string(members));
    if (fs::exists(done))
        return;
    fs::remove_all(dir);
    fs::create_directories(dir / "fb2");
    fs::create_directories(dir / "txt");
    std::mt19937 random(7);
    for (std::size_t i = 0; i < files; ++i) {
        const std::string book = fb2Book(random, i);
        const fs::path sub = std::to_string(i / 1000);
        fs::create_directories(dir / "fb2" / sub);
        fs::create_directories(dir / "txt" / sub);
        // Appended to a named string: GCC 12 at -O3 warns of an overlap (-Wrestrict) in `"b" + std::to_string(i)`.
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'b');
        writeFile(dir / "fb2" / sub / (name + ".fb2"), book);
        writeFile(dir / "txt" / sub / (name + ".txt"), txtBook(i, book.size()));
    }
    int error = 0;
    const std::string archivePath = (dir / "books.zip").string();
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot make " + archivePath);
    for (std::size_t i = 0; i < members; ++i) {
        const std::string book = fb2Book(random, i);
        void* copy = std::malloc(book.size());
        std::memcpy(copy, book.data(), book.size());
        // freep 1: libzip frees the copy once it has written it.
        zip_source_t* source = zip_source_buffer(archive, copy, book.size(), 1);
        const std::string name = std::to_string(i) + ".fb2";
        if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("cannot add a member");
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("cannot write " + archivePath);
    writeFile(done, "");
}

struct Imported
{
    double seconds = 0;
    std::size_t books = 0;
    // How far the process grew above its resident size before the import, at the most.
    double growthMiB = 0;
};

// The books are counted and dropped, so what the import holds is only what it reads with.
Imported imported(const fs::path& what, const std::string& mask)
{
    CountBooks counted;
    Threads threads;
    const double before = residentMiB();
    const bool peaks = resetPeakResident();
    Imported result;
    result.seconds = secondsOf([&] {
        Import(ImportRequest::forPaths({what.string()}, mask, true, RecognitionSettings {}), counted, threads);
    });
    result.books = counted.count;
    result.growthMiB = peaks ? std::max(0.0, peakResidentSinceResetMiB() - before) : -1;
    return result;
}

std::uint32_t u32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t u16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The baseline: one thread, zlib alone, walking the archive's local headers in order and inflating the first
// 16 KiB of each member.
std::size_t inflateHeads(const std::string& path, std::size_t& inflated)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    std::vector<unsigned char> compressed;
    std::vector<unsigned char> out(16 * 1024);
    std::size_t members = 0;
    inflated = 0;
    off_t at = 0;
    for (;;) {
        unsigned char header[30];
        if (::pread(fd, header, sizeof header, at) != sizeof header || u32(header) != 0x04034b50)
            break;
        const std::uint32_t size = u32(header + 18);
        const off_t data = at + 30 + u16(header + 26) + u16(header + 28);
        // Enough of the deflated data for 16 KiB out.
        compressed.resize(std::min<std::size_t>(size, 64 * 1024));
        if (::pread(fd, compressed.data(), compressed.size(), data) != static_cast<ssize_t>(compressed.size()))
            break;
        z_stream stream {};
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = compressed.data();
        stream.avail_in = static_cast<uInt>(compressed.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        inflate(&stream, Z_SYNC_FLUSH);
        inflated += out.size() - stream.avail_out;
        inflateEnd(&stream);
        ++members;
        at = data + size;
    }
    ::close(fd);
    return members;
}

} // namespace

int runBookFormatsBench(const std::string& dir, std::size_t files, std::size_t members)
{
    makeLibraries(dir, files, members);
    const fs::path root(dir);
    // Each is run once before it is timed, so that all read a warm cache; then the runs alternate, and the
    // figures are the medians of Runs runs each.
    constexpr int Runs = 5;
    const std::string archive = (root / "books.zip").string();
    std::size_t inflated = 0;
    std::size_t baselineMembers = 0;
    imported(root / "txt", "*.txt");
    imported(root / "fb2", "*.fb2");
    imported(archive, "*");
    inflateHeads(archive, inflated);
    std::vector<double> txtSeconds, fb2Seconds, archiveSeconds, baselineSeconds;
    Imported txt, fb2, inArchive;
    for (int run = 0; run < Runs; ++run) {
        txt = imported(root / "txt", "*.txt");
        fb2 = imported(root / "fb2", "*.fb2");
        inArchive = imported(archive, "*");
        txtSeconds.push_back(txt.seconds);
        fb2Seconds.push_back(fb2.seconds);
        archiveSeconds.push_back(inArchive.seconds);
        baselineSeconds.push_back(secondsOf([&] { baselineMembers = inflateHeads(archive, inflated); }));
    }
    const double txtMedian = spreadOf(txtSeconds).median;
    const double fb2Median = spreadOf(fb2Seconds).median;
    const double archiveMedian = spreadOf(archiveSeconds).median;
    const double baseline = spreadOf(baselineSeconds).median;
    std::printf("(medians of %d runs, on %zu processors)\n", Runs, processorsAvailable());
    std::printf("FB2 library of %zu books against TXT of %zu: %.3f s against %.3f s, ratio %.2f (goal <= 1.2)\n",
        fb2.books, txt.books, fb2Median, txtMedian, fb2Median / txtMedian);
    std::printf("archive of %zu FB2 books: %.3f s against zlib inflating %zu members' first 16 KiB on one thread "
                "%.3f s, ratio %.2f (goal <= 0.5)\n",
        inArchive.books, archiveMedian, baselineMembers, baseline, archiveMedian / baseline);
    // Books of 20 to 220 KiB, of which only the heads are read: the import holds its buffers and threads, whatever
    // the books' sizes and count.
    std::printf("the process's growth during each import, at the most: TXT %.1f MiB, FB2 %.1f MiB, archive %.1f MiB "
                "(books of 20 to 220 KiB; the books themselves are not kept)\n",
        txt.growthMiB, fb2.growthMiB, inArchive.growthMiB);
    return 0;
}

} // namespace vellora::bench
