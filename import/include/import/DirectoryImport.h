#pragma once

#include "recognition/PathType.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

// Receives each path the import finds, exactly as built, with what its listing saw there (a path given by the
// user is Unknown). An exception it throws ends the whole import.
using BookSink = std::function<void(const std::string& path, PathType type)>;
// Told of each directory the recursive walk is about to list.
using DirectorySink = std::function<void(const std::string& dir)>;

// Hands each path to the sink, in order, exactly as given.
void AddFiles(const std::vector<std::string>& paths, const BookSink& sink);

// Hands on the entries of dir itself that match FileMask and are not directories, in listing order.
void AddDirFiles(const std::string& dir, const BookSink& sink);

// Hands on every file of the tree under dir: each subdirectory's whole subtree first, depth first and in
// listing order, then the directory's own files matching FileMask. Every subdirectory is walked whatever the
// mask, hidden ones and links to directories too. Each directory (by device and inode) is walked once: reached
// again through a link, by whatever path, it adds nothing, so a link cycle ends at once and a diamond of links
// adds its files once. A directory that cannot be listed adds nothing.
void AddDirRecursive(std::string dir, const BookSink& sink, const DirectorySink& onDirectory = {});

} // namespace vellora
