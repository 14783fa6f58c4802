#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace vellora::app {

// The window's file open dialog: runs it and hands back the chosen files as the file system's bytes, or
// nothing when the user cancels. It keeps, between showings, the filter last confirmed and the first file of
// the last confirmed choice, shown again in its directory.
class OpenDialog
{
public:
    using Choice = std::optional<std::vector<std::string>>;

    // Makes the dialog, a child of parent named "OpenDialog1".
    explicit OpenDialog(QWidget* parent);

    QFileDialog* dialog() const { return m_dialog; }
    Choice run();

    // Test seam. Answers are taken first in, first out, each instead of one showing: a list of paths (bytes)
    // confirms them, std::nullopt cancels. The function form sees the dialog as it would have been shown and
    // may change it first, as a user would (another filter, say). A showing with no answer queued is real.
    using Answer = std::function<Choice(QFileDialog&)>;
    static void setNextAnswer(Answer answer);
    static void setNextAnswer(Choice answer);
    static void clearAnswers();

private:
    void remember(const QString& filter, const std::vector<std::string>& chosen);

    QFileDialog* m_dialog;
    QString m_confirmedFilter;
    QString m_confirmedFile;
};

} // namespace vellora::app
