// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace vellora {

// The catalogue's failures. The message is the text shown to the user, word for word; the reason, when there is
// one, says what the system answered ("another process is using it", "Permission denied"), for a caller that
// shows more than the message. A caller that decides by a failure decides by its kind: the texts may be reworded.
class CatalogueError : public std::runtime_error
{
public:
    enum class Kind
    {
        // Any other failure, such as a node that cannot be made while books are added.
        Other,
        // The file could not be opened or locked for loading; the tree is as it was.
        CannotOpen,
        // The file could not be replaced; the stored file is as it was.
        CannotCreate,
        // Another process holds the file's lock (or keeps saving new files over the name): nothing was read or
        // written. The message is the one of the step that met it, "Cannot open file" or "Cannot create file".
        InUse,
        // The name stands for a directory, device, FIFO or socket (or a link to one), which is never opened,
        // read or replaced. The message is that of the step, as for InUse.
        NotRegularFile,
        // The name is a link that the kernel's fs.protected_symlinks rule would not follow (another user's link
        // in a sticky directory that everyone may write): it is neither followed nor replaced. The reason names
        // the link.
        UnsafeLink,
        // The load stopped part-way: the tree holds the nodes read before the fault, the file holds more.
        PartLoaded,
        // The text could not be written whole. The stored file is as it was, unless an I/O error struck while
        // it was being written in place (the last resort of a save, see CatalogueFile::save): the next load then
        // finishes the save from its recovery copy.
        WriteFailed,
    };

    explicit CatalogueError(const std::string& message, Kind kind = Kind::Other, std::string reason = {})
        : std::runtime_error(message)
        , m_kind(kind)
        , m_reason(std::move(reason))
    {
    }

    // "Cannot open file NAME": a file that could not be opened, locked or read.
    static CatalogueError cannotOpen(const std::string& fileName, Kind kind, std::string reason = {})
    {
        return CatalogueError("Cannot open file " + fileName, kind, std::move(reason));
    }
    // "Cannot create file NAME": a file that could not be made or replaced.
    static CatalogueError cannotCreate(const std::string& fileName, Kind kind, std::string reason = {})
    {
        return CatalogueError("Cannot create file " + fileName, kind, std::move(reason));
    }

    // This failure as the save of fileName meets it: "Cannot create file", the same reason, and the same kind,
    // except that a file that could not be opened is one that could not be created.
    CatalogueError asSaveFailure(const std::string& fileName) const
    {
        return cannotCreate(fileName, m_kind == Kind::CannotOpen ? Kind::CannotCreate : m_kind, m_reason);
    }

    Kind kind() const { return m_kind; }
    const std::string& reason() const { return m_reason; }

private:
    Kind m_kind;
    std::string m_reason;
};

} // namespace vellora
