// SPDX-License-Identifier: GPL-3.0-or-later

#include "FailureText.h"

#include <QCoreApplication>

#include <cstring>

namespace vellora::app {

namespace {

// The fixed messages of failures that can reach the window's commands, word for word as they are thrown, so
// that a translation finds them.
constexpr const char* kFixedMessages[] = {
    QT_TRANSLATE_NOOP("FailureText", "Unable to insert an item"),
    QT_TRANSLATE_NOOP("FailureText", "Cannot make a collation key"),
    QT_TRANSLATE_NOOP("FailureText", "Cannot watch for the end of the session"),
    //: The standard library's message for memory that could not be had.
    QT_TRANSLATE_NOOP("FailureText", "std::bad_alloc"),
};

} // namespace

QString failureText(const std::exception& failure)
{
    const char* message = failure.what();
    for (const char* fixed : kFixedMessages) {
        if (std::strcmp(message, fixed) == 0)
            return QCoreApplication::translate("FailureText", fixed);
    }
    return QString::fromLocal8Bit(message);
}

QString unknownFailureText()
{
    return QCoreApplication::translate("FailureText", "Unknown error");
}

} // namespace vellora::app
