// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace vellora::app {

// The window's file open dialog, OpenDialog1: runs it and hands back the chosen files as the file system's bytes,
// or nothing when the user cancels. It keeps, between showings, the filter last confirmed and the first file of
// the last confirmed choice, shown again in its directory; the first showing opens the directory that was
// current when the window was made.
//
// Its QFileDialog is made for each showing and goes with it, so no directory is listed before the dialog is
// shown or after it has closed: a large directory costs nothing while the window imports, closes or ends.
// The program keeps no settings, and neither does the dialog: it never reads or writes Qt's file dialog history
// (the QtProject settings other Qt programs share).
class OpenDialog
{
public:
    using Choice = std::optional<std::vector<std::string>>;

    explicit OpenDialog(QWidget* parent);

    Choice run();

    // The two filters as the dialog holds them (its selectedNameFilter() is one of these); it shows them as
    // "Text Files (*.txt)" and "All Files".
    static QString textFilesFilter();
    static QString allFilesFilter();
    static QString booksFilter();
    static QString collectionIndexFilter();

    // Test seam. Answers are taken first in, first out, each instead of one showing: a list of paths (bytes)
    // confirms them, std::nullopt cancels. The function form sees the dialog as it would have been shown and
    // may change it first, as a user would (another filter, say). A showing with no answer queued is real.
    using Answer = std::function<Choice(QFileDialog&)>;
    static void setNextAnswer(Answer answer);
    static void setNextAnswer(Choice answer);
    static void clearAnswers();

private:
    void remember(const QString& filter, const std::vector<std::string>& chosen);

    QWidget* m_parent;
    QString m_startDirectory;
    QString m_confirmedFilter;
    QString m_confirmedFile;
};

} // namespace vellora::app
