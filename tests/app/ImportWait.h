// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Form1.h"
#include "ImportQueue.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace vellora::test {

// The window's imports run beside its event loop: a command starts one and returns. This runs the event loop
// until no import runs or waits any more, as a person waits for the hourglass to go. The time limit only keeps a
// broken import from hanging the suite; it measures nothing.
inline void waitForImports(TForm1& form)
{
    if (!form.importing())
        return;
    QEventLoop loop;
    QObject::connect(form.imports(), &vellora::app::ImportQueue::idle, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::minutes(2), &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(form.importing()) << "the import did not end";
}

} // namespace vellora::test
