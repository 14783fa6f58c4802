// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "import/BookImport.h"
#include "recognition/BookTitle.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellora {

// One import run on a thread of its own, which walks, reads and recognises, and hands its books over in batches
// to one other thread, the taker (the window's GUI thread), which files them where it wants them: the import's
// threads never touch a catalogue. The steps come in the import's order, so a taker that files every book with
// InsertBook as it comes builds the catalogue InsertIntoCatalogue builds from the same request.
//
// At most a fixed number of steps wait for the taker (StepsWaiting unless told): beyond that the import waits, so
// a slow taker never lets memory grow with the library. The thread that makes the object is the taker; take() and the
// destructor are its.
class BackgroundImport
{
public:
    // One step of the import: a book recognised at path, or, without a title, a directory the walk is about to
    // list (only the last of several in a row is kept).
    struct Step
    {
        std::string path;
        std::optional<BookTitle> title;
    };
    // What take() hands over: the steps since the last take, and, once the import has ended and its last step
    // has been taken, how it ended.
    struct Taken
    {
        std::vector<Step> steps;
        bool ended = false;
        ImportOutcome outcome = ImportOutcome::Completed;
        // What ended the import, when it did not end by itself or by a cancel (no memory, say).
        std::exception_ptr error;
    };

    // Of the heads sampled so far (ImportHooks::headSampled), how many the automatic guess reads in another code
    // page than the import's fixed one.
    struct HeadSample
    {
        std::size_t sampled = 0;
        std::size_t readOtherwise = 0;
    };

    static constexpr std::size_t StepsWaiting = 4096;

    // Starts the import at once. ready is the taker's cue to take(): called on the import's thread when steps
    // wait where none waited since the last take, and when the import has ended. It must neither block nor
    // throw (the window posts an event from it), and it is not called once the destructor has returned.
    BackgroundImport(ImportRequest request, std::function<void()> ready,
        std::size_t readAheadThreads = ImportHooks::DefaultReadAheadThreads, std::size_t stepsWaiting = StepsWaiting);
    // Cancels the import and waits for its threads: none outlives the object.
    ~BackgroundImport();
    BackgroundImport(const BackgroundImport&) = delete;
    BackgroundImport& operator=(const BackgroundImport&) = delete;

    // From any thread: the import ends after the file under way; the steps not yet taken are dropped, so that
    // what the taker has filed is what stays, and nothing more is handed over but the end.
    void cancel();
    // From any thread; final once the import has ended.
    HeadSample headSample() const;
    // spent: steps taken before and filed, handed back so that the import frees them on its own thread and
    // reuses their room (optional; what it does not need is freed here).
    Taken take(std::vector<Step>&& spent = {});
    // Whether a take now would hand over steps or the end. A taker that lets its cues lapse for a while looks here
    // once it heeds them again, for what came meanwhile.
    bool waiting() const;

private:
    class Handover;
    std::unique_ptr<Handover> m_handover;
    std::thread m_thread;
};

} // namespace vellora
