// SPDX-License-Identifier: GPL-3.0-or-later

// vellora-bench inpx DIR RECORDS: a library dump's index of RECORDS records (made once under DIR, the same bytes
// every time), imported into a tree as vellora-cli add imports it, the save that follows, and a second import of
// the same index that adds nothing; beside them the raw figures: the index inflated alone, and the saved bytes
// written alone.
#include "BenchCommands.h"
#include "Measure.h"
#include "MemoryReport.h"
#include "catalogue/Catalogue.h"
#include "storage/CatalogueSession.h"
#include "formats/ZipArchive.h"
#include "import/BookDestination.h"
#include "import/BookImport.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vellora::bench {

namespace {

namespace fs = std::filesystem;

// As the dumps lay them out: one .inp member for each archive of 20,000 books.
constexpr std::size_t RecordsPerArchive = 20000;

// The words are drawn by index modulo the list's length, so adding or removing one changes the
// records generated from then on. An index already on disk is kept as it is; delete it to have a
// changed list take effect.
const char* const LastNames[] = {"Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов", "Васильев",
    "Соколов", "Михайлов", "Новиков", "Фёдоров", "Морозов", "Волков", "Алексеев", "Лебедев", "Семёнов", "Егоров",
    "Павлов", "Козлов", "Степанов", "Николаев", "Орлов", "Андреев", "Макаров", "Никитин", "Захаров", "Зайцев"};
const char* const FirstNames[] = {"Александр", "Сергей", "Андрей", "Алексей", "Дмитрий", "Михаил", "Иван", "Мария",
    "Анна", "Елена", "Ольга", "Наталья", "Татьяна", "Юрий", "Владимир", "Николай", "Павел", "Виктор"};
const char* const Words[] = {"тень", "ветра", "последний", "дом", "над", "рекой", "звёзды", "война", "мир", "тайна",
    "город", "ночи", "хроники", "путь", "огня", "сердце", "льда", "дорога", "время", "песня", "страж", "крепость"};

// Appends count records numbered from first, taking its choices from the caller's generator. The
// generator moves on with each draw, so successive calls give different books, and an added or
// removed draw changes what follows it.
std::string inpContent(std::mt19937& random, std::size_t first, std::size_t count)
{
    std::string text;
    // The list is taken by reference so that it stays an array; decayed to a pointer, it would
    // have no std::size.
    const auto pick = [&random](const auto& list) { return list[random() % std::size(list)]; };
    for (std::size_t i = first; i < first + count; ++i) {
        // Authors recur, as they do in a library: some thousands of them, a few books each.
        std::string author = std::string(pick(LastNames)) + std::to_string(random() % 400) + "," + pick(FirstNames)
            + ",:";
        if (random() % 5 == 0)
            author += std::string(pick(LastNames)) + "," + pick(FirstNames) + ",:";
        std::string title = pick(Words);
        // The draw is made once, as the loop starts, and gives zero to three further words, so a
        // title has one to four.
        for (unsigned w = random() % 4; w; --w)
            title += std::string(" ") + pick(Words);
        const bool inSeries = random() % 3 == 0;
        const std::string series = inSeries ? std::string("Серия ") + pick(Words) + std::to_string(random() % 50) : "";
        const std::string serno = inSeries ? std::to_string(1 + random() % 12) : "";
        // i runs on across the archives, so no two records of an index share a file number: record
        // 0 gets 100000, record 20,000 gets 120000.
        const std::string file = std::to_string(100000 + i);
        // The pointers refer to the strings declared above, which live until the end of this
        // iteration. The order here is the order of the fields in the line.
        const char* fields[] = {author.c_str(), "sf_fantasy:", title.c_str(), series.c_str(), serno.c_str(),
            file.c_str(), "812345", file.c_str(), random() % 50 == 0 ? "1" : "", "fb2", "2015-03-01", "ru", "4", ""};
        for (const char* field : fields) {
            // The separator follows each field, the empty last one included, so a line holds as
            // many separators as fields.
            text += field;
            text += '\x04';
        }
        text += "\r\n";
    }
    return text;
}

// Makes the index unless it is there already. The archive is built under a ".part" name and
// renamed only once it is closed, so an interrupted run leaves no half-written index for the next
// run to accept.
void makeIndex(const fs::path& index, std::size_t records)
{
    if (fs::exists(index))
        return;
    fs::create_directories(index.parent_path());
    const fs::path partial = index.string() + ".part";
    int error = 0;
    // ZIP_TRUNCATE drops whatever an earlier, interrupted run left in the partial file.
    zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot make " + partial.string());
    // The fixed seed makes the same number of records give the same choices; one generator serves
    // all the members in turn.
    std::mt19937 random(1);
    const auto add = [&](const std::string& name, const std::string& content) {
        // libzip reads a source's data only at zip_close, long after the caller's string is gone,
        // so the content is copied. The last argument of zip_source_buffer hands the copy to
        // libzip, which frees it; it must come from malloc.
        void* copy = std::malloc(content.size() + 1);
        std::memcpy(copy, content.data(), content.size());
        zip_source_t* source = zip_source_buffer(archive, copy, content.size(), 1);
        if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("cannot add " + name);
    };
    add("collection.info", "\xEF\xBB\xBF" "Bench library\r\nbench\r\n65536\r\nA synthetic dump\r\n");
    add("version.info", "20150301\r\n");
    for (std::size_t first = 0; first < records; first += RecordsPerArchive) {
        // The last member takes what remains: 45,000 records give members of 20,000, 20,000 and
        // 5,000, the last named fb2-040001-045000.inp. The names count from 1, first counts from
        // 0.
        const std::size_t count = std::min(RecordsPerArchive, records - first);
        char name[64];
        std::snprintf(name, sizeof name, "fb2-%06zu-%06zu.inp", first + 1, first + count);
        add(name, inpContent(random, first, count));
    }
    // The members are compressed and written here, so a full disk, for one, shows up at this call
    // and not at the adds.
    if (zip_close(archive) != 0)
        throw std::runtime_error("cannot write " + partial.string());
    fs::rename(partial, index);
}

// Every .inp member inflated in chunks, and nothing done with the bytes: what the import cannot go below.
double inflateSeconds(const fs::path& index, std::size_t& bytes)
{
    // Set back on each call, so that the warming pass and the measured one do not add up.
    bytes = 0;
    return secondsOf([&] {
        std::string reason;
        int systemError = 0;
        const auto archive = ZipArchive::open(index, reason, systemError);
        if (!archive)
            throw std::runtime_error(reason);
        std::vector<char> buffer(256 * 1024);
        for (const ZipArchive::Member& member : archive->members()) {
            const auto stream = archive->openMember(member);
            // One buffer serves all the members, and a read of zero or less ends the member.
            for (std::int64_t got; stream && (got = stream->read(buffer.data(), buffer.size())) > 0;)
                bytes += static_cast<std::size_t>(got);
        }
    });
}

// The same bytes as the save's files, written and made durable as a save makes them.
double writeSeconds(const std::vector<fs::path>& files, const fs::path& to)
{
    // The files are gathered into memory before the clock starts, so only the write and the fsync
    // are timed.
    std::string bytes;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), {});
    }
    return secondsOf([&] {
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A short write counts as a failure, since the figure would then stand for fewer bytes
        // than the save wrote.
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
            throw std::runtime_error("cannot write " + to.string());
        ::close(fd);
    });
}

// Overrides nothing, so the import runs with the default behaviour of ImportHooks.
class Quiet : public ImportHooks
{
};

} // namespace

// The order of the steps matters: the save needs the imported tree, the raw write needs the files
// the save left, and the second import needs the tree still filled by the first.
int runInpxBench(const std::string& dir, std::size_t records)
{
    const fs::path folder = fs::path(dir) / ("inpx-" + std::to_string(records));
    const fs::path index = folder / "library.inpx";
    makeIndex(index, records);
    std::printf("index of %zu records: %.1f MiB\n", records, static_cast<double>(fs::file_size(index)) / (1 << 20));

    std::size_t inflated = 0;
    inflateSeconds(index, inflated); // the cache warmed
    const double inflate = inflateSeconds(index, inflated);

    Catalogue tree;
    InsertIntoCatalogue books(tree);
    Quiet hooks;
    const double import = secondsOf([&] { Import(ImportRequest::forFiles({index}, RecognitionSettings {}), books, hooks); });
    // Read before the session, the save and the second import, so that their memory is not counted
    // as the import's.
    const double resident = residentMiB();

    const fs::path catalogue = folder / "cat.dat";
    // Files left by an earlier run are removed, so the session creates its catalogue anew and the
    // save does not meet an old one.
    fs::remove(catalogue);
    fs::remove(catalogue.string() + ".paths");
    CatalogueSession session(catalogue, "");
    // The session opens into a tree of its own; what is saved is the imported tree.
    Catalogue ignored;
    session.open(ignored, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Create);
    const double save = secondsOf([&] { session.save(tree); });
    const double write = writeSeconds({catalogue, catalogue.string() + ".paths"}, folder / "raw-write");
    fs::remove(folder / "raw-write");

    // A second destination over the same tree: its counts start afresh, while the records it meets
    // are already filed.
    InsertIntoCatalogue again(tree);
    const double second
        = secondsOf([&] { Import(ImportRequest::forFiles({index}, RecognitionSettings {}), again, hooks); });

    std::printf("records filed %zu, %zu new and %zu already there on the second import\n", books.index().added,
        again.index().added, again.index().alreadyThere);
    std::printf("%-58s %8.3f s\n", "raw: inflating the index's members", inflate);
    std::printf("%-58s %8.3f s  (goal <= 1 s)\n", "import into the tree", import);
    std::printf("%-58s %8.3f s\n", "raw: writing the saved bytes (and fsync)", write);
    std::printf("%-58s %8.3f s  (goal <= 0.5 s)\n", "the save that follows", save);
    std::printf("%-58s %8.3f s  (goal <= 1 s)\n", "a second import, adding nothing", second);
    std::printf("%-58s %8.1f MiB (the window: vellora-window-index-bench)\n", "resident after the import (this process)",
        resident);
    std::printf("inflated %.1f MiB of lines; catalogue %.1f MiB with its paths file\n",
        static_cast<double>(inflated) / (1 << 20),
        static_cast<double>(fs::file_size(catalogue) + fs::file_size(catalogue.string() + ".paths")) / (1 << 20));
    printMemoryUse(tree, resident);
    return 0;
}

} // namespace vellora::bench
