// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDialog>

#include <chrono>

class QLabel;

namespace vellora::app {

class ImportRun;

// The progress of the window's running import: the files added so far and the directory being read, and
// Cancel. It is window-modal: while it is up the main window takes no input, as under any modal dialog (its own
// close requests included: Qt refuses those while a modal dialog blocks the window, see TForm1::nativeEvent).
// Cancel, Esc and its close box cancel the import, which ends after the book being filed.
class ImportProgressDialog : public QDialog
{
    Q_OBJECT

public:
    ImportProgressDialog(ImportRun& run, QWidget* window);

    // How long an import runs before its dialog shows; half a second unless a test sets zero to have it at once.
    static std::chrono::milliseconds showAfter();
    static void setShowAfter(std::chrono::milliseconds delay);

    // Brings the labels up to date with the run.
    void refresh();

private:
    ImportRun& m_run;
    QLabel* m_countLabel;
    QLabel* m_directoryLabel;
};

} // namespace vellora::app
