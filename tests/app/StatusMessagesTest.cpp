// SPDX-License-Identifier: GPL-3.0-or-later

#include "StatusMessages.h"

#include <gtest/gtest.h>

namespace {

using vellora::CatalogueSession;
using vellora::app::catalogueNoticeMessage;
using vellora::app::importMessage;
using vellora::app::ImportSummary;
using vellora::app::partlyLoadedMessage;
using vellora::app::startMessage;

// Pins the wording of the status bar's messages in English: imports, undo and redo, a partly
// loaded catalogue, lost paths and the notices of a start. The functions under test turn plain
// values into text, so no window is made and a case is just input and expected sentence. Import
// results run as a parameterised suite over ImportCase, while the recovery notices go through a
// table inside their own test. The last test covers how a notice and another finding are joined
// into one message.
struct ImportCase
{
    const char* name;
    // Filled by position: books added, how many of them are dead, how many empty, cancelled,
    // failed, the mask, and last a text left empty in these cases. {12, 2, 1, false, false, ...}
    // is thus twelve books, two dead and one empty.
    ImportSummary summary;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its output
// instead of the bytes of the struct.
void PrintTo(const ImportCase& c, std::ostream* out)
{
    *out << c.name;
}

class ImportMessage : public ::testing::TestWithParam<ImportCase>
{
};

TEST_P(ImportMessage, SaysHowManyBooksAndHowManyOfThemAreDeadOrEmpty)
{
    // toStdString() gives UTF-8, so the Cyrillic mask is compared byte for byte with the literal.
    EXPECT_EQ(importMessage(GetParam().summary).toStdString(), GetParam().message);
}

// The lambda at the end turns the name field into the test's suffix, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Imports, ImportMessage,
    ::testing::Values(
        ImportCase {"Books", {12, 0, 0, false, false, "*.txt", {}}, "Added 12 books, none of them \"Dead\" or \"Empty\"."},
        // One book is not "among" others.
        ImportCase {"OneBook", {1, 0, 0, false, false, "*.txt", {}}, "Added 1 book, neither \"Dead\" nor \"Empty\"."},
        ImportCase {"OneDeadBook", {1, 1, 0, false, false, "*.*", {}}, "Added 1 book, which is \"Dead\"."},
        ImportCase {"OneEmptyBook", {1, 0, 1, true, false, "*.*", {}},
            "Added 1 book, which is \"Empty\", before the import was cancelled."},
        ImportCase {
            "DeadAndEmpty", {12, 2, 1, false, false, "*.*", {}}, "Added 12 books, of them 2 \"Dead\" and 1 \"Empty\"."},
        ImportCase {"OnlyEmpty", {3, 0, 3, false, false, "*.*", {}}, "Added 3 books, of them 3 \"Empty\"."},
        ImportCase {"Cancelled", {5, 1, 0, true, false, "*.*", {}},
            "Added 5 books, of them 1 \"Dead\", before the import was cancelled."},
        // The mask is the person's text, shown as typed.
        ImportCase {"NothingMatched", {0, 0, 0, false, false, "книги*.txt", {}}, "No file matched the mask книги*.txt."},
        ImportCase {"CancelledFirst", {0, 0, 0, true, false, "*.txt", {}}, "Import cancelled before any book was added."},
        ImportCase {"FailedFirst", {0, 0, 0, false, true, "*.txt", {}}, "No book was added."}),
    [](const auto& info) { return std::string(info.param.name); });

// Under the C locale counts are written without grouping, as before.
TEST(UndoMessage, SaysWhatWasTakenBackOrMadeAgain)
{
    EXPECT_EQ(vellora::app::undoneMessage(vellora::app::addingDescription(3848)), "Undone: adding 3848 books");
    EXPECT_EQ(vellora::app::redoneMessage(vellora::app::addingDescription(1)), "Redone: adding 1 book");
    EXPECT_EQ(vellora::app::undoneMessage(vellora::app::removingDescription("War")), "Undone: removing \"War\"");
    // Without a description the message ends in a full stop, with no colon left hanging.
    EXPECT_EQ(vellora::app::undoneMessage({}), "Undone.");
    EXPECT_EQ(vellora::app::redoneMessage({}), "Redone.");
}

TEST(PartlyLoadedMessage, SaysHowManyNodesWereReadAndTheBackupsName)
{
    // Only the last component of the path is shown. The count picks the wording: "2 nodes were",
    // "1 node was".
    EXPECT_EQ(partlyLoadedMessage(2, "/home/u/bin/Vellora.dat.1.bak").toStdString(),
        "The catalogue did not load whole: 2 nodes were read. The whole file is kept as Vellora.dat.1.bak when the "
        "catalogue is next saved.");
    EXPECT_EQ(partlyLoadedMessage(1, "/x/Vellora.dat.bak").toStdString(),
        "The catalogue did not load whole: 1 node was read. The whole file is kept as Vellora.dat.bak when the "
        "catalogue is next saved.");
}

TEST(PathsNotLoadedMessage, SaysWhyAndTheBackupsName)
{
    // The reason is put between the parentheses as given; the backup is again cut down to its file
    // name.
    EXPECT_EQ(vellora::app::pathsNotLoadedMessage("it is 5 bytes, more than the 4", "/x/Vellora.dat.paths.1.bak")
                  .toStdString(),
        "The books' paths did not load (it is 5 bytes, more than the 4). Their file is kept as Vellora.dat.paths.1.bak "
        "when the catalogue is next saved.");
}

// The catalogue's notice in the window's words is the one the core writes on standard error, the files named in
// their own bytes: a name that is not UTF-8 is shown, not dropped.
TEST(StartMessage, WordsEachOfTheCataloguesNoticesAsTheCoreDoes)
{
    using Kind = CatalogueSession::Notice::Kind;
    // The byte \xff cannot occur in UTF-8, so the expected texts show U+FFFD in its place. The
    // escape ends at the dot, which is no hex digit.
    const std::string file = "/d/\xff.dat";
    const std::string copy = "/data/vellora/recovery-1";
    const struct
    {
        // By position: the kind, the copy or directory concerned, a detail, and the name the copy
        // is kept under. The detail is the changed file for CopyOutdated and the error for
        // DirectoryUnreadable and SaveNotFinished. An empty last field gives "left as it is", a
        // filled one "kept as" that name.
        CatalogueSession::Notice notice;
        const char* message;
    } cases[] = {
        {{Kind::None, {}, {}, {}}, ""},
        {{Kind::CopyUnreadable, copy, {}, {}},
            "/d/\uFFFD.dat: the recovery copy /data/vellora/recovery-1 cannot be read whole; it is left as it is"},
        {{Kind::CopyUnreadable, copy, {}, copy + ".bak"},
            "/d/\uFFFD.dat: the recovery copy /data/vellora/recovery-1 cannot be read whole; it is kept as "
            "/data/vellora/recovery-1.bak"},
        {{Kind::CopyOfOtherFiles, copy, {}, {}},
            "/d/\uFFFD.dat: the recovery copy /data/vellora/recovery-1 is of files that are there no more; it is left "
            "as it is"},
        {{Kind::CopyOutdated, copy, "/d/\xff.dat", {}},
            "/d/\uFFFD.dat: the recovery copy /data/vellora/recovery-1 is older than a change made since to "
            "/d/\uFFFD.dat; it is left as it is"},
        {{Kind::CopyOutdated, copy, "/d/\xff.dat", copy + ".1.bak"},
            "/d/\uFFFD.dat: the recovery copy /data/vellora/recovery-1 is older than a change made since to "
            "/d/\uFFFD.dat; it is kept as /data/vellora/recovery-1.1.bak"},
        {{Kind::CopyNotTrusted, copy, {}, {}},
            "/d/\uFFFD.dat: the recovery copy /data/vellora/recovery-1 is not used, since it or its directory is "
            "another user's or others may write there; it is left as it is"},
        {{Kind::DirectoryUnreadable, "/data/vellora", "Permission denied", {}},
            "/d/\uFFFD.dat: the directory /data/vellora cannot be looked into for a recovery copy (Permission denied)"},
        {{Kind::SaveFinished, copy, {}, {}}, "/d/\uFFFD.dat: an interrupted save was finished from its recovery copy"},
        {{Kind::SaveNotFinished, copy, "/d/%1.paths: Permission denied", {}},
            "/d/\uFFFD.dat: an interrupted save could not be finished from its recovery copy /data/vellora/recovery-1 "
            "(/d/%1.paths: Permission denied); the catalogue was read from the copy, which is kept"},
        {{Kind::ReadFromCopy, copy, {}, {}},
            "/d/\uFFFD.dat: an interrupted save was read from its recovery copy /data/vellora/recovery-1, which the "
            "next command that writes the catalogue finishes"},
    };
    // The SaveNotFinished case carries "%1" inside its detail. Filling the message by chained
    // arg() calls would take that for a marker of its own and replace it, so the text must come
    // through unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(catalogueNoticeMessage(file, c.notice), QString::fromUtf8(c.message));
}

TEST(StartMessage, TellsTheCataloguesNoticeThenWhatElseTheStartFound)
{
    const QString notice = QStringLiteral("/d/\uFFFD.dat: an interrupted save was finished from its recovery copy");
    const QString found = QStringLiteral("The catalogue did not load whole.");
    EXPECT_EQ(startMessage(QString(), QString()), QString());
    EXPECT_EQ(startMessage(QString(), found), found);
    EXPECT_EQ(startMessage(notice, QString()), notice);
    // The notice has no full stop of its own; one is added, with a space, only when something
    // follows it. Either part alone is returned as it is, as the checks above show.
    EXPECT_EQ(startMessage(notice, found),
        QStringLiteral("/d/\uFFFD.dat: an interrupted save was finished from its recovery copy. The catalogue did not "
                       "load whole."));
}

} // namespace
