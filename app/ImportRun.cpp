// SPDX-License-Identifier: GPL-3.0-or-later

#include "ImportRun.h"

#include "text/Cp1251.h"

#include <QScopedValueRollback>

#include <chrono>
#include <utility>

namespace vellora::app {

namespace {

std::function<void(std::size_t)> s_stepHook;

// Long enough that a slice's own cost (a queued event, a look at the clock) is nothing beside its books, short
// enough that a repaint or a click waiting behind it is served well inside the time a person notices.
constexpr auto SliceBudget = std::chrono::milliseconds(8);
// Turns (a book filed, or a part of the catalogue walked) between two looks at the clock.
constexpr std::size_t TurnsBetweenClockReads = 32;
// Nodes of the catalogue walked in one turn for the members it holds: a small part of a slice.
constexpr std::size_t NodesPerTurn = 512;

// Recognition files a file it cannot open as "Dead", an empty one as "Empty", with no series and the path (in
// 1251) as the title: a book of that author whose title is its own path is such an entry.
bool isEntryFor(const BookTitle& title, std::string_view author, const std::string& path)
{
    return title.author == author && title.series.empty() && title.title == utf8ToCp1251(path);
}

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

ImportRun::ImportRun(Catalogue& catalogue, ImportRequest request, QObject* parent)
    : QObject(parent)
    , m_books(catalogue)
    , m_mask(request.mask)
{
    // The cue comes on the import's thread; the slice runs here, from the event loop.
    m_import = std::make_unique<BackgroundImport>(std::move(request), [this] { scheduleSlice(); });
}

// The import's destructor cancels it and waits for its threads, so no cue comes after this.
ImportRun::~ImportRun() = default;

void ImportRun::setStepHook(std::function<void(std::size_t)> hook)
{
    s_stepHook = std::move(hook);
}

void ImportRun::cancel()
{
    if (m_cancelled || m_ended)
        return;
    m_cancelled = true;
    m_import->cancel();
    // The import's end is still to be taken; it may have been handed over already, and then no cue comes.
    scheduleSlice();
}

std::string ImportRun::directoryBeingRead() const
{
    return m_placeIsBook ? directoryOf(m_place) : m_place;
}

void ImportRun::scheduleSlice()
{
    // One slice is queued or runs at most, and a cue while one does queues nothing. Each take lets the import cue
    // again, and a slice may take many times: were every cue to queue a slice of its own, the slices would pile
    // up faster than they run, and the event loop, which runs all the events queued before each of its turns,
    // would run longer and longer batches of them between two paints; and each cue would wake the GUI thread.
    if (!m_sliceQueued.exchange(true, std::memory_order_acq_rel))
        QMetaObject::invokeMethod(this, &ImportRun::fileSome, Qt::QueuedConnection);
}

ImportRun::Turn ImportRun::fileNext()
{
    if (m_next == m_steps.size()) {
        if (m_endTaken)
            return Turn::None;
        // The steps filed go back to the import, which frees them and makes the next ones in their room.
        BackgroundImport::Taken taken = m_import->take(std::move(m_steps));
        m_steps = std::move(taken.steps);
        m_next = 0;
        if (taken.ended) {
            m_endTaken = true;
            m_outcome = taken.outcome;
            if (!m_failure)
                m_failure = taken.error;
        }
        if (m_steps.empty())
            return Turn::None;
    }
    // The first record of an index waits while the catalogue's members are collected, a part at each turn.
    if (m_steps[m_next].title && !m_books.prepare(*m_steps[m_next].title, NodesPerTurn))
        return Turn::Walked;
    // Moved out first: filing a book tells the model and the view, and whatever they run may cancel the run.
    BackgroundImport::Step step = std::move(m_steps[m_next++]);
    m_placeIsBook = step.title.has_value();
    if (step.title && m_books.file(*step.title, step.path)) {
        ++m_added;
        if (step.title->index != BookTitle::Index::None) {
            // A record of a collection index: never an entry of a file.
        } else if (isEntryFor(*step.title, "Dead", step.path))
            ++m_dead;
        else if (isEntryFor(*step.title, "Empty", step.path))
            ++m_empty;
    }
    // The step goes back to its place, to be handed back, the place's former text with it.
    std::swap(m_place, step.path);
    if (m_next - 1 < m_steps.size())
        m_steps[m_next - 1] = std::move(step);
    return Turn::Filed;
}

void ImportRun::fileSome()
{
    // Entered again only from an event loop that something run by a slice opened (a box, say): the slice under
    // way goes on from where that leaves it.
    if (m_ended || m_filing)
        return;
    const QScopedValueRollback filing(m_filing, true);
    bool more = false;
    try {
        if (!m_started) {
            m_started = true;
            if (s_stepHook)
                s_stepHook(0);
        }
        const auto start = std::chrono::steady_clock::now();
        bool changed = false;
        std::size_t sinceClock = 0;
        for (Turn turn; !m_cancelled && (turn = fileNext()) != Turn::None;) {
            if (turn == Turn::Filed)
                changed = true;
            if (s_stepHook && turn == Turn::Filed && m_placeIsBook) {
                emit progressed();
                changed = false;
                s_stepHook(m_added);
                more = true;
                break;
            }
            if (++sinceClock == TurnsBetweenClockReads) {
                sinceClock = 0;
                if (std::chrono::steady_clock::now() - start >= SliceBudget) {
                    more = true;
                    break;
                }
            }
        }
        if (changed)
            emit progressed();
    } catch (...) {
        // The book that failed is not in the catalogue; the import ends, and its owner shows why.
        if (!m_failure)
            m_failure = std::current_exception();
        cancel();
    }
    if (m_cancelled) {
        // Nothing more is filed: what waits is dropped, and only the import's end is still to come.
        m_steps.clear();
        m_next = 0;
        if (!m_endTaken) {
            const BackgroundImport::Taken taken = m_import->take();
            if (taken.ended) {
                m_endTaken = true;
                m_outcome = taken.outcome;
                if (!m_failure)
                    m_failure = taken.error;
            }
        }
    }
    if (m_endTaken && m_next == m_steps.size()) {
        // Announced once this slice has returned, so that what its owner does about the end (a box for its
        // failure, the next import) runs from the event loop and never inside a slice.
        m_ended = true;
        QMetaObject::invokeMethod(this, &ImportRun::end, Qt::QueuedConnection);
    } else if (more) {
        QMetaObject::invokeMethod(this, &ImportRun::fileSome, Qt::QueuedConnection);
    } else {
        // The import's next cue brings the next steps. A cue that came while this slice ran queued nothing: what
        // it brought is looked for once the cues queue slices again.
        m_sliceQueued.store(false, std::memory_order_release);
        if (m_import->waiting())
            scheduleSlice();
    }
}

bool ImportRun::manyHeadsInAnotherCodePage() const
{
    // A few heads prove nothing either way; a third of them read otherwise is no accident of the guess.
    constexpr std::size_t enough = 3;
    return m_headSample.readOtherwise >= enough && m_headSample.readOtherwise * 3 >= m_headSample.sampled;
}

void ImportRun::end()
{
    m_headSample = m_import->headSample();
    // The import has ended: its destructor finds its threads done.
    m_import.reset();
    m_steps.clear();
    emit finished();
}

} // namespace vellora::app
