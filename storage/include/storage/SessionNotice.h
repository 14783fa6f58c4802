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
        CopyUnreadable, // the copy cannot be read whole; it is left as it is, or kept aside as keptAs
        CopyOfOtherFiles, // the copy is of files that are there no more; it is left as it is
        CopyOutdated, // failure, a file of it, was changed since it was made; it is left as it is, or kept aside
        CopyNotTrusted, // it or its directory is another user's, or others may write there; it is left as it is
        DirectoryUnreadable, // the copies' directory (copyPath) cannot be searched; failure says why
        SaveFinished, // the interrupted save was finished from the copy, which is gone
        SaveNotFinished, // it could not be; the catalogue was read from the copy, which is kept
        ReadFromCopy, // shared access: read from the copy, which the next writing command finishes
    };
    Kind kind = Kind::None;
    std::string copyPath;
    std::string failure;
    std::string keptAs; // where a copy that is not used was moved out of the way of the next one, if it was
};

} // namespace vellora
