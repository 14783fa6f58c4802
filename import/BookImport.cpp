#include "import/BookImport.h"

#include "DirectoryWalk.h"
#include "ReadAhead.h"
#include "files/EntryType.h"
#include "import/FileMask.h"
#include "recognition/AddBookFile.h"

#include <algorithm>
#include <memory>
#include <system_error>

namespace vellora {

namespace {

// Thrown through the walk from the sink to end it between two files; never leaves this file.
struct ImportCancelled
{
};

// More threads than this wait on the disk no faster, and each holds its files in flight.
constexpr std::size_t MaxReadAheadThreads = 64;

// What an import hands on, in order: the books, the directories it is about to list, and the start of each
// directory import (whose mask then becomes FileMask).
class ImportSteps
{
public:
    virtual ~ImportSteps() = default;
    virtual void file(const std::string& path, PathType type) = 0;
    virtual void directory(const std::string& dir) = 0;
    virtual void directoryImport() = 0;
    virtual void subdirectoriesListed(const std::string& /*dir*/, const NamePool& /*subdirectories*/) { }
};

// The order of every import, whichever thread makes it. One set of walked directories serves the whole import.
class ImportOrder
{
public:
    ImportOrder(ImportSteps& steps, const std::string& mask, bool recursive)
        : m_steps(steps)
        , m_mask(mask)
        , m_recursive(recursive)
        , m_sink([this](const std::string& path, PathType type) { m_steps.file(path, type); })
        , m_onDirectory([this](const std::string& dir) { m_steps.directory(dir); })
        , m_onListed([this](const std::string& dir, const NamePool& subdirectories) {
            m_steps.subdirectoriesListed(dir, subdirectories);
        })
    {
    }

    void files(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths)
            m_steps.file(path, PathType::Unknown);
    }

    void directory(const std::string& dir)
    {
        m_steps.directoryImport();
        if (m_recursive) {
            walkDirectoryTree(dir, m_mask, m_walked, m_sink, m_onDirectory, m_onListed);
        } else {
            m_steps.directory(dir);
            walkDirectoryFiles(dir, m_mask, m_walked, m_sink);
        }
    }

    void paths(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths) {
            if (isDirectory(path))
                directory(path);
            else
                m_steps.file(path, PathType::Unknown);
        }
    }

private:
    ImportSteps& m_steps;
    const WildcardPattern m_mask;
    const bool m_recursive;
    WalkedDirectories m_walked;
    const BookSink m_sink;
    const DirectorySink m_onDirectory;
    const SubdirectorySink m_onListed;
};

// Files each book as it comes, on the importing thread: each file is opened and read when its turn comes.
class ImportInline : public ImportSteps
{
public:
    ImportInline(Catalogue& tree, ImportHooks& hooks, const std::string& mask)
        : m_tree(tree)
        , m_hooks(hooks)
        , m_mask(mask)
    {
    }

    void file(const std::string& path, PathType type) override
    {
        if (m_hooks.cancelRequested())
            throw ImportCancelled {};
        AddBookFile(m_tree, path, m_hooks.settings(), type);
        m_hooks.bookAdded(path, ++m_count);
    }
    void directory(const std::string& dir) override { m_hooks.directoryEntered(dir); }
    void directoryImport() override { FileMask = m_mask; }

    template<typename Walk> ImportOutcome run(Walk walk)
    {
        try {
            walk(*this);
        } catch (const ImportCancelled&) {
            return ImportOutcome::Cancelled;
        }
        return ImportOutcome::Completed;
    }

private:
    Catalogue& m_tree;
    ImportHooks& m_hooks;
    const std::string& m_mask;
    std::size_t m_count = 0;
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
    void directoryImport() override { m_queue.push(ReadAhead::StepKind::Mask, {}); }
    void subdirectoriesListed(const std::string& dir, const NamePool& subdirectories) override
    {
        m_queue.listAhead(dir, subdirectories);
    }

private:
    ReadAhead& m_queue;
};

// The same import with the walk and the first reads ahead of it on other threads; recognition, InsertBook and
// every hook stay on the importing thread, in the same order.
ImportOutcome importAhead(Catalogue& tree, ImportHooks& hooks, const std::string& mask, ReadAhead& ahead)
{
    std::size_t count = 0;
    while (ReadAhead::Step* step = ahead.next()) {
        switch (step->kind) {
        case ReadAhead::StepKind::File:
            if (hooks.cancelRequested())
                return ImportOutcome::Cancelled;
            AddBookFile(tree, step->path, step->head, hooks.settings());
            hooks.bookAdded(step->path, ++count);
            break;
        case ReadAhead::StepKind::Directory:
            hooks.directoryEntered(step->path);
            break;
        case ReadAhead::StepKind::Mask:
            FileMask = mask;
            break;
        }
        ahead.release();
    }
    return ImportOutcome::Completed;
}

template<typename Walk>
ImportOutcome runImport(Catalogue& tree, ImportHooks& hooks, const std::string& mask, bool recursive, Walk walk)
{
    const std::size_t readers = std::min(hooks.readAheadThreads(), MaxReadAheadThreads);
    if (readers > 0) {
        std::unique_ptr<ReadAhead> ahead;
        try {
            ahead = std::make_unique<ReadAhead>(
                readers, readers * ReadAheadFilesPerThread, [&mask, recursive, &walk](ReadAhead& queue) {
                    QueuedSteps steps(queue);
                    ImportOrder order(steps, mask, recursive);
                    walk(order);
                });
        } catch (const std::system_error&) {
            // No threads to be had: nothing has been added yet, and the import runs as it did before the pool.
        }
        if (ahead)
            return importAhead(tree, hooks, mask, *ahead);
    }
    ImportInline steps(tree, hooks, mask);
    return steps.run([&](ImportSteps& inlineSteps) {
        ImportOrder order(inlineSteps, mask, recursive);
        walk(order);
    });
}

} // namespace

ImportOutcome ImportFiles(Catalogue& tree, const std::vector<std::string>& paths, ImportHooks& hooks)
{
    return runImport(tree, hooks, {}, false, [&paths](ImportOrder& order) { order.files(paths); });
}

ImportOutcome ImportDirectory(
    Catalogue& tree, const std::string& dir, const std::string& mask, bool recursive, ImportHooks& hooks)
{
    return runImport(tree, hooks, mask, recursive, [&dir](ImportOrder& order) { order.directory(dir); });
}

ImportOutcome ImportPaths(
    Catalogue& tree, const std::vector<std::string>& paths, const std::string& mask, bool recursive, ImportHooks& hooks)
{
    return runImport(tree, hooks, mask, recursive, [&paths](ImportOrder& order) { order.paths(paths); });
}

} // namespace vellora
