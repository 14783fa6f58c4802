// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/CatalogueError.h"

#include <functional>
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

} // namespace vellora::test
