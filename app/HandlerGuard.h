// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "FailureText.h"
#include "app/MessageBox.h"

#include <QString>

#include <exception>
#include <utility>

class QWidget;

namespace vellora::app {

// Runs a handler's body so that no exception unwinds through Qt's signal and event code: whatever escapes is
// shown in the exception box (its message and a full stop, always appended) and the program goes on.
template<typename Body> void guarded(QWidget* parent, Body&& body)
{
    QString message;
    try {
        std::forward<Body>(body)();
        return;
    } catch (const std::exception& failure) {
        message = failureText(failure);
    } catch (...) {
        message = unknownFailureText();
    }
    MessageBox::error(parent, QStringLiteral("Vellora"), message + QLatin1Char('.'));
}

} // namespace vellora::app
