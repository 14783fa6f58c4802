// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ImportProgressDialog.h"
#include "ImportRun.h"
#include "WaitCursor.h"
#include "import/BookImport.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>

class QWidget;

namespace vellora {
class Catalogue;
}

namespace vellora::app {

class ImportRun;

// The window's imports and what waits for them. One runs at a time, beside the event loop (ImportRun), under the
// wait cursor over the tree and, once it has run for a while, under its window-modal progress dialog. An import
// asked for while another runs (files dropped on the tree) waits for its end: imports never nest. A close of the
// window or the end of the program asked for while one runs cancels it; the end is carried out once the import
// has ended, so the save holds every book filed and nothing runs on in a closed window, and the imports that
// were waiting are dropped. This is the whole of the window's state about imports; only the GUI thread uses it.
class ImportQueue : public QObject
{
    Q_OBJECT

public:
    enum class End
    {
        CloseWindow,
        EndProgram, // a signal: saved and ended without a box; it wins over a close asked for before it
    };

    // window parents the progress dialog and the boxes of a failed import; tree carries the wait cursor.
    ImportQueue(vellora::Catalogue& catalogue, QWidget* window, QWidget* tree);
    // Cancels the running import and waits for its threads.
    ~ImportQueue() override;

    bool busy() const { return m_run != nullptr; }

    // Runs request now, or once the imports before it have ended.
    void add(vellora::ImportRequest request);

    // While an import runs: cancels it, drops the waiting ones, and returns true; endDue(end) follows once the
    // import has ended, and from then on no import is started. Otherwise false, and the caller ends at once.
    bool deferEnd(End end);

    // The running import's progress dialog, once it shows.
    ImportProgressDialog* progressDialog() const { return m_dialog; }

signals:
    // An import is about to start: nothing of it is filed before this returns.
    void runStarting();
    // The import has ended and its books are filed; run tells how it went. Comes before anything else is done
    // about its end (a box for its failure, the next import, a close).
    void runFinished(const vellora::app::ImportRun& run);
    void endDue(vellora::app::ImportQueue::End end);
    // No import runs any more, and none waits.
    void idle();

private:
    void startNext();
    void showProgress();
    void runEnded();

    vellora::Catalogue& m_catalogue;
    QWidget* m_window;
    QWidget* m_tree;
    std::deque<vellora::ImportRequest> m_waiting;
    std::unique_ptr<ImportRun> m_run;
    QPointer<ImportProgressDialog> m_dialog;
    std::optional<WaitCursor> m_waitCursor;
    QTimer m_showProgress;
    std::optional<End> m_end;
};

} // namespace vellora::app
