// SPDX-License-Identifier: GPL-3.0-or-later

#include "TreeEvents.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using vellora::app::TreeEvents;

// Sends synthetic mouse, key and context menu events to a three-row tree and checks both what
// TreeEvents signals and what the tree itself still does. Each test starts with row 0 current and
// selected, acts on the tree or its viewport, then compares the current row, the selected row or
// the spies' counts with that start. The spies are attached before the tree is filled and shown,
// so they count from the beginning.
class TreeEventsTest : public ::testing::Test
{
protected:
    TreeEventsTest()
        : m_events(new TreeEvents(&m_tree))
        , m_released(m_events, &TreeEvents::mouseReleased)
        , m_keyed(m_events, &TreeEvents::contextMenuKeyPressed)
    {
        for (const char* text : {"first", "second", "third"})
            m_model.appendRow(new QStandardItem(text));
        m_tree.setModel(&m_model);
        m_tree.setSelectionMode(QAbstractItemView::SingleSelection);
        m_tree.resize(300, 200);
        m_tree.show();
        // An ASSERT macro returns from its function, which a constructor does not allow, so a
        // failure here is recorded and the set-up goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_tree));
        m_tree.setCurrentIndex(m_model.index(0, 0));
    }

    // The point is in viewport coordinates, so mouse events using it must go to the viewport, not
    // to the tree.
    QPoint on(int row) const { return m_tree.visualRect(m_model.index(row, 0)).center(); }
    int selectedRow() const
    {
        const auto rows = m_tree.selectionModel()->selectedIndexes();
        // No selection and several selected indexes both give -1, so comparing with a row number
        // also checks that it is the only one.
        return rows.size() == 1 ? rows[0].row() : -1;
    }

    QStandardItemModel m_model;
    QTreeView m_tree;
    // Members are built in declaration order: this needs m_tree, and the two spies need this, so
    // the order must be kept.
    TreeEvents* m_events;
    QSignalSpy m_released;
    QSignalSpy m_keyed;
};

TEST_F(TreeEventsTest, RightClickReportsItsReleaseAndMovesNeitherSelectionNorCurrent)
{
    QTest::mouseClick(m_tree.viewport(), Qt::RightButton, Qt::ShiftModifier, on(1));
    QTest::mouseDClick(m_tree.viewport(), Qt::RightButton, {}, on(2));
    // Press on row 1, drag to row 2 and release there: a drag must not move the selection either,
    // and the reported position must be that of the release.
    QTest::mousePress(m_tree.viewport(), Qt::RightButton, {}, on(1));
    QTest::mouseMove(m_tree.viewport(), on(2));
    QTest::mouseRelease(m_tree.viewport(), Qt::RightButton, {}, on(2));
    EXPECT_EQ(m_tree.currentIndex().row(), 0);
    EXPECT_EQ(selectedRow(), 0);

    // Only the first and last reports are examined, the Shift click on row 1 and the end of the
    // drag on row 2; the number in between is left open.
    ASSERT_GE(m_released.count(), 1);
    const QList<QVariant> first = m_released.first();
    EXPECT_EQ(first[0].value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_EQ(first[1].value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
    EXPECT_EQ(first[2].toPoint(), on(1));
    EXPECT_EQ(m_released.last()[2].toPoint(), on(2));
}

TEST_F(TreeEventsTest, LeftClickStillSelectsAndIsReportedToo)
{
    QTest::mouseClick(m_tree.viewport(), Qt::LeftButton, {}, on(2));
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_EQ(m_tree.currentIndex().row(), 2);
    ASSERT_EQ(m_released.count(), 1);
    EXPECT_EQ(m_released.first()[0].value<Qt::MouseButton>(), Qt::LeftButton);
}

TEST_F(TreeEventsTest, MenuKeyAndShiftF10AskForTheContextMenuOtherKeysDoNot)
{
    m_tree.setFocus();
    QTest::keyClick(&m_tree, Qt::Key_Menu);
    EXPECT_EQ(m_keyed.count(), 1);
    QTest::keyClick(&m_tree, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(m_keyed.count(), 2);
    QTest::keyClick(&m_tree, Qt::Key_F10);
    QTest::keyClick(&m_tree, Qt::Key_F10, Qt::ControlModifier);
    // Down takes the current row from 0 to 1, which shows that other keys still reach the tree.
    QTest::keyClick(&m_tree, Qt::Key_Down);
    EXPECT_EQ(m_keyed.count(), 2);
    EXPECT_EQ(m_tree.currentIndex().row(), 1);
}

TEST_F(TreeEventsTest, ATreeContextMenuEventOpensNothingOfItsOwnAndGoesNoFurther)
{
    QWidget parent;
    QSignalSpy requested(&parent, &QWidget::customContextMenuRequested);
    // An ignored context menu event travels up to the parent, which under this policy would emit
    // the signal; a count of 0 therefore means the event stopped at the tree.
    parent.setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree.setParent(&parent);
    parent.show();
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, on(1), m_tree.viewport()->mapToGlobal(on(1)));
    QCoreApplication::sendEvent(m_tree.viewport(), &mouse);
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, on(0), m_tree.mapToGlobal(on(0)));
    QCoreApplication::sendEvent(&m_tree, &keyboard);
    EXPECT_EQ(requested.count(), 0);
    // Even an event with the Keyboard reason adds nothing here, as the signal answers the key
    // press and not the context menu event.
    EXPECT_EQ(m_keyed.count(), 0);
    // The local parent would otherwise delete m_tree, a member of the fixture, when it goes out of
    // scope.
    m_tree.setParent(nullptr);
}

} // namespace
