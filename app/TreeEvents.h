// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPoint>

class QTreeView;
class QWidget;

namespace vellora::app {

// The tree's mouse releases and context-menu requests as the window's handlers want them. The right button
// belongs to the context menus alone: its press, move and double click never reach the view, so a right click
// moves neither the selection nor the current item. The tree opens no context menu of its own.
class TreeEvents : public QObject
{
    Q_OBJECT

public:
    explicit TreeEvents(QTreeView* tree);

signals:
    // A button was released over the tree; point in the coordinates of the tree's viewport.
    void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint point);
    // The keyboard asked for a context menu: the Menu key or Shift+F10.
    void contextMenuKeyPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeView* m_tree;
    QWidget* m_viewport;
};

} // namespace vellora::app
