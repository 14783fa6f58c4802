#include "SignalSave.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using vellora::app::SignalSave;

// The signals arrive through the event loop, never inside whatever the program is doing when they come.
TEST(SignalSave, TurnsTerminationSignalsIntoOneCallOnTheEventLoop)
{
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        SignalSave save;
        QSignalSpy received(&save, &SignalSave::received);
        ASSERT_EQ(std::raise(signalNumber), 0);
        // Raised and handled, yet nothing has run: the program is still in the middle of this test.
        EXPECT_EQ(received.count(), 0);
        ASSERT_TRUE(received.wait(5000));
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(received[0][0].toInt(), signalNumber);
    }
}

TEST(SignalSave, ManySignalsBeforeTheLoopRunsAskOnce)
{
    SignalSave save;
    QSignalSpy received(&save, &SignalSave::received);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(received.wait(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 1);
}

} // namespace
