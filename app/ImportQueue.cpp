// SPDX-License-Identifier: GPL-3.0-or-later

#include "ImportQueue.h"

#include "HandlerGuard.h"
#include "ImportProgressDialog.h"
#include "ImportRun.h"

#include <QWidget>

#include <exception>
#include <utility>

namespace vellora::app {

ImportQueue::ImportQueue(Catalogue& catalogue, QWidget* window, QWidget* tree)
    : m_catalogue(catalogue)
    , m_window(window)
    , m_tree(tree)
{
    m_showProgress.setSingleShot(true);
    connect(&m_showProgress, &QTimer::timeout, this, &ImportQueue::showProgress);
}

ImportQueue::~ImportQueue()
{
    delete m_dialog;
}

void ImportQueue::add(ImportRequest request)
{
    // The window is closing or the program ending: nothing more is started.
    if (m_end)
        return;
    m_waiting.push_back(std::move(request));
    if (!busy())
        startNext();
}

bool ImportQueue::deferEnd(End end)
{
    if (!busy())
        return false;
    m_waiting.clear();
    if (m_end != End::EndProgram)
        m_end = end;
    m_run->cancel();
    // Nothing more is added: the dialog's count and its Cancel have no more to say.
    if (m_dialog)
        m_dialog->hide();
    m_showProgress.stop();
    return true;
}

void ImportQueue::startNext()
{
    if (m_waiting.empty()) {
        emit idle();
        return;
    }
    ImportRequest request = std::move(m_waiting.front());
    m_waiting.pop_front();
    emit runStarting();
    m_waitCursor.emplace(m_tree);
    m_run = std::make_unique<ImportRun>(m_catalogue, std::move(request));
    connect(m_run.get(), &ImportRun::finished, this, &ImportQueue::runEnded);
    // A short import ends before the dialog would show; most do.
    const auto delay = ImportProgressDialog::showAfter();
    if (delay.count() == 0)
        showProgress();
    else
        m_showProgress.start(delay);
}

void ImportQueue::showProgress()
{
    m_dialog = new ImportProgressDialog(*m_run, m_window);
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void ImportQueue::runEnded()
{
    // finished() is the run's own signal: it goes once this returns to the event loop.
    ImportRun* run = m_run.release();
    run->deleteLater();
    emit runFinished(*run);
    const std::exception_ptr failure = run->failure();
    m_showProgress.stop();
    if (m_dialog) {
        delete m_dialog;
        m_window->activateWindow();
    }
    m_waitCursor.reset();
    if (failure) {
        // What ended the import is shown as any failure of a command is; the books filed before it stay.
        guarded(m_window, [&] { std::rethrow_exception(failure); });
        // The box waited for a person; an import asked for meanwhile may have started, and continues the queue.
        if (busy())
            return;
    }
    if (m_end) {
        // The end is for good: nothing is started after it, not even an import asked for from the event loop
        // on its way out (a drop answered just before).
        m_waiting.clear();
        emit endDue(*m_end);
        if (!busy())
            emit idle();
        return;
    }
    startNext();
}

} // namespace vellora::app
