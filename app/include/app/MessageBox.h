// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMessageBox>
#include <QString>

#include <deque>
#include <optional>

class QWidget;

namespace vellora::app {

// Every box the program shows goes through here, so that a test can answer it in advance instead of hunting for
// a window: setNextAnswer queues the button the next box returns without being shown.
class MessageBox
{
public:
    struct Shown
    {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };

    // Error icon, OK.
    static void error(QWidget* parent, const QString& caption, const QString& text);
    // Question icon, Yes (the default) and No; true only for Yes.
    static bool confirm(QWidget* parent, const QString& caption, const QString& text);

    // Closes the box being shown, if one is, as its Escape would (a start's box, when a termination signal
    // comes: the start ends there).
    static void closeShown();

    // Test seam. The answers are taken first in, first out; a box with no answer queued is shown for real.
    static void setNextAnswer(QMessageBox::StandardButton answer);
    static void clearAnswers();
    // The boxes shown or answered since the last take, oldest first.
    static std::deque<Shown> takeShown();

private:
    static QMessageBox::StandardButton show(QWidget* parent, const Shown& box);
};

} // namespace vellora::app
