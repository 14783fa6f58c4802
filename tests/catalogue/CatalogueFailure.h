/*
 * Turns an expected catalogue error into a plain value that a test can compare field by field, and
 * reads a file back byte for byte.
 */
#pragma once

#include "catalogue/CatalogueError.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace vellora::test {

struct Failure
{
    std::string message;
    CatalogueError::Kind kind = CatalogueError::Kind::Other;
    std::string reason;
};

// What a CatalogueError said, or a message saying that none was thrown.
inline Failure failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CatalogueError& error) {
        return {error.what(), error.kind(), error.reason()};
    }
    return {"<no CatalogueError>", CatalogueError::Kind::Other, ""};
}

inline std::string readFile(const std::string& path)
{
    // Binary mode keeps each \r\n as it is; a file that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace vellora::test
