// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/BookImport.h"

#include "DescriptorBudget.h"
#include "DirectoryWalk.h"
#include "ReadAhead.h"
#include "files/AbsolutePath.h"
#include "files/EntryType.h"
#include "recognition/BookFile.h"
#include "recognition/BookHead.h"
#include "recognition/BookRecognition.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

namespace vellora {

namespace {

// Thrown through the walk from the inline steps to end it between two files; never leaves this file.
struct ImportCancelled
{
};

// Hands each book of a file on as it is recognised: an archive's many, in its order.
FoundBooks intoDestination(BookDestination& books)
{
    return [&books](BookTitle&& title, std::string&& path) { books.add({std::move(title), std::move(path)}); };
}

// More threads than this wait on the disk no faster, and each holds its files in flight.
constexpr std::size_t MaxReadAheadThreads = 64;

// Recognises the book at path on this thread. A file that could not be opened for want of a descriptor is tried
// again, after freeDescriptors() and a short wait each time, until it opens or the waits are spent: then
// OutOfDescriptors ends the import. It is never a "Dead" book. stop is asked between the tries too.
template<typename Free>
void recogniseOpening(const std::string& path, PathType type, const RecognitionSettings& settings,
    const RecognitionStop& stop, const FoundBooks& sink, Free freeDescriptors)
{
    for (unsigned attempt = 0;; ++attempt) {
        try {
            recogniseBooks(path, settings, sink, type, stop);
            return;
        } catch (const OutOfDescriptors&) {
            freeDescriptors();
            if (!waitForDescriptors(attempt))
                throw;
            if (stop())
                throw RecognitionStopped {};
        }
    }
}

// What an import hands on, in order: the books and the directories it is about to list.
class ImportSteps
{
public:
    virtual ~ImportSteps() = default;
    virtual void file(const std::string& path, PathType type) = 0;
    virtual void directory(const std::string& dir) = 0;
    virtual void subdirectoriesListed(const std::string& /*dir*/, const NamePool& /*subdirectories*/) { }
};

// The order of every import, whichever thread makes it: the request's paths in turn, and one walk, under the
// request's mask, for all of its directories.
class ImportOrder
{
public:
    ImportOrder(ImportSteps& steps, const ImportRequest& request)
        : m_steps(steps)
        , m_request(request)
        , m_walk(
              request.mask, [&steps](const std::string& path, PathType type) { steps.file(path, type); },
              [&steps](const std::string& dir) { steps.directory(dir); },
              [&steps](const std::string& dir, const NamePool& subdirectories) {
                  steps.subdirectoriesListed(dir, subdirectories);
              })
    {
    }

    void run()
    {
        for (const std::string& path : m_request.paths) {
            switch (m_request.take) {
            case ImportRequest::Take::Books:
                m_steps.file(path, PathType::Unknown);
                break;
            case ImportRequest::Take::Directories:
                walk(path);
                break;
            case ImportRequest::Take::Either:
                if (isDirectory(path))
                    walk(path);
                else
                    m_steps.file(path, PathType::Unknown);
                break;
            }
        }
    }

private:
    void walk(const std::string& dir)
    {
        if (m_request.recursive)
            m_walk.AddDirRecursive(dir);
        else
            m_walk.AddDirFiles(dir);
    }

    ImportSteps& m_steps;
    const ImportRequest& m_request;
    DirectoryWalk m_walk;
};

// Recognises each book as it comes, on the importing thread: each file is opened and read when its turn comes.
class ImportInline : public ImportSteps
{
public:
    ImportInline(const ImportRequest& request, BookDestination& books, ImportHooks& hooks)
        : m_request(request)
        , m_books(books)
        , m_hooks(hooks)
    {
    }

    void file(const std::string& path, PathType type) override
    {
        if (m_hooks.cancelRequested())
            throw ImportCancelled {};
        recogniseOpening(path, type, m_request.settings, m_stop, intoDestination(m_books), [] {});
    }
    void directory(const std::string& dir) override { m_hooks.directoryEntered(dir); }

    ImportOutcome run()
    {
        try {
            ImportOrder(*this, m_request).run();
        } catch (const ImportCancelled&) {
            return ImportOutcome::Cancelled;
        } catch (const RecognitionStopped&) {
            return ImportOutcome::Cancelled;
        }
        return ImportOutcome::Completed;
    }

private:
    const ImportRequest& m_request;
    BookDestination& m_books;
    ImportHooks& m_hooks;
    const RecognitionStop m_stop = [this] { return m_hooks.cancelRequested(); };
};

// Hands the steps of a walk made on another thread over to a ReadAhead.
class QueuedSteps : public ImportSteps
{
public:
    explicit QueuedSteps(ReadAhead& queue)
        : m_queue(queue)
    {
    }
    void file(const std::string& path, PathType type) override { m_queue.push(ReadAhead::StepKind::File, path, type); }
    void directory(const std::string& dir) override { m_queue.push(ReadAhead::StepKind::Directory, dir); }
    void subdirectoriesListed(const std::string& dir, const NamePool& subdirectories) override
    {
        m_queue.listAhead(dir, subdirectories);
    }

private:
    ReadAhead& m_queue;
};

// The book of a step the pool has read ahead. Where no descriptor was to be had for its head, the heads read ahead
// of it are let go and it is opened again on this thread.
void recogniseAhead(ReadAhead::Step& step, const RecognitionSettings& settings, const RecognitionStop& stop,
    const FoundBooks& sink, ReadAhead& ahead)
{
    try {
        recogniseBooks(step.path, step.head, settings, sink, stop);
        return;
    } catch (const OutOfDescriptors&) {
    }
    ahead.closeHeadsAhead();
    recogniseOpening(step.path, step.type, settings, stop, sink, [&ahead] { ahead.closeHeadsAhead(); });
}

// The same import with the walk and the first reads ahead of it on other threads; recognition, the destination
// and every hook stay on the importing thread, in the same order.
ImportOutcome importAhead(const ImportRequest& request, BookDestination& books, ImportHooks& hooks, ReadAhead& ahead)
{
    const RecognitionStop stop = [&hooks] { return hooks.cancelRequested(); };
    const FoundBooks sink = intoDestination(books);
    std::size_t heads = 0;
    while (ReadAhead::Step* step = ahead.next()) {
        switch (step->kind) {
        case ReadAhead::StepKind::File:
            if (hooks.cancelRequested())
                return ImportOutcome::Cancelled;
            // The guess looks at the head read ahead, before recognition reads on; a sample of them, so that a
            // large import pays for a few of its books only.
            if (request.settings.titleEncoding != TitleEncoding::Auto && step->head.isOpen()
                && (heads++ < HeadsSampledWhole || heads % HeadSampleStep == 0)) {
                if (const std::optional<bool> other
                    = readInAnotherCodePage(step->head.firstBuffer(), request.settings))
                    hooks.headSampled(*other);
            }
            try {
                recogniseAhead(*step, request.settings, stop, sink, ahead);
            } catch (const RecognitionStopped&) {
                return ImportOutcome::Cancelled;
            }
            break;
        case ReadAhead::StepKind::Directory:
            hooks.directoryEntered(step->path);
            break;
        }
        ahead.release();
    }
    return ImportOutcome::Completed;
}

// A book's path is kept absolute: a relative one would name another file for a program started elsewhere.
std::vector<std::string> absolutePaths(std::vector<std::string> paths)
{
    for (std::string& path : paths)
        path = absolutePath(path);
    return paths;
}

} // namespace

ImportRequest ImportRequest::forFiles(std::vector<std::string> paths, const RecognitionSettings& settings)
{
    return {absolutePaths(std::move(paths)), Take::Books, {}, false, settings};
}

ImportRequest ImportRequest::forDirectory(
    std::string dir, std::string mask, bool recursive, const RecognitionSettings& settings)
{
    return {{absolutePath(dir)}, Take::Directories, std::move(mask), recursive, settings};
}

ImportRequest ImportRequest::forPaths(
    std::vector<std::string> paths, std::string mask, bool recursive, const RecognitionSettings& settings)
{
    return {absolutePaths(std::move(paths)), Take::Either, std::move(mask), recursive, settings};
}

ImportOutcome Import(const ImportRequest& request, BookDestination& books, ImportHooks& hooks)
{
    const std::size_t readers = std::min(hooks.readAheadThreads(), MaxReadAheadThreads);
    if (readers > 0) {
        std::unique_ptr<ReadAhead> ahead;
        try {
            ahead
                = std::make_unique<ReadAhead>(readers, readers * ReadAheadFilesPerThread, [&request](ReadAhead& queue) {
                      QueuedSteps steps(queue);
                      ImportOrder(steps, request).run();
                  });
        } catch (const std::system_error&) {
            // No threads to be had: nothing has been handed on yet, and the import runs on this thread alone.
        }
        if (ahead)
            return importAhead(request, books, hooks, *ahead);
    }
    return ImportInline(request, books, hooks).run();
}

} // namespace vellora
