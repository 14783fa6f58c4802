#include "OpenDialog.h"

#include "FileNameBytes.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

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
    : m_dialog(new QFileDialog(parent, QStringLiteral("Browse Files")))
    , m_confirmedFilter(textFilter())
{
    m_dialog->setObjectName(QStringLiteral("OpenDialog1"));
    m_dialog->setFileMode(QFileDialog::ExistingFiles);
    m_dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // A chosen link is handed over as itself, never as the file it points at.
    m_dialog->setOption(QFileDialog::DontResolveSymlinks);
    m_dialog->setNameFilters({textFilter(), QStringLiteral("All Files (*)")});
    m_dialog->selectNameFilter(m_confirmedFilter);
}

OpenDialog::Choice OpenDialog::run()
{
    // Each showing starts from the last confirmed state, whatever a cancelled one changed.
    m_dialog->selectNameFilter(m_confirmedFilter);
    if (!m_confirmedFile.isEmpty()) {
        m_dialog->setDirectory(QFileInfo(m_confirmedFile).absolutePath());
        m_dialog->selectFile(m_confirmedFile);
    }

    Choice chosen;
    if (!answers().empty()) {
        const Answer answer = std::move(answers().front());
        answers().pop_front();
        chosen = answer(*m_dialog);
    } else {
        const int result = m_dialog->exec();
        closeCompletions(*m_dialog);
        if (result == QDialog::Accepted) {
            chosen.emplace();
            for (const QString& file : m_dialog->selectedFiles())
                chosen->push_back(fileSystemBytes(file));
        }
    }
    if (chosen && !chosen->empty())
        remember(m_dialog->selectedNameFilter(), *chosen);
    return chosen;
}

void OpenDialog::remember(const QString& filter, const std::vector<std::string>& chosen)
{
    m_confirmedFilter = filter;
    const std::string& first = chosen.front();
    m_confirmedFile = QFile::decodeName(QByteArray(first.data(), static_cast<qsizetype>(first.size())));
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
