// SPDX-License-Identifier: GPL-3.0-or-later

#include "StatusMessages.h"

#include "FileNameBytes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace vellora::app {

// Each text is a whole clause of its own, so that a translation can order its words and make its numbers agree.

QString countText(std::size_t value)
{
    QLocale locale;
    // The options are set on a local copy, so the application's default locale keeps its own;
    // 50000 comes out here as "50000".
    if (locale.language() == QLocale::C)
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // The cast picks the unsigned 64-bit overload whatever type std::size_t is on the platform, so
    // no count is narrowed.
    return locale.toString(qulonglong(value));
}

QString partlyLoadedMessage(std::size_t nodes, const std::string& backupName)
{
    // Only the last part of the path is told: "/data/books.bak" is shown as "books.bak".
    const QString backup = QFileInfo(shownPath(backupName)).fileName();
    // One node has a text of its own, since without a translation loaded the source text below is
    // used as it stands and would read "1 nodes were read". Zero nodes take the text below.
    if (nodes == 1) {
        return QCoreApplication::translate("StatusMessages",
            "The catalogue did not load whole: 1 node was read. The whole file is kept as %1 when the catalogue is "
            "next saved.")
            .arg(backup);
    }
    // lupdate reads the count only as a plain name; it chooses the plural form, and %1 is written as the
    // language writes numbers.
    const int read = static_cast<int>(nodes);
    // The nullptr stands in the place of the disambiguation, which has to be passed to reach the
    // count after it. Both values go into one arg call, which fills the places in a single pass: a
    // "%2" inside a value is not taken for a place to fill.
    return QCoreApplication::translate("StatusMessages",
        "The catalogue did not load whole: %1 nodes were read. The whole file is kept as %2 when the catalogue is "
        "next saved.",
        nullptr, read)
        .arg(countText(nodes), backup);
}

// The reason is plain text and is decoded as UTF-8; the backup's name is a path, so it goes
// through shownPath before its directories are cut off.
QString pathsNotLoadedMessage(const std::string& reason, const std::string& backupName)
{
    //: %1 is why, in English: "it is damaged, cut short or not a paths file of this program", say.
    return QCoreApplication::translate("StatusMessages",
        "The books' paths did not load (%1). Their file is kept as %2 when the catalogue is next saved.")
        .arg(QString::fromStdString(reason), QFileInfo(shownPath(backupName)).fileName());
}

// In every text %1 is the catalogue's file. What notice.failure holds depends on the kind: the
// path of a changed file for CopyOutdated, the system's reason alone for DirectoryUnreadable, a
// path with its reason for SaveNotFinished. A new kind has to choose its conversion by that.
QString catalogueNoticeMessage(const std::string& fileName, const CatalogueSession::Notice& notice)
{
    using Kind = CatalogueSession::Notice::Kind;
    const QString file = shownPath(fileName);
    // For DirectoryUnreadable this path names the directory, not a copy in it.
    const QString copy = shownPath(notice.copyPath);
    switch (notice.kind) {
    case Kind::None:
        return {};
    case Kind::CopyUnreadable:
        // keptAs is filled when the copy was put aside under another name; empty, it means that
        // the copy stays where it was, and the text must not promise a new name.
        if (!notice.keptAs.empty()) {
            return QCoreApplication::translate(
                "StatusMessages", "%1: the recovery copy %2 cannot be read whole; it is kept as %3")
                .arg(file, copy, shownPath(notice.keptAs));
        }
        return QCoreApplication::translate(
            "StatusMessages", "%1: the recovery copy %2 cannot be read whole; it is left as it is")
            .arg(file, copy);
    case Kind::CopyOutdated:
        // The changed file takes %3 in both texts, so the name the copy is kept under comes as %4
        // here, not %3 as for an unreadable copy.
        if (!notice.keptAs.empty()) {
            return QCoreApplication::translate(
                "StatusMessages", "%1: the recovery copy %2 is older than a change made since to %3; it is kept as %4")
                .arg(file, copy, shownPath(notice.failure), shownPath(notice.keptAs));
        }
        return QCoreApplication::translate(
            "StatusMessages", "%1: the recovery copy %2 is older than a change made since to %3; it is left as it is")
            .arg(file, copy, shownPath(notice.failure));
    case Kind::CopyNotTrusted:
        return QCoreApplication::translate("StatusMessages",
            "%1: the recovery copy %2 is not used, since it or its directory is another user's or others may write "
            "there; it is left as it is")
            .arg(file, copy);
    // The failure is words here, not a file name, so it is decoded as text and does not go through
    // shownPath.
    case Kind::DirectoryUnreadable:
        //: %3 is the system's reason, "Permission denied" say.
        return QCoreApplication::translate(
            "StatusMessages", "%1: the directory %2 cannot be looked into for a recovery copy (%3)")
            .arg(file, copy, QString::fromStdString(notice.failure));
    case Kind::CopyOfOtherFiles:
        return QCoreApplication::translate(
            "StatusMessages", "%1: the recovery copy %2 is of files that are there no more; it is left as it is")
            .arg(file, copy);
    case Kind::SaveFinished:
        return QCoreApplication::translate(
            "StatusMessages", "%1: an interrupted save was finished from its recovery copy")
            .arg(file);
    // The failure begins with a path, so the whole of it goes through shownPath.
    case Kind::SaveNotFinished:
        //: %3 is the file that could not be written and the system's reason, "<path>: <reason>".
        return QCoreApplication::translate("StatusMessages",
            "%1: an interrupted save could not be finished from its recovery copy %2 (%3); the catalogue was read from "
            "the copy, which is kept")
            .arg(file, copy, shownPath(notice.failure));
    case Kind::ReadFromCopy:
        return QCoreApplication::translate("StatusMessages",
            "%1: an interrupted save was read from its recovery copy %2, which the next command that writes the "
            "catalogue finishes")
            .arg(file, copy);
    }
    // The switch has no default, which lets a compiler warn when a new Kind is given no case; a
    // value that matches none ends here with nothing to tell.
    return {};
}

QString pathsNotKeptMessage(const std::string& fileName, const std::string& why)
{
    //: %2 is each place tried with the system's reason, "<path>: <reason>; <path>: <reason>".
    return QCoreApplication::translate(
        "StatusMessages", "%1: the books' paths cannot be kept (%2); the catalogue is saved without them")
        .arg(shownPath(fileName), shownPath(why));
}

QString catalogueNotKeptMessage(const std::string& fileName, const std::string& blockedAt)
{
    return QCoreApplication::translate("StatusMessages",
        "The catalogue cannot be kept: it would have to be saved as %1, and %2 cannot be written. Set HOME or "
        "XDG_DATA_HOME to a folder of your own.")
        .arg(shownPath(fileName), shownPath(blockedAt));
}

QString startMessage(const QString& catalogueNotice, const QString& found)
{
    // The notices end without a full stop, so one is added only when another sentence follows: "A"
    // and "B." give "A. B.", while "A" alone stays "A" and "B." alone stays "B.".
    QString told = catalogueNotice;
    if (!told.isEmpty() && !found.isEmpty())
        told += QStringLiteral(". ");
    return told + found;
}

QString indexMessage(const IndexFilingCounts& index)
{
    // This sentence is told even when both counts are zero, so an index that gave nothing new
    // still gets an answer.
    QString text = QCoreApplication::translate(
        "StatusMessages", "From the collection index: %1 new books, %2 already in the catalogue.")
                       .arg(countText(index.added), countText(index.alreadyThere));
    // Without this return the text would end in a "Passed over" with no reasons after it.
    if (index.passedOverTotal() == 0)
        return text;
    // The rows set the order in which reasons are told. A reason that passedOverTotal counts needs
    // a row here, or its records go unnamed. The clauses are translated anew at each call, so they
    // follow the language in use.
    const std::pair<BookTitle::Index, QString> reasons[] = {
        {BookTitle::Index::TooFewFields, QCoreApplication::translate("StatusMessages", "%1 lines with too few fields")},
        {BookTitle::Index::NotUtf8, QCoreApplication::translate("StatusMessages", "%1 lines not in UTF-8")},
        {BookTitle::Index::NoPlace,
            QCoreApplication::translate("StatusMessages", "%1 lines without a file name or a sound archive name")},
        {BookTitle::Index::TooLong, QCoreApplication::translate("StatusMessages", "%1 lines too long")},
        {BookTitle::Index::UnreadableMember,
            QCoreApplication::translate("StatusMessages", "%1 parts of the index not readable to their end")},
        {BookTitle::Index::IndexInIndex, QCoreApplication::translate("StatusMessages", "%1 indexes inside the index")},
    };
    QStringList why;
    for (const auto& [reason, clause] : reasons) {
        // Reasons that did not occur are left out: 3 lines not in UTF-8 and 12 too long give
        // "Passed over: 3 lines not in UTF-8, 12 lines too long."
        if (const std::size_t count = index.passedOverCount(reason))
            why << clause.arg(countText(count));
    }
    text += QLatin1Char(' ')
        + QCoreApplication::translate("StatusMessages", "Passed over: %1.").arg(why.join(QStringLiteral(", ")));
    return text;
}

QString importMessage(const ImportSummary& summary)
{
    // The import is split in two: a copy without the index goes through this same method once
    // more, and indexMessage words the rest. The cleared counts must answer false to any(), or the
    // call would not end.
    if (summary.index.any()) {
        ImportSummary others = summary;
        others.index = {};
        // The total includes the index's books: 10 added, 4 of them from the index, leave 6. The
        // min keeps the unsigned subtraction from wrapping round: 3 less 5 gives 0, not a huge
        // number.
        others.added -= std::min(summary.added, summary.index.added);
        const QString index = indexMessage(summary.index);
        // The books of other files, told as ever, and then the index's.
        if (others.added == 0 && !summary.cancelled && !summary.failed)
            return index;
        // Also reached with no other books when the import was cancelled or failed, so that its
        // end is told before the index's counts.
        return importMessage(others) + QLatin1Char(' ') + index;
    }
    // A failure is asked about before a cancellation, so it is the one told when both are set. The
    // mask is blamed only when neither happened.
    if (summary.added == 0) {
        if (summary.failed)
            return QCoreApplication::translate("StatusMessages", "No book was added.");
        if (summary.cancelled)
            return QCoreApplication::translate("StatusMessages", "Import cancelled before any book was added.");
        return QCoreApplication::translate("StatusMessages", "No file matched the mask %1.")
            .arg(shownPath(summary.mask));
    }
    // lupdate reads the count only as a plain name; it chooses the plural form, and %1 is written as the
    // language writes numbers.
    const int added = static_cast<int>(summary.added);
    QString text = added == 1 ? QCoreApplication::translate("StatusMessages", "Added 1 book")
                              : QCoreApplication::translate("StatusMessages", "Added %1 books", nullptr, added).arg(countText(summary.added));
    const QString dead = countText(summary.dead);
    const QString empty = countText(summary.empty);
    // A single book with one mark at most is described by "which is"; counts that add up to more
    // fall through to the counted wording. For 12 books, 2 of them dead and none empty, the text
    // becomes: Added 12 books, of them 2 "Dead".
    if (added == 1 && summary.dead + summary.empty <= 1) {
        // One book is not "among" anything: it is one or the other, or neither.
        if (summary.dead == 1)
            text += QCoreApplication::translate("StatusMessages", ", which is \"Dead\"");
        else if (summary.empty == 1)
            text += QCoreApplication::translate("StatusMessages", ", which is \"Empty\"");
        else
            text += QCoreApplication::translate("StatusMessages", ", neither \"Dead\" nor \"Empty\"");
    } else if (summary.dead == 0 && summary.empty == 0)
        text += QCoreApplication::translate("StatusMessages", ", none of them \"Dead\" or \"Empty\"");
    else if (summary.empty == 0)
        text += QCoreApplication::translate("StatusMessages", ", of them %1 \"Dead\"").arg(dead);
    else if (summary.dead == 0)
        text += QCoreApplication::translate("StatusMessages", ", of them %1 \"Empty\"").arg(empty);
    else
        text
            += QCoreApplication::translate("StatusMessages", ", of them %1 \"Dead\" and %2 \"Empty\"").arg(dead, empty);
    // This clause opens with a comma and so has to come before the full stop: Added 3 books, none
    // of them "Dead" or "Empty", before the import was cancelled.
    if (summary.cancelled)
        text += QCoreApplication::translate("StatusMessages", ", before the import was cancelled");
    text += QLatin1Char('.');
    // Told only after the returns for an import that added nothing, since the advice to take the
    // import back needs books to remove.
    if (!summary.otherCodePageCommand.isEmpty())
        text += QLatin1Char(' ')
            + QCoreApplication::translate("StatusMessages",
                "Many titles look written in another code page: take the import back with Ctrl+Z, choose %1 and add "
                "the books again.")
                  .arg(summary.otherCodePageCommand);
    return text;
}

QString addingDescription(std::size_t books)
{
    // lupdate reads the count only as a plain name; it chooses the plural form, and %1 is written as the
    // language writes numbers.
    const int added = static_cast<int>(books);
    if (added == 1)
        return QCoreApplication::translate("StatusMessages", "adding 1 book");
    // The text starts in lower case because undoneMessage and redoneMessage put it after a colon:
    // 1200 books in an English locale give "Undone: adding 1,200 books".
    return QCoreApplication::translate("StatusMessages", "adding %1 books", nullptr, added).arg(countText(books));
}

QString removingDescription(const QString& name)
{
    // The quotation marks belong to the translated text, not to the name, so each language can use
    // its own.
    return QCoreApplication::translate("StatusMessages", "removing \"%1\"").arg(name);
}

QString removingContentsDescription(const QString& name)
{
    return QCoreApplication::translate("StatusMessages", "removing the contents of \"%1\"").arg(name);
}

QString removingAllDescription()
{
    return QCoreApplication::translate("StatusMessages", "removing all books");
}

QString sortingByNameDescription()
{
    return QCoreApplication::translate("StatusMessages", "sorting by name");
}

QString sortingByFileNameDescription()
{
    return QCoreApplication::translate("StatusMessages", "sorting by file name");
}

QString sortingContentsDescription(const QString& name)
{
    return QCoreApplication::translate("StatusMessages", "sorting the contents of \"%1\"").arg(name);
}

QString renamingDescription(const QString& name)
{
    return QCoreApplication::translate("StatusMessages", "renaming \"%1\"").arg(name);
}

QString undoneMessage(const QString& description)
{
    // A step may carry no description; the colon would then have nothing after it.
    if (description.isEmpty())
        return QCoreApplication::translate("StatusMessages", "Undone.");
    // The description arrives already translated and with its name filled in; arg does not look
    // into what it inserts, so a node named "%1" is shown as it is.
    return QCoreApplication::translate("StatusMessages", "Undone: %1").arg(description);
}

QString redoneMessage(const QString& description)
{
    if (description.isEmpty())
        return QCoreApplication::translate("StatusMessages", "Redone.");
    // The same description serves undo and redo, since it names the change itself and not the
    // direction it is taken in.
    return QCoreApplication::translate("StatusMessages", "Redone: %1").arg(description);
}

QString charactersReplacedMessage()
{
    return QCoreApplication::translate(
        "StatusMessages", "Characters that code page 1251 lacks were replaced by \"?\".");
}

} // namespace vellora::app
