// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <exception>

namespace vellora::app {

// A failure's message as the window shows it. The core's messages are English texts of its own; those that are
// fixed (not made of a path or the system's reason) are shown in the window's language, every other message as
// the failure gives it.
QString failureText(const std::exception& failure);

// What a failure that is no std::exception says.
QString unknownFailureText();

} // namespace vellora::app
