// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>

#include <sys/types.h>

namespace vellora {

// Writes all size bytes of data to fd, however many calls that takes, going on after a signal (EINTR). False
// with errno set on failure; a write that takes no byte counts as a full disk (ENOSPC). What was written before a
// failure stays written.
bool writeAll(int fd, const char* data, std::size_t size);

// writeAll at offset (pwrite): the descriptor's own offset is neither used nor moved.
bool writeAllAt(int fd, const char* data, std::size_t size, off_t offset);

} // namespace vellora
