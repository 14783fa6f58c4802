// SPDX-License-Identifier: GPL-3.0-or-later

#include "StatusMessages.h"

#include "FileNameBytes.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vellora::app {

// Each text is a whole clause of its own, so that a translation can order its words and make its numbers agree.

QString partlyLoadedMessage(std::size_t nodes, const std::string& backupName)
{
    const QString backup = QFileInfo(shownPath(backupName)).fileName();
    if (nodes == 1) {
        return QCoreApplication::translate("StatusMessages",
            "The catalogue did not load whole: 1 node was read. The whole file is kept as %1 when the catalogue is "
            "next saved.")
            .arg(backup);
    }
    // lupdate reads the count only as a plain name.
    const int read = static_cast<int>(nodes);
    return QCoreApplication::translate("StatusMessages",
        "The catalogue did not load whole: %n nodes were read. The whole file is kept as %1 when the catalogue is "
        "next saved.",
        nullptr, read)
        .arg(backup);
}

QString catalogueNoticeMessage(const std::string& fileName, const CatalogueSession::Notice& notice)
{
    using Kind = CatalogueSession::Notice::Kind;
    const QString file = shownPath(fileName);
    const QString copy = shownPath(notice.copyPath);
    switch (notice.kind) {
    case Kind::None:
        return {};
    case Kind::CopyUnreadable:
        return QCoreApplication::translate(
            "StatusMessages", "%1: the recovery copy %2 cannot be read whole; it is left as it is")
            .arg(file, copy);
    case Kind::CopyOfOtherFiles:
        return QCoreApplication::translate(
            "StatusMessages", "%1: the recovery copy %2 is of files that are there no more; it is left as it is")
            .arg(file, copy);
    case Kind::SaveFinished:
        return QCoreApplication::translate(
            "StatusMessages", "%1: an interrupted save was finished from its recovery copy")
            .arg(file);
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
    return {};
}

QString startMessage(const QString& catalogueNotice, const QString& found)
{
    QString told = catalogueNotice;
    if (!told.isEmpty() && !found.isEmpty())
        told += QStringLiteral(". ");
    return told + found;
}

QString importMessage(const ImportSummary& summary)
{
    if (summary.added == 0) {
        if (summary.failed)
            return QCoreApplication::translate("StatusMessages", "No book was added.");
        if (summary.cancelled)
            return QCoreApplication::translate("StatusMessages", "Import cancelled before any book was added.");
        return QCoreApplication::translate("StatusMessages", "No file matched the mask %1.")
            .arg(shownPath(summary.mask));
    }
    // lupdate reads the count only as a plain name.
    const int added = static_cast<int>(summary.added);
    QString text = added == 1 ? QCoreApplication::translate("StatusMessages", "Added 1 book")
                              : QCoreApplication::translate("StatusMessages", "Added %n books", nullptr, added);
    const QString dead = QString::number(summary.dead);
    const QString empty = QString::number(summary.empty);
    if (summary.dead == 0 && summary.empty == 0)
        text += QCoreApplication::translate("StatusMessages", ", none of them \"Dead\" or \"Empty\"");
    else if (summary.empty == 0)
        text += QCoreApplication::translate("StatusMessages", ", of them %1 \"Dead\"").arg(dead);
    else if (summary.dead == 0)
        text += QCoreApplication::translate("StatusMessages", ", of them %1 \"Empty\"").arg(empty);
    else
        text
            += QCoreApplication::translate("StatusMessages", ", of them %1 \"Dead\" and %2 \"Empty\"").arg(dead, empty);
    if (summary.cancelled)
        text += QCoreApplication::translate("StatusMessages", ", before the import was cancelled");
    return text + QLatin1Char('.');
}

QString charactersReplacedMessage()
{
    return QCoreApplication::translate(
        "StatusMessages", "Characters that code page 1251 lacks were replaced by \"?\".");
}

} // namespace vellora::app
