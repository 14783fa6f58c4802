#pragma once

#include "recognition/RecognitionSettings.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vellora {

class Catalogue;

// What an import asks of its caller while it runs. Called on the importing thread, between two files.
class ImportHooks
{
public:
    virtual ~ImportHooks() = default;

    // The recognition settings for the next file, read afresh for each one.
    virtual RecognitionSettings settings() = 0;
    // Asked before each file: true ends the import there, and the books added so far stay.
    virtual bool cancelRequested() { return false; }
    // A book was filed; count is the number of books this import has added so far.
    virtual void bookAdded(const std::string& /*path*/, std::size_t /*count*/) { }
    // A directory is about to be listed.
    virtual void directoryEntered(const std::string& /*dir*/) { }
    // Asked once as the import begins: how many threads read the heads of the coming files ahead of their turn,
    // besides the one that walks the directories ahead. 0 does everything on the importing thread as each file
    // comes, as does an import for which no thread can be started; more than 64 count as 64. Either way the
    // catalogue comes out the same, and every hook is called on the importing thread.
    virtual std::size_t readAheadThreads() { return DefaultReadAheadThreads; }

    // Enough reads at once to keep a disk busy; on a warm cache they cost next to nothing.
    static constexpr std::size_t DefaultReadAheadThreads = 16;
};

// Files in flight for each read-ahead thread: each holds one open file and one buffer of its head.
constexpr std::size_t ReadAheadFilesPerThread = 16;

// Hooks for an import that runs to its end under one set of settings.
class FixedSettings : public ImportHooks
{
public:
    explicit FixedSettings(const RecognitionSettings& settings)
        : m_settings(settings)
    {
    }
    RecognitionSettings settings() override { return m_settings; }

private:
    RecognitionSettings m_settings;
};

enum class ImportOutcome
{
    Completed,
    Cancelled,
};

// Each import files its books through AddBookFile, one InsertBook per file, in the order the import rules fix.
// A catalogue error from one file ends the import and propagates; the books added before it stay. In one import
// each directory (by device and inode) is walked at most once: a link to one already walked adds nothing.

// Every path is one book, in order, whatever it names (the open dialog's choice).
ImportOutcome ImportFiles(Catalogue& tree, const std::vector<std::string>& paths, ImportHooks& hooks);

// FileMask becomes mask; then dir's own files matching it, or with recursive its whole tree (each subdirectory's
// subtree before the directory's own files). A directory that cannot be listed adds nothing.
ImportOutcome ImportDirectory(
    Catalogue& tree, const std::string& dir, const std::string& mask, bool recursive, ImportHooks& hooks);

// Paths in order: one that names a directory (or a link to one) is imported as ImportDirectory does, any other
// is one book (the command line's paths, files and folders dropped on the window).
ImportOutcome ImportPaths(Catalogue& tree, const std::vector<std::string>& paths, const std::string& mask,
    bool recursive, ImportHooks& hooks);

} // namespace vellora
