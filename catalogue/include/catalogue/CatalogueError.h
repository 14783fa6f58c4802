#pragma once

#include <stdexcept>
#include <string>

namespace vellora {

// The catalogue's failures. The message is the text shown to the user, word for word.
class CatalogueError : public std::runtime_error
{
public:
    explicit CatalogueError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

} // namespace vellora
