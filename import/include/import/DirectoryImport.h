// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/PathType.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vellora {

class NamePool;

// Receives each path the walk finds, exactly as built, with what its listing saw there. An exception it throws
// ends the whole walk.
using BookSink = std::function<void(const std::string& path, PathType type)>;
// Told of each directory the walk is about to list.
using DirectorySink = std::function<void(const std::string& dir)>;
// Told, once a directory has been listed, of the subdirectories the walk will go into next, in listing order.
using SubdirectorySink = std::function<void(const std::string& dir, const NamePool& subdirectories)>;

// The walk of one import's directories under its mask. One walk serves the whole import: each directory (by
// device and inode) is walked once in it, so a directory reached again through a link, by whatever path, adds
// nothing, a link cycle ends at once and a diamond of links adds its files once. A directory that cannot be
// listed adds nothing. Paths are handed on as built, never normalised.
class DirectoryWalk
{
public:
    DirectoryWalk(
        std::string_view mask, BookSink books, DirectorySink onDirectory = {}, SubdirectorySink onListed = {});
    ~DirectoryWalk();
    DirectoryWalk(const DirectoryWalk&) = delete;
    DirectoryWalk& operator=(const DirectoryWalk&) = delete;

    // Hands on the entries of dir itself that match the mask and are not directories, in listing order.
    void AddDirFiles(const std::string& dir);
    // Hands on every file of the tree under dir: each subdirectory's whole subtree first, depth first and in
    // listing order, then the directory's own files matching the mask. Every subdirectory is walked whatever
    // the mask, hidden ones and links to directories too.
    void AddDirRecursive(const std::string& dir);

private:
    class Levels;
    std::unique_ptr<Levels> m_levels;
};

} // namespace vellora
