// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

class QAction;
class QMenu;
class QWidget;

namespace vellora::app {

// The tree's two context menus: PopupMenu1 over a node, PopupMenu2 over the empty part of the tree. Their
// commands are the window's handlers; this only builds the items.
class PopupMenus : public QObject
{
    Q_OBJECT

public:
    explicit PopupMenus(QWidget* window);

    QMenu* overNode() const { return m_overNode; }
    QMenu* overEmpty() const { return m_overEmpty; }

    // The captions that name what the node is: an author's name, or the title of a group or a book.
    void captionFor(bool author);

    QAction* editName() const { return m_editName; }
    QAction* copyName() const { return m_copyName; }
    QAction* copyFileName() const { return m_copyFileName; }
    QAction* sortChildren() const { return m_sortChildren; }
    QAction* remove() const { return m_remove; }
    QAction* removeChildren() const { return m_removeChildren; }
    // The items that run the same handlers as the main menu's Remove all, Sort by name, Add file(s), Add dir.
    QAction* removeAllOverNode() const { return m_removeAllOverNode; }
    QAction* sortAllOverNode() const { return m_sortAllOverNode; }
    QAction* addFilesOverNode() const { return m_addFilesOverNode; }
    QAction* addDirOverNode() const { return m_addDirOverNode; }
    QAction* sortAllOverEmpty() const { return m_sortAllOverEmpty; }
    QAction* addFilesOverEmpty() const { return m_addFilesOverEmpty; }
    QAction* addDirOverEmpty() const { return m_addDirOverEmpty; }
    QAction* removeAllOverEmpty() const { return m_removeAllOverEmpty; }

private:
    QMenu* m_overNode = nullptr;
    QMenu* m_overEmpty = nullptr;
    QAction* m_editName = nullptr;
    QAction* m_copyName = nullptr;
    QAction* m_copyFileName = nullptr;
    QAction* m_sortChildren = nullptr;
    QAction* m_remove = nullptr;
    QAction* m_removeChildren = nullptr;
    QAction* m_removeAllOverNode = nullptr;
    QAction* m_sortAllOverNode = nullptr;
    QAction* m_addFilesOverNode = nullptr;
    QAction* m_addDirOverNode = nullptr;
    QAction* m_sortAllOverEmpty = nullptr;
    QAction* m_addFilesOverEmpty = nullptr;
    QAction* m_addDirOverEmpty = nullptr;
    QAction* m_removeAllOverEmpty = nullptr;
};

} // namespace vellora::app
