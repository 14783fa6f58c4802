#include "StatusMessages.h"

#include "FileNameBytes.h"

#include <QFileInfo>
#include <QStringList>

namespace vellora::app {

namespace {

QString books(std::size_t count)
{
    return count == 1 ? QStringLiteral("1 book") : QStringLiteral("%1 books").arg(count);
}

} // namespace

QString partlyLoadedMessage(std::size_t nodes, const std::string& backupName)
{
    return QStringLiteral("The catalogue did not load whole: %1 %2 read. The whole file is kept as %3 when the "
                          "catalogue is next saved.")
        .arg(nodes)
        .arg(nodes == 1 ? QStringLiteral("node was") : QStringLiteral("nodes were"))
        .arg(QFileInfo(shownPath(backupName)).fileName());
}

QString startMessage(const std::string& catalogueNotice, const QString& found)
{
    QString told = shownPath(catalogueNotice);
    if (!told.isEmpty() && !found.isEmpty())
        told += QStringLiteral(". ");
    return told + found;
}

QString importMessage(const ImportSummary& summary)
{
    if (summary.added == 0) {
        if (summary.failed)
            return QStringLiteral("No book was added.");
        if (summary.cancelled)
            return QStringLiteral("Import cancelled before any book was added.");
        return QStringLiteral("No file matched the mask %1.").arg(shownPath(summary.mask));
    }
    QString text = QStringLiteral("Added %1").arg(books(summary.added));
    if (summary.dead == 0 && summary.empty == 0) {
        text += QStringLiteral(", none of them \"Dead\" or \"Empty\"");
    } else {
        QStringList kinds;
        if (summary.dead > 0)
            kinds << QStringLiteral("%1 \"Dead\"").arg(summary.dead);
        if (summary.empty > 0)
            kinds << QStringLiteral("%1 \"Empty\"").arg(summary.empty);
        text += QStringLiteral(", of them ") + kinds.join(QStringLiteral(" and "));
    }
    if (summary.cancelled)
        text += QStringLiteral(", before the import was cancelled");
    return text + QLatin1Char('.');
}

QString charactersReplacedMessage()
{
    return QStringLiteral("Characters that code page 1251 lacks were replaced by \"?\".");
}

} // namespace vellora::app
