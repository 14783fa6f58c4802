// SPDX-License-Identifier: GPL-3.0-or-later

#include "PopupMenus.h"

#include <QMenu>

namespace vellora::app {

namespace {

// The object name is kept apart from the caption, so an item can be looked up by it in any
// language. The menu owns the action.
QAction* addItem(QMenu* menu, const char* name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

void addSeparator(QMenu* menu, const char* name)
{
    menu->addSeparator()->setObjectName(name);
}

} // namespace

// Items appear in the order they are added. Commands found in both menus get an action for each,
// with its own object name: "Sort all" is Sortall1 over a node and Sortall2 over empty space, so a
// connection or enabled state set on one does not reach the other.
PopupMenus::PopupMenus(QWidget* window)
    : QObject(window)
    , m_overNode(new QMenu(window))
    , m_overEmpty(new QMenu(window))
{
    m_overNode->setObjectName("PopupMenu1");
    m_editName = addItem(m_overNode, "Editname1", tr("Edit name"));
    // Created without a caption, as captionFor() supplies it; the item must exist before that
    // call, which uses m_copyName.
    m_copyName = addItem(m_overNode, "Copyname1", QString());
    captionFor(false);
    m_copyFileName = addItem(m_overNode, "CopyFileName1", tr("Copy FileName"));
    m_sortChildren = addItem(m_overNode, "Sortchildren1", tr("Sort children"));
    addSeparator(m_overNode, "N2");
    m_remove = addItem(m_overNode, "Remove2", tr("Remove"));
    m_removeChildren = addItem(m_overNode, "Removechildren2", tr("Remove children"));
    m_removeAllOverNode = addItem(m_overNode, "Removeall2", tr("Remove all"));
    addSeparator(m_overNode, "N1");
    m_sortAllOverNode = addItem(m_overNode, "Sortall1", tr("Sort all"));
    m_addFilesOverNode = addItem(m_overNode, "Addfile1", tr("Add file(s)"));
    m_addDirOverNode = addItem(m_overNode, "Adddir2", tr("Add dir"));

    m_overEmpty->setObjectName("PopupMenu2");
    m_sortAllOverEmpty = addItem(m_overEmpty, "Sortall2", tr("Sort all"));
    m_addFilesOverEmpty = addItem(m_overEmpty, "Addfiles2", tr("Add file(s)"));
    m_addDirOverEmpty = addItem(m_overEmpty, "Adddir3", tr("Add dir"));
    addSeparator(m_overEmpty, "N5");
    m_removeAllOverEmpty = addItem(m_overEmpty, "RemoveAll3", tr("Remove All"));
}

// Both texts are "Copy name" in the source; the "author" context makes them separate entries for
// translators, so they differ only where a translation does. The choice stays until the next call.
void PopupMenus::captionFor(bool author)
{
    //: Of an author: the author's name.
    m_copyName->setText(author ? tr("Copy name", "author") : tr("Copy name"));
}

} // namespace vellora::app
