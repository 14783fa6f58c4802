// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace vellora {

// Reads fd from its offset to its end into contents, however many calls that takes, going on after a signal
// (EINTR); the room is made for the file's size at once. False with errno set on failure.
bool readAll(int fd, std::string& contents);

} // namespace vellora
