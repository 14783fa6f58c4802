#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace vellora {

// The catalogue's failures. The message is the text shown to the user, word for word; the reason, when there is
// one, says what the system answered ("another process is using it", "Permission denied"), for a caller that
// shows more than the message.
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
        // The load stopped part-way: the tree holds the nodes read before the fault, the file holds more.
        PartLoaded,
        // The text could not be written whole. The stored file is as it was, unless an I/O error struck while
        // it was being written in place (the last resort of a save, see CatalogueFile::save).
        WriteFailed,
    };

    explicit CatalogueError(const std::string& message, Kind kind = Kind::Other, std::string reason = {})
        : std::runtime_error(message)
        , m_kind(kind)
        , m_reason(std::move(reason))
    {
    }

    Kind kind() const { return m_kind; }
    const std::string& reason() const { return m_reason; }

private:
    Kind m_kind;
    std::string m_reason;
};

} // namespace vellora
