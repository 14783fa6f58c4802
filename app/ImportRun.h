// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "import/BackgroundImport.h"
#include "import/BookImport.h"
#include "import/BookFiling.h"

#include <QObject>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vellora {
class Catalogue;
}

namespace vellora::app {

// One import of the window, run beside its event loop: the walk, the reads and the recognition on threads of
// their own (BackgroundImport), and here, on the GUI thread, from queued events, the books filed in the
// catalogue with InsertBook in the import's order, in slices short enough that the window is painted and
// answers between two of them. Only the GUI thread touches the catalogue, as Catalogue requires; the books
// come out as the command line's import files them from the same request.
//
// Made for one import and used on the GUI thread alone. finished() comes once, from the event loop after the
// last slice, when the import has ended and its threads are gone; deleting the run before that cancels the import and waits for its threads.
class ImportRun : public QObject
{
    Q_OBJECT

public:
    ImportRun(vellora::Catalogue& catalogue, vellora::ImportRequest request, QObject* parent = nullptr);
    ~ImportRun() override;
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    // Ends the import after the book being filed: the books filed so far stay, nothing more is filed.
    void cancel();
    bool cancelled() const { return m_cancelled; }
    bool hasEnded() const { return m_ended; }
    // A slice is filing books: the catalogue's observers are being told of one.
    bool filing() const { return m_filing; }

    std::size_t booksAdded() const { return m_added; }
    // Of those, the entries for files that could not be opened ("Dead") and for empty files ("Empty").
    std::size_t deadBooks() const { return m_dead; }
    std::size_t emptyBooks() const { return m_empty; }
    // What the records of collection indexes came to: new, already in the catalogue, passed over.
    const vellora::IndexFilingCounts& indexCounts() const { return m_books.index(); }
    // Once finished: of the heads sampled under a fixed code page, how many the automatic guess reads otherwise.
    vellora::BackgroundImport::HeadSample headSample() const { return m_headSample; }
    // Many of them: the books are likely garbled, and Auto would read them.
    bool manyHeadsInAnotherCodePage() const;
    // The mask the import's directories were walked under.
    const std::string& mask() const { return m_mask; }
    // The directory being read: that of the last book filed, or the directory the walk entered after it.
    std::string directoryBeingRead() const;

    // Once finished: how the import ended, and what ended it when something failed (a book that could not be
    // filed, the walk out of memory), to be shown as any failure of a command is.
    vellora::ImportOutcome outcome() const { return m_outcome; }
    std::exception_ptr failure() const { return m_failure; }

    // Test seam: while set, each slice files one book, and the hook is called on the GUI thread with the count
    // of books filed, first with 0 before any, then after every book, the progress up to date. A test acts at
    // a chosen book from there (presses Cancel, closes the window) without any timer. Empty removes it.
    static void setStepHook(std::function<void(std::size_t booksAdded)> hook);

signals:
    // Books were filed or the walk entered a directory; once per slice.
    void progressed();
    void finished();

private:
    void fileSome();
    void scheduleSlice();
    enum class Turn
    {
        None, // no step is left for now
        Walked, // a part of the catalogue was walked before the next step can be filed
        Filed, // a step was filed
    };
    Turn fileNext();
    void end();

    vellora::BookFiling m_books;
    // A slice is queued or runs: set from the import's thread too.
    std::atomic<bool> m_sliceQueued {false};
    std::unique_ptr<vellora::BackgroundImport> m_import;
    std::vector<vellora::BackgroundImport::Step> m_steps;
    std::size_t m_next = 0;
    bool m_endTaken = false;
    bool m_started = false;
    bool m_filing = false;
    bool m_cancelled = false;
    bool m_ended = false;
    std::size_t m_added = 0;
    std::size_t m_dead = 0;
    std::size_t m_empty = 0;
    std::string m_mask;
    vellora::BackgroundImport::HeadSample m_headSample;
    // The last directory entered, or the last book's path, whose directory is then the one being read.
    std::string m_place;
    bool m_placeIsBook = false;
    vellora::ImportOutcome m_outcome = vellora::ImportOutcome::Completed;
    std::exception_ptr m_failure;
};

} // namespace vellora::app
