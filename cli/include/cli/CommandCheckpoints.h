// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>

namespace vellora::cli {

// Known points in a command's run, on the thread that runs it. The program passes none; a test holds the command
// at one of them to send it a signal, or to start a second command, while it stands there.
class CommandCheckpoints
{
public:
    virtual ~CommandCheckpoints() = default;

    // add or sort has loaded its catalogue (and holds its lock); nothing is changed yet.
    virtual void catalogueLoaded() { }
    // add has filed a book; count is the number filed so far, and the next file is not yet looked at.
    virtual void bookAdded(std::size_t /*count*/) { }
    // The save is about to begin, and the signals are already held.
    virtual void saving() { }
    // The save has ended, and the signals are still held.
    virtual void saved() { }
};

} // namespace vellora::cli
