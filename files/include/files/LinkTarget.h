// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace vellora {

// What a name stands for once the symbolic links at its end are followed.
struct FollowedName
{
    // The file itself (a dangling link's target included), or, when error is set, where the walk stopped.
    std::string target;
    // 0, or the errno that stopped the walk (ENAMETOOLONG, ELOOP, EACCES, ...).
    int error = 0;
    // Set, with error EACCES, when the walk stopped at a link that is not followed (see followLinks): the link as
    // it was reached.
    std::string unsafeLink;
};

// Follows the symbolic links at the end of name in user space, one hop at a time, as the kernel would, with the
// kernel's fs.protected_symlinks rule applied in every directory: a link of another user than this process's
// effective user (and not root's) is not followed where that user may write the directory that holds it (by
// its mode bits: as owner, group member or anyone; ACLs are not looked at), sticky or not, the directory's owner
// included. The rule holds whatever the system's setting, since a link followed here is never seen by the
// kernel's own check. Links in the directories above the last
// component are the kernel's to follow, with its own rule. A relative link is taken from its own directory. At
// most 40 links in a row, as the kernel allows.
FollowedName followLinks(const std::string& name);

} // namespace vellora
