// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/InpxIndex.h"
#include "formats/ZipArchive.h"
#include "TempDirectory.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vellora;
using vellora::test::TempDirectory;
using vellora::test::writeZip;
using vellora::test::ZipEntry;

namespace {

// A record as the sink saw it, with its views copied; a line passed over as its reason alone.
struct Seen
{
    // The order matters, since book, skipped and Recorder fill the struct by position.
    std::string author, series, number, title, archive, member;
    std::optional<InpxSkip> skipped;
    bool operator==(const Seen&) const = default;
};

// Used by GoogleTest to print the vectors when they differ; a skipped line shows its reason as the
// enum's number.
std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    if (seen.skipped)
        return out << "passed over " << static_cast<int>(*seen.skipped);
    return out << '[' << seen.author << '|' << seen.series << '|' << seen.number << '|' << seen.title << '|'
               << seen.archive << '|' << seen.member << ']';
}

// Records and skipped lines go into one vector, so a comparison also checks how the two follow
// each other.
class Recorder : public InpxSink
{
public:
    void record(const InpxRecord& r) override
    {
        // These copies outlive the archive, which readIndex closes before its caller compares
        // anything.
        seen.push_back({std::string(r.author), std::string(r.series), std::string(r.number), std::string(r.title),
            std::string(r.archive), std::string(r.member), std::nullopt});
    }
    void passedOver(InpxSkip why, std::string_view) override { seen.push_back({{}, {}, {}, {}, {}, {}, why}); }
    std::vector<Seen> seen;
};

// Builds an expected record. The arguments follow the order of the fields in Seen, not that of an
// index line.
Seen book(std::string author, std::string series, std::string number, std::string title, std::string archive,
    std::string member)
{
    return {std::move(author), std::move(series), std::move(number), std::move(title), std::move(archive),
        std::move(member), std::nullopt};
}
// Only the reason is kept, so tests don't check the text passedOver receives with it.
Seen skipped(InpxSkip why)
{
    return {{}, {}, {}, {}, {}, {}, why};
}

// Fields joined by the separator byte, with the trailing one real indexes have.
std::string line(const std::vector<std::string>& fields)
{
    // An empty field still adds its separator, so later fields keep their places: {"a", "", "b"}
    // gives a, two separators, b and a last separator.
    std::string text;
    for (const std::string& field : fields)
        text += field + '\x04';
    return text;
}

// The default order: AUTHOR GENRE TITLE SERIES SERNO FILE SIZE LIBID DEL EXT DATE LANG LIBRATE KEYWORDS.
std::string defaultLine(
    std::string author, std::string title, std::string series, std::string serno, std::string file, std::string del = "")
{
    // Fourteen values for the fourteen fields. The file name serves as LIBID too, and an empty DEL
    // means the record isn't deleted.
    return line({author, "prose_classic:", title, series, serno, file, "1024", file, del, "fb2", "2010-01-01", "ru",
        "", ""});
}

// A bound below one chunk: every member beyond it is read twice in chunks instead of once whole.
constexpr std::size_t Streamed = 1000;

// Writes the entries as an index, opens it and returns what the sink saw, in order. A limit below
// a member's size sends that member down the chunked path.
std::vector<Seen> readIndex(const std::vector<ZipEntry>& entries, std::size_t wholeMemberLimit = InpxWholeMemberLimit)
{
    // Declared before the archive, so it is destroyed after it: the file is closed before its
    // directory goes.
    TempDirectory dir;
    writeZip(dir.pathOf("c.inpx"), entries);
    std::string reason;
    int error = 0;
    const auto archive = ZipArchive::open(dir.pathOf("c.inpx"), reason, error);
    EXPECT_TRUE(archive) << reason;
    // ASSERT_TRUE can't be used in a function that returns a value, so the check is followed by a
    // plain return.
    if (!archive)
        return {};
    // The entries must therefore hold what makes an index: an info member and an .inp at the top
    // level.
    EXPECT_TRUE(isInpxIndex(*archive));
    Recorder recorder;
    // Lines passed over don't make the reading fail; it still returns true.
    EXPECT_TRUE(readInpx(*archive, recorder, {}, wholeMemberLimit));
    return recorder.seen;
}

// Begins with the UTF-8 byte order mark. Its four lines are the name, file name, type and
// description that the last test reads back.
const ZipEntry Info {"collection.info", "\xEF\xBB\xBFLibrary\r\nlib\r\n65536\r\nA dump\r\n"};

struct LineCase
{
    const char* what;
    std::string structure; // empty: no structure.info
    std::string text;
    std::vector<Seen> expected;
};

class InpxLines : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(InpxLines, EachLineIsOneRecordOrPassedOver)
{
    const LineCase& c = GetParam();
    // collection.info is there in each case, so the archive counts as an index with or without a
    // structure.info.
    std::vector<ZipEntry> entries {Info};
    if (!c.structure.empty())
        entries.push_back({"structure.info", c.structure});
    entries.push_back({"fb2-000024-030559.inp", c.text});
    EXPECT_EQ(readIndex(entries), c.expected) << c.what;
}

// The archive of a record whose line names none: the .inp member's own name with .zip in place of
// .inp.
const std::string Archive = "fb2-000024-030559.zip";

// Of several authors the first is taken, with commas turned into spaces:
// "Бунин,Иван,Алексеевич:Толстой,Лев,:" gives "Бунин Иван Алексеевич". SERNO "0" gives an empty
// number, and an empty EXT adds no dot. A FOLDER names the archive and gets .zip if it lacks it,
// so "named" becomes "named.zip"; an empty one falls back to the member's name. A structure
// without FILE is set aside whole for the default order. A bad line costs only itself: the good
// line after it is still read. Deleted records and empty lines leave no trace, not even a reason.
INSTANTIATE_TEST_SUITE_P(Table, InpxLines,
    ::testing::Values(
        LineCase {"default order, several authors", "",
            defaultLine("Бунин,Иван,Алексеевич:Толстой,Лев,:", "Тёмные аллеи", "", "", "24001") + "\r\n",
            {book("Бунин Иван Алексеевич", "", "", "Тёмные аллеи", Archive, "24001.fb2")}},
        LineCase {"only a last name, a series and its number", "",
            defaultLine("Гомер,,:", "Одиссея", "Эпос", "2", "24002") + "\n",
            {book("Гомер", "Эпос", "2", "Одиссея", Archive, "24002.fb2")}},
        LineCase {"SERNO 0 is no number, no newline at the end", "",
            defaultLine("A,B,C:", "T", "S", "0", "24003"), {book("A B C", "S", "", "T", Archive, "24003.fb2")}},
        LineCase {"a deleted record is not handed on", "",
            defaultLine("A,,:", "Gone", "", "", "1", "1") + "\n" + defaultLine("A,,:", "Kept", "", "", "2") + "\n",
            {book("A", "", "", "Kept", Archive, "2.fb2")}},
        LineCase {"another field order, with FOLDER", "FOLDER;FILE;EXT;TITLE;AUTHOR;SERIES;SERNO;DEL;\r\n",
            line({"other-archive.zip", "7", "fb2", "Title", "Last,First,:", "", "", "0"}) + "\n"
                + line({"", "8", "fb2", "Second", "Last,,:", "", "", ""}) + "\n"
                + line({"named", "9", "", "Third", "X", "", "", ""}) + "\n",
            {book("Last First", "", "", "Title", "other-archive.zip", "7.fb2"),
                book("Last", "", "", "Second", Archive, "8.fb2"), book("X", "", "", "Third", "named.zip", "9")}},
        LineCase {"unknown fields of a structure only take their place", "AUTHOR;URI;FILE;EXT;TITLE;WHATEVER;",
            line({"A,,:", "http://x", "5", "fb2", "T", "?"}) + "\n", {book("A", "", "", "T", Archive, "5.fb2")}},
        LineCase {"a structure without FILE: the default order", "AUTHOR;TITLE;",
            defaultLine("A,,:", "T", "", "", "6") + "\n", {book("A", "", "", "T", Archive, "6.fb2")}},
        LineCase {"a missing field", "",
            line({"A,,:", "g", "T", "", "", "10"}) + "\n" + defaultLine("B,,:", "U", "", "", "11") + "\n",
            {skipped(InpxSkip::TooFewFields), book("B", "", "", "U", Archive, "11.fb2")}},
        LineCase {"bad UTF-8", "", defaultLine("\xC1\xE0\xED\xF3\xED,,:", "T", "", "", "12") + "\n",
            {skipped(InpxSkip::NotUtf8)}},
        LineCase {"no file, a path for a file, a path for an archive", "FOLDER;FILE;EXT;TITLE;AUTHOR;",
            line({"", "", "fb2", "T", "A"}) + "\n" + line({"", "../../etc/passwd", "", "T", "A"}) + "\n"
                + line({"../up.zip", "1", "fb2", "T", "A"}) + "\n" + line({"/abs.zip", "1", "fb2", "T", "A"}) + "\n",
            {skipped(InpxSkip::NoPlace), skipped(InpxSkip::NoPlace), skipped(InpxSkip::NoPlace),
                skipped(InpxSkip::NoPlace)}},
        LineCase {"empty lines are no records", "", "\r\n\n" + defaultLine("A,,:", "T", "", "", "13") + "\r\n\r\n",
            {book("A", "", "", "T", Archive, "13.fb2")}},
        LineCase {"a line past the bound", "",
            std::string(InpxLineLimit + 10, 'x') + "\n" + defaultLine("A,,:", "T", "", "", "14") + "\n",
            {skipped(InpxSkip::TooLong), book("A", "", "", "T", Archive, "14.fb2")}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return "Case" + std::to_string(info.index); });

TEST(InpxIndex, ReadsEveryInpMemberInOrderAndPassesOverAnIndexInside)
{
    TempDirectory dir;
    writeZip(dir.pathOf("inner.inpx"), {Info, {"x.inp", defaultLine("I,,:", "Inner", "", "", "1") + "\n"}});
    // Reads the inner index back as raw bytes, to be stored as a member. The buffer holds 64 KiB,
    // ample for one short line, and is cut to what fread returned.
    const std::string inner = [&] {
        std::FILE* file = std::fopen(dir.pathOf("inner.inpx").c_str(), "rb");
        std::string bytes(1 << 16, '\0');
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
        return bytes;
    }();
    const std::vector<Seen> seen = readIndex({Info, {"version.info", "20240101\r\n"},
        {"a.inp", defaultLine("A,,:", "First", "", "", "1") + "\n"}, {"nested.inpx", inner}, {"disguised.inp", inner},
        {"sub/b.inp", defaultLine("B,,:", "Sub", "", "", "1") + "\n"},
        {"c.INP", defaultLine("C,,:", "Third", "", "", "3") + "\n"}});
    // Both copies of the inner index are passed over, the one named .inp too, so the content
    // decides and not only the name. The member in a folder gives neither record nor reason, and
    // ".INP" counts as ".inp".
    EXPECT_EQ(seen,
        (std::vector<Seen> {book("A", "", "", "First", "a.zip", "1.fb2"), skipped(InpxSkip::IndexInIndex),
            skipped(InpxSkip::IndexInIndex), book("C", "", "", "Third", "c.zip", "3.fb2")}));
}

TEST(InpxIndex, StreamsLinesAcrossChunksWithoutLosingAny)
{
    // Far more than one inflated chunk, with lines of every length crossing the chunks' edges.
    std::string text;
    std::vector<Seen> expected;
    // Titles run from 1 to 97 characters, and line ends alternate between "\n" and "\r\n", so
    // chunk edges fall at many different places in a line.
    for (int i = 0; i < 20000; ++i) {
        // Built in place: GCC 12 at -O3 warns of an overlap (-Wrestrict) in `"T" + std::string(...)`.
        std::string title(static_cast<std::size_t>(i % 97) + 1, 'x');
        // Set after the fill, so i = 0 gives "T" and i = 2 gives "Txx".
        title[0] = 'T';
        text += defaultLine("A,,:", title, "", "", std::to_string(i)) + (i % 2 ? "\r\n" : "\n");
        expected.push_back(book("A", "", "", title, "big.zip", std::to_string(i) + ".fb2"));
    }
    // Held whole, and beyond the bound of what is held: a member inflated twice, a chunk at a time.
    EXPECT_EQ(readIndex({Info, {"big.inp", text}}), expected);
    // The path taken must not show in the result: the same records in the same order.
    EXPECT_EQ(readIndex({Info, {"big.inp", text}}, Streamed), expected);
    // Each member on its own side of the bound, in the archive's order.
    std::vector<Seen> both {book("A", "", "", "Small", "small.zip", "1.fb2")};
    // The small member fits under the limit and is held whole, the big one is streamed; the small
    // one's record still comes first.
    both.insert(both.end(), expected.begin(), expected.end());
    EXPECT_EQ(readIndex({Info, {"small.inp", defaultLine("A,,:", "Small", "", "", "1") + "\n"}, {"big.inp", text}},
                  Streamed),
        both);
}

TEST(InpxIndex, ADamagedMemberGivesNoRecordFromItsBytes)
{
    std::string text;
    // The product stays below 2^31, so it fits an int. It scatters the numbers in the titles,
    // which keeps the deflated member large.
    for (int i = 0; i < 50000; ++i)
        text += defaultLine("A,,:", "Title " + std::to_string(i * 7919 % 100003), "", "", std::to_string(i)) + "\n";
    TempDirectory dir;
    const std::string path = dir.pathOf("c.inpx");
    writeZip(path, {Info, {"a.inp", text}});
    // A byte of the deflated lines changed, two thirds of the way into the archive.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    // The lines make up nearly all of the archive, so this place lies in their deflated bytes,
    // well before the directory at the end.
    std::fseek(file, size * 2 / 3, SEEK_SET);
    const int byte = std::fgetc(file);
    // fgetc has moved on by one byte, and C also requires a seek between reading from and writing
    // to the same stream.
    std::fseek(file, size * 2 / 3, SEEK_SET);
    // XOR with a value other than zero changes the byte whatever it was.
    std::fputc(byte ^ 0x55, file);
    std::fclose(file);

    std::string reason;
    int error = 0;
    const auto archive = ZipArchive::open(path, reason, error);
    // The archive still opens, because the damage touches the member's data and not the directory.
    ASSERT_TRUE(archive) << reason;
    // Its bytes may inflate to other lines before the checksum fails at its end: none of them is a record, whether
    // the member is held whole or read in chunks.
    for (const std::size_t limit : {InpxWholeMemberLimit, Streamed}) {
        Recorder recorder;
        EXPECT_TRUE(readInpx(*archive, recorder, {}, limit));
        // One reason stands for the whole member, and the lines before the damage aren't recorded
        // either. That means nothing can be handed on until the member is known to be whole.
        EXPECT_EQ(recorder.seen, std::vector<Seen> {skipped(InpxSkip::UnreadableMember)}) << limit;
    }
}

TEST(InpxIndex, IsRecognisedByItsContent)
{
    TempDirectory dir;
    // Writes x.zip anew on each call and gives false as well when the archive doesn't open.
    const auto is = [&](const std::vector<ZipEntry>& entries) {
        writeZip(dir.pathOf("x.zip"), entries);
        std::string reason;
        int error = 0;
        const auto archive = ZipArchive::open(dir.pathOf("x.zip"), reason, error);
        return archive && isInpxIndex(*archive);
    };
    // An empty .inp is enough: the check asks for the member, not for records in it.
    EXPECT_TRUE(is({Info, {"a.inp", ""}}));
    EXPECT_TRUE(is({{"structure.info", "AUTHOR;FILE;"}, {"a.inp", ""}}));
    EXPECT_FALSE(is({{"a.inp", ""}, {"b.fb2", "x"}})) << "no collection.info or structure.info";
    EXPECT_FALSE(is({Info, {"b.fb2", "x"}})) << "no .inp member";
    EXPECT_FALSE(is({Info, {"dir/a.inp", ""}})) << "an .inp member in a folder";
}

TEST(InpxIndex, CollectionInfoLosesItsByteOrderMark)
{
    TempDirectory dir;
    writeZip(dir.pathOf("c.inpx"), {Info, {"version.info", "20240101\r\n"}, {"a.inp", ""}});
    std::string reason;
    int error = 0;
    const auto archive = ZipArchive::open(dir.pathOf("c.inpx"), reason, error);
    ASSERT_TRUE(archive);
    const InpxCollection collection = readInpxCollection(*archive);
    // Had the mark been kept, the name would start with its three bytes and differ from "Library".
    // The line ends are gone from the values too.
    EXPECT_EQ(collection.name, "Library");
    EXPECT_EQ(collection.fileName, "lib");
    EXPECT_EQ(collection.type, "65536");
    EXPECT_EQ(collection.description, "A dump");
    EXPECT_EQ(collection.version, "20240101");
}

} // namespace
