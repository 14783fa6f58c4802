#include "OpenDialog.h"

#include "FileNameBytes.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include <deque>

namespace vellora::app {

namespace {

std::deque<OpenDialog::Answer>& answers()
{
    static std::deque<OpenDialog::Answer> queue;
    return queue;
}

QString textFilter()
{
    return QStringLiteral("Text Files (*.txt)");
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

} // namespace

OpenDialog::OpenDialog(QWidget* parent)
    : m_parent(parent)
    , m_startDirectory(QDir::currentPath())
    , m_confirmedFilter(textFilter())
{
    keepNoSettings();
}

OpenDialog::Choice OpenDialog::run()
{
    // Each showing starts from the last confirmed state, whatever a cancelled one changed.
    const QString directory = m_confirmedFile.isEmpty() ? m_startDirectory : QFileInfo(m_confirmedFile).absolutePath();
    QFileDialog dialog(m_parent, QStringLiteral("Browse Files"), directory);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A chosen link is handed over as itself, never as the file it points at.
    dialog.setOption(QFileDialog::DontResolveSymlinks);
    dialog.setNameFilters({textFilter(), QStringLiteral("All Files (*)")});
    dialog.selectNameFilter(m_confirmedFilter);
    if (!m_confirmedFile.isEmpty())
        dialog.selectFile(m_confirmedFile);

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
        remember(dialog.selectedNameFilter(), *chosen);
    return chosen;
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
