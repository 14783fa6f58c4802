// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "import/BookDestination.h"
#include "recognition/RecognitionSettings.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vellora {

// One import as it is asked for: the paths in order, how each of them is taken, the mask and recursion of the
// directories walked, and the recognition settings, taken once for the whole import.
struct ImportRequest
{
    enum class Take
    {
        Books, // every path is one book, whatever it names (the open dialog's choice)
        Directories, // every path is a directory to walk; one that cannot be listed adds nothing
        Either, // a path that names a directory (or a link to one) is walked, any other is one book
    };

    std::vector<std::string> paths;
    Take take = Take::Books;
    // The file name pattern of the directories walked: Windows wildcard rules, see WildcardPattern.
    std::string mask;
    // Whole trees (each subdirectory's subtree before the directory's own files), or a directory's own files.
    bool recursive = false;
    RecognitionSettings settings;

    // The made requests hold their paths absolute (see absolutePath), made so on the caller's thread, so that
    // every book's path names its file for a program started in any directory.
    // Add file(s): each chosen path is one book.
    static ImportRequest forFiles(std::vector<std::string> paths, const RecognitionSettings& settings);
    // Add dir: dir's own files matching mask, or with recursive its whole tree.
    static ImportRequest forDirectory(
        std::string dir, std::string mask, bool recursive, const RecognitionSettings& settings);
    // The command line's paths and the files and folders dropped on the window: directories walked, files added.
    static ImportRequest forPaths(
        std::vector<std::string> paths, std::string mask, bool recursive, const RecognitionSettings& settings);
};

// What an import asks of its caller while it runs. Called on the importing thread.
class ImportHooks
{
public:
    virtual ~ImportHooks() = default;

    // Asked before each file, and while a book's head is read beyond its first 4 KiB, before each further read:
    // true ends the import there, and the books handed on so far stay where they went. A book whose reading it
    // stopped is not handed on.
    virtual bool cancelRequested() { return false; }
    // A directory is about to be listed.
    virtual void directoryEntered(const std::string& /*dir*/) { }
    // Asked once as the import begins: how many threads read the heads of the coming files ahead of their turn,
    // besides the one that walks the directories ahead. 0 does everything on the importing thread as each file
    // comes, as does an import for which no thread can be started; more than 64 count as 64. Either way the
    // books come out the same and in the same order, and every hook and the destination are called on the
    // importing thread.
    virtual std::size_t readAheadThreads() { return DefaultReadAheadThreads; }
    // Under a fixed code page, for a sample of the heads read ahead (the first HeadsSampledWhole, then one in
    // HeadSampleStep): whether the automatic guess reads that head in another code page (readInAnotherCodePage).
    // Heads with nothing to guess by are not told of.
    virtual void headSampled(bool /*readInAnotherCodePage*/) { }

    // Enough reads at once to keep a disk busy; on a warm cache they cost next to nothing.
    static constexpr std::size_t DefaultReadAheadThreads = 16;
};

constexpr std::size_t HeadsSampledWhole = 64;
constexpr std::size_t HeadSampleStep = 16;

// Files in flight for each read-ahead thread: each holds one open file and one buffer of its head.
constexpr std::size_t ReadAheadFilesPerThread = 16;

enum class ImportOutcome
{
    Completed,
    Cancelled,
};

// The one import: recognises every book the request names, in the order the import rules fix, and hands each to
// books. In one import each directory (by device and inode) is walked at most once: a link to one already
// walked adds nothing. An exception from books (a catalogue error, say) or from the walk ends the import and
// propagates; the books handed on before it stay where they went.
ImportOutcome Import(const ImportRequest& request, BookDestination& books, ImportHooks& hooks);

} // namespace vellora
