#pragma once

#include "import/BookImport.h"
#include "recognition/RecognitionSettings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>

class QDialog;
class QLabel;
class QWidget;

namespace vellora::app {

// The hooks of an import the window runs on its own thread, inside a handler. Between files it keeps the window
// painted; once the import has run for a while it shows a progress dialog (the files added so far, the
// directory being read, Cancel) over the window. Cancel, Esc and the dialog's close box end the import after the
// current file; so does cancel(). While it lives no input reaches any window but that dialog, so no other
// command can start in the middle of the import.
//
// The dialog is not modal in Qt's sense on purpose: Qt drops a close request to a window that a modal one
// blocks, and closing the main window during an import has to reach it (it cancels, then closes). The input
// that modality would hold back is held back here instead.
class ImportProgress final : public QObject, public vellora::ImportHooks
{
    Q_OBJECT

public:
    ImportProgress(QWidget* window, std::function<vellora::RecognitionSettings()> settings);
    ~ImportProgress() override;
    ImportProgress(const ImportProgress&) = delete;
    ImportProgress& operator=(const ImportProgress&) = delete;

    vellora::RecognitionSettings settings() override;
    bool cancelRequested() override;
    void bookAdded(const std::string& path, std::size_t count) override;
    void directoryEntered(const std::string& dir) override;

    // Ends the import after the current file, as Cancel does.
    void cancel();
    bool cancelled() const { return m_cancelled; }

    // How long an import runs before the dialog shows, and how often, at most, the window is painted and the
    // dialog brought up to date. A test sets them to zero to have both at every file, without timers.
    struct Timing
    {
        std::chrono::milliseconds showAfter {500};
        std::chrono::milliseconds refreshEvery {50};
    };
    static void setTiming(const Timing& timing);

    // Test seam: called with the number of books added so far when the dialog has just been shown, and after
    // every book from then on, the dialog up to date. A test presses the dialog's buttons from here, so it
    // cancels after a chosen file without any timer. An empty function removes it.
    static void setStepHook(std::function<void(std::size_t count)> hook);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();
    void showDialog();
    void refresh();
    void updateDialog();
    bool insideDialog(const QObject* object) const;

    QPointer<QWidget> m_window;
    std::function<vellora::RecognitionSettings()> m_settings;
    Timing m_timing;
    QElapsedTimer m_clock;
    qint64 m_lastRefresh = 0;

    bool m_shown = false;
    QPointer<QDialog> m_dialog;
    QLabel* m_countLabel = nullptr;
    QLabel* m_directoryLabel = nullptr;
    bool m_cancelled = false;

    std::size_t m_count = 0;
    // The count the step hook was last called with.
    std::size_t m_stepped = std::numeric_limits<std::size_t>::max();
    // The last directory entered, or the last book's path, whose directory is then the one being read.
    std::string m_place;
    bool m_placeIsBook = false;
};

} // namespace vellora::app
