// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/MessageBox.h"

#include "TerminationSignals.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using vellora::app::MessageBox;

TEST(MessageBox, QueuedAnswersAreTakenInOrderAndEveryBoxIsRecorded)
{
    MessageBox::setNextAnswer(QMessageBox::No);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    EXPECT_FALSE(MessageBox::confirm(nullptr, "Confirm", "first?"));
    EXPECT_TRUE(MessageBox::confirm(nullptr, "Confirm", "second?"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    MessageBox::error(nullptr, "Error", "failed");

    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(shown[0].text, "first?");
    EXPECT_EQ(shown[1].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(shown[1].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(shown[2].icon, QMessageBox::Critical);
    EXPECT_EQ(shown[2].caption, "Error");
    EXPECT_EQ(shown[2].buttons, QMessageBox::Ok);
    // Taking the record empties it, so this second call finds nothing; a box left here would turn
    // up in a later test.
    EXPECT_TRUE(MessageBox::takeShown().empty());
}

// A start's box (the catalogue in use, a window that does not answer) ends at a termination signal, as the
// start wires it: the signal reaches the box's own event loop, which closes it.
TEST(MessageBox, ABoxShownClosesWhenToldAndATerminationSignalCanTellIt)
{
    MessageBox::clearAnswers();
    vellora::app::TerminationSignals endRequests;
    QObject::connect(&endRequests, &vellora::app::TerminationSignals::received, [] { MessageBox::closeShown(); });
    // Sent once the box's loop runs; the box, shown for real, is the one that must go.
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    MessageBox::error(nullptr, "Error", "Cannot open the catalogue");
    ASSERT_EQ(MessageBox::takeShown().size(), 1u);
    MessageBox::closeShown(); // no box shown: nothing happens
}

} // namespace
