// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/MessageBox.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE(MessageBox::takeShown().empty());
}

} // namespace
