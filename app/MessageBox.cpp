// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/MessageBox.h"

#include <vector>

namespace vellora::app {

namespace {

// Replies waiting for boxes, first in, first out. A function-local static is built on first use,
// so it is ready whenever it is called.
std::deque<QMessageBox::StandardButton>& answers()
{
    static std::deque<QMessageBox::StandardButton> queue;
    return queue;
}

std::deque<MessageBox::Shown>& shown()
{
    static std::deque<MessageBox::Shown> boxes;
    return boxes;
}

// The boxes being shown, innermost last.
std::vector<QMessageBox*>& open()
{
    static std::vector<QMessageBox*> boxes;
    return boxes;
}

} // namespace

void MessageBox::error(QWidget* parent, const QString& caption, const QString& text)
{
    show(parent, {QMessageBox::Critical, caption, text, QMessageBox::Ok, QMessageBox::Ok});
}

bool MessageBox::confirm(QWidget* parent, const QString& caption, const QString& text)
{
    // Yes is the default button. Every result other than Yes counts as a refusal, including a box
    // shut by closeShown().
    return show(parent, {QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes})
        == QMessageBox::Yes;
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer)
{
    answers().push_back(answer);
}

void MessageBox::clearAnswers()
{
    answers().clear();
}

std::deque<MessageBox::Shown> MessageBox::takeShown()
{
    // The exchange leaves the record empty, so a box is handed out only once.
    return std::exchange(shown(), {});
}

QMessageBox::StandardButton MessageBox::show(QWidget* parent, const Shown& box)
{
    // Recorded before the queue is looked at, so boxes answered from it are listed too.
    shown().push_back(box);
    if (!answers().empty()) {
        const QMessageBox::StandardButton answer = answers().front();
        answers().pop_front();
        return answer;
    }
    QMessageBox message(box.icon, box.caption, box.text, box.buttons, parent);
    message.setDefaultButton(box.defaultButton);
    open().push_back(&message);
    // Takes the pointer off however exec() ends, even by an exception. Declared after message, it
    // is destroyed first, so open() never keeps a dead box.
    struct Shut
    {
        ~Shut() { open().pop_back(); }
    } shut;
    return static_cast<QMessageBox::StandardButton>(message.exec());
}

void MessageBox::closeShown()
{
    // Only the innermost box is rejected; its pointer stays listed until its exec() returns.
    if (!open().empty())
        open().back()->reject();
}

} // namespace vellora::app
