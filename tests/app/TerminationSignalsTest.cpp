// SPDX-License-Identifier: GPL-3.0-or-later

#include "TerminationSignals.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using vellora::app::TerminationSignals;

// The signals arrive through the event loop, never inside whatever the program is doing when they come.
TEST(TerminationSignals, TurnsTerminationSignalsIntoOneCallOnTheEventLoop)
{
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        TerminationSignals termination;
        QSignalSpy received(&termination, &TerminationSignals::received);
        ASSERT_EQ(std::raise(signalNumber), 0);
        // Raised and handled, yet nothing has run: the program is still in the middle of this test.
        EXPECT_EQ(received.count(), 0);
        ASSERT_TRUE(received.wait(5000));
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(received[0][0].toInt(), signalNumber);
    }
}

TEST(TerminationSignals, ManySignalsBeforeTheLoopRunsAskOnce)
{
    TerminationSignals termination;
    QSignalSpy received(&termination, &TerminationSignals::received);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(received.wait(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 1);
}

} // namespace
