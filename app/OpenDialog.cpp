// SPDX-License-Identifier: GPL-3.0-or-later

#include "OpenDialog.h"

#include "FileNameBytes.h"
#include "import/WildcardMatch.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QTreeView>

#include <algorithm>
#include <deque>

namespace vellora::app {

namespace {

std::deque<OpenDialog::Answer>& answers()
{
    static std::deque<OpenDialog::Answer> queue;
    return queue;
}

// QFileDialog reads the QtProject settings as it is made (the last directory any Qt program visited, which it
// then opens instead of the one it was given) and writes them as it goes. The program keeps no settings file at
// all, and the dialog is its only user of QSettings: the user's settings are put where no file can be, under a
// character device, so the reads find nothing and the writes fail without a word.
void keepNoSettings()
{
    static const bool kept = [] {
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
        return true;
    }();
    (void)kept;
}

// Enter in the file name box accepts the dialog while the name's completion list may pop up again for the text
// the accept leaves there; that list would then stay on the screen with the dialog gone.
void closeCompletions(QFileDialog& dialog)
{
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (completer->popup())
            completer->popup()->hide();
}

// Qt sizes the columns of the dialog's detail view for short samples (a type like "mp3Folder", a date with a
// two-digit year), so longer types and dates are cut. Each time a directory has been listed, every column is made
// as wide as what it shows, and the dialog wide enough for its columns, within the screen; where the screen is too
// narrow the names give up room (a long name is shown shortened), down to a width of their own. Nothing ever shrinks
// but that. A dialog of the desktop's own has no such view and is left alone.
// The filter in force, as the dialog holds it: selectedNameFilter() gives the name it shows, the patterns it hides
// left off.
QString selectedFilter(const QFileDialog& dialog)
{
    const QString selected = dialog.selectedNameFilter();
    for (const QString& filter : dialog.nameFilters()) {
        const qsizetype patterns = filter.lastIndexOf(QStringLiteral(" ("));
        if (filter == selected || (patterns > 0 && filter.left(patterns) == selected))
            return filter;
    }
    return selected;
}

void fitColumns(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!view || !model)
        return;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&dialog, view] {
        QHeaderView* header = view->header();
        const int screenWidth = dialog.screen() ? dialog.screen()->availableGeometry().width() : 1024;
        // Public through the base class; QTreeView declares its own override protected.
        const QAbstractItemView* items = view;
        int needed = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            const int wanted = std::max(items->sizeHintForColumn(column), header->sectionSizeHint(column));
            if (wanted > header->sectionSize(column))
                header->resizeSection(column, wanted);
            needed += header->sectionSize(column);
        }
        const int missing = needed - view->viewport()->width();
        if (missing <= 0)
            return;
        const int width = std::min(dialog.width() + missing, screenWidth);
        const int stillMissing = missing - (width - dialog.width());
        dialog.resize(width, dialog.height());
        if (stillMissing > 0) {
            const int namesAtLeast = view->fontMetrics().averageCharWidth() * 24;
            header->resizeSection(0, std::max(namesAtLeast, header->sectionSize(0) - stillMissing));
        }
    });
}

} // namespace

OpenDialog::OpenDialog(QWidget* parent)
    : m_parent(parent)
    , m_startDirectory(QDir::currentPath())
    , m_confirmedFilter(textFilesFilter())
{
    keepNoSettings();
}

OpenDialog::Choice OpenDialog::run()
{
    // Each showing starts from the last confirmed state, whatever a cancelled one changed.
    const QString directory = m_confirmedFile.isEmpty() ? m_startDirectory : QFileInfo(m_confirmedFile).absolutePath();
    QFileDialog dialog(m_parent, QCoreApplication::translate("OpenDialog", "Browse Files"), directory);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A chosen link is handed over as itself, never as the file it points at.
    dialog.setOption(QFileDialog::DontResolveSymlinks);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters({textFilesFilter(), allFilesFilter(), booksFilter(), collectionIndexFilter()});
    dialog.selectNameFilter(m_confirmedFilter);
    if (!m_confirmedFile.isEmpty())
        dialog.selectFile(m_confirmedFile);
    fitColumns(dialog);

    Choice chosen;
    if (!answers().empty()) {
        const Answer answer = std::move(answers().front());
        answers().pop_front();
        chosen = answer(dialog);
    } else {
        const int result = dialog.exec();
        closeCompletions(dialog);
        if (result == QDialog::Accepted) {
            chosen.emplace();
            for (const QString& file : dialog.selectedFiles())
                chosen->push_back(fileSystemBytes(file));
        }
    }
    if (chosen && !chosen->empty())
        remember(selectedFilter(dialog), *chosen);
    return chosen;
}

// The list shows the system's own names, "Text Files (*.txt)" and "All Files". QFileDialog shows a filter's patterns
// after its name unless it hides the parenthesised patterns at the end, and those of the first name are part of it:
// so each filter ends in its patterns once more, and those are what it hides. Only the names are translated: the
// patterns are the program's.
QString OpenDialog::textFilesFilter()
{
    return QCoreApplication::translate("OpenDialog", "Text Files (*.txt)") + QStringLiteral(" (*.txt)");
}

QString OpenDialog::allFilesFilter()
{
    return QCoreApplication::translate("OpenDialog", "All Files") + QStringLiteral(" (*)");
}

// The book files Vellora reads, by the same patterns as Add dir's "Book files" item.
QString OpenDialog::booksFilter()
{
    const QString patterns = QString::fromStdString(bookFilesPatterns(' '));
    return QCoreApplication::translate("OpenDialog", "Books (%1)").arg(patterns) + QStringLiteral(" (%1)").arg(patterns);
}

// A library dump's index: its books are read from it, in the archives beside it.
QString OpenDialog::collectionIndexFilter()
{
    return QCoreApplication::translate("OpenDialog", "Collection index (*.inpx)") + QStringLiteral(" (*.inpx)");
}

void OpenDialog::remember(const QString& filter, const std::vector<std::string>& chosen)
{
    m_confirmedFilter = filter;
    m_confirmedFile = shownPath(chosen.front());
}

void OpenDialog::setNextAnswer(Answer answer)
{
    answers().push_back(std::move(answer));
}

void OpenDialog::setNextAnswer(Choice answer)
{
    answers().push_back([answer = std::move(answer)](QFileDialog&) { return answer; });
}

void OpenDialog::clearAnswers()
{
    answers().clear();
}

} // namespace vellora::app
