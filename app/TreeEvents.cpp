// SPDX-License-Identifier: GPL-3.0-or-later

#include "TreeEvents.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeView>

namespace vellora::app {

TreeEvents::TreeEvents(QTreeView* tree)
    : QObject(tree)
    , m_tree(tree)
    , m_viewport(tree->viewport())
{
    // The xcb platform also turns the Menu key into a context-menu event; the key press below already served it.
    m_tree->setContextMenuPolicy(Qt::PreventContextMenu);
    m_viewport->setContextMenuPolicy(Qt::PreventContextMenu);
    m_tree->installEventFilter(this);
    m_viewport->installEventFilter(this);
}

bool TreeEvents::eventFilter(QObject* watched, QEvent* event)
{
    // Only pointers are compared: events still arrive while the tree is half destroyed.
    if (watched == m_viewport) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
        case QEvent::MouseMove:
            // A drag with the right button held would otherwise extend or move the selection.
            return static_cast<QMouseEvent*>(event)->buttons() & Qt::RightButton;
        case QEvent::MouseButtonRelease: {
            const auto* release = static_cast<QMouseEvent*>(event);
            emit mouseReleased(release->button(), release->modifiers(), release->position().toPoint());
            return release->button() == Qt::RightButton;
        }
        default:
            return false;
        }
    }
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool menuKey = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
        const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
        if (menuKey || shiftF10) {
            emit contextMenuKeyPressed();
            return true;
        }
    }
    return false;
}

} // namespace vellora::app
