// SPDX-License-Identifier: GPL-3.0-or-later

#include "TreeEditDelegate.h"
#include "MainMenu.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using vellora::app::MainMenu;
using vellora::app::TreeEditDelegate;

// Checks what the Delete key does with and without modifiers while a TreeEditDelegate editor is
// open in a window that also has MainMenu's remove actions. The parameterized test presses the
// same key twice: on the focused tree, where one remove action must trigger, and then in the open
// line edit, where none may and the text must match the parameter. A separate test without a menu
// checks the editor's frame and starting text.
struct DeleteKey
{
    const char* name;
    Qt::KeyboardModifiers modifiers;
    QString textAfter; // the editor's text after the key, the cursor standing after "ab"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DeleteKey; without it a failure would print the parameter as raw bytes.
void PrintTo(const DeleteKey& key, std::ostream* out)
{
    *out << key.name;
}

class TreeEditDelegateTest : public ::testing::TestWithParam<DeleteKey>
{
};

TEST_P(TreeEditDelegateTest, DeleteKeysActInTheOpenEditorAndRunNoRemoveCommand)
{
    QMainWindow window;
    MainMenu menu(&window);
    QStandardItemModel model;
    model.appendRow(new QStandardItem("ab  cd"));
    auto* tree = new QTreeView;
    tree->setModel(&model);
    tree->setItemDelegate(new TreeEditDelegate(tree));
    window.setCentralWidget(tree);
    window.show();
    window.activateWindow();
    // Shortcuts and focusWidget() both depend on the window being active, so nothing below means
    // anything until it is.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QSignalSpy removes[] = {{menu.removeSelected(), &QAction::triggered}, {menu.removeChildren(), &QAction::triggered},
        {menu.removeAll(), &QAction::triggered}};
    // Outside the editor the key is the window's shortcut: the check below must be able to fail.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Delete, GetParam().modifiers);
    // The sum is compared because the modifiers decide which of the three actions fires.
    EXPECT_EQ(removes[0].count() + removes[1].count() + removes[2].count(), 1);
    for (QSignalSpy& spy : removes)
        spy.clear();

    tree->edit(model.index(0, 0));
    // Asking for the focus widget also proves that edit() moved the focus; were it still on the
    // tree, the cast would give null.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Position 2 lies before both spaces of "ab  cd": Del takes one and leaves "ab cd", Ctrl+Del
    // takes both and leaves "abcd", Alt+Del changes nothing.
    editor->setCursorPosition(2);
    QTest::keyClick(editor, Qt::Key_Delete, GetParam().modifiers);
    for (QSignalSpy& spy : removes)
        EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(editor->text(), GetParam().textAfter);
    EXPECT_TRUE(editor->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Keys, TreeEditDelegateTest,
    ::testing::Values(DeleteKey {"Del", Qt::NoModifier, "ab cd"}, DeleteKey {"AltDel", Qt::AltModifier, "ab  cd"},
        DeleteKey {"CtrlDel", Qt::ControlModifier, "abcd"}),
    [](const auto& info) { return info.param.name; });

// Item views draw their editor without a frame under most styles; this one is framed, so that it stands out.
TEST(TreeEditDelegate, TheEditorHasAFrame)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem("Title"));
    QTreeView tree;
    tree.setModel(&model);
    tree.setItemDelegate(new TreeEditDelegate(&tree));
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    tree.edit(model.index(0, 0));
    auto* editor = tree.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->hasFrame());
    EXPECT_EQ(editor->text(), "Title");
}

} // namespace
