// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace vellora {

// What a session's open found of an interrupted save that the user should be told (CatalogueSession::noticeParts).
struct SessionNotice
{
    enum class Kind
    {
        None,
        CopyUnreadable, // the copy cannot be read whole; it is left as it is
        CopyOfOtherFiles, // the copy is of files that are there no more; it is left as it is
        SaveFinished, // the interrupted save was finished from the copy, which is gone
        SaveNotFinished, // it could not be; the catalogue was read from the copy, which is kept
        ReadFromCopy, // shared access: read from the copy, which the next writing command finishes
    };
    Kind kind = Kind::None;
    std::string copyPath;
    std::string failure;
};

} // namespace vellora
