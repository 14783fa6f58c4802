// SPDX-License-Identifier: GPL-3.0-or-later

#include "TreeEditDelegate.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace vellora::app {

QWidget* TreeEditDelegate::createEditor(
    QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setFrame(true);
    return editor;
}

bool TreeEditDelegate::eventFilter(QObject* editor, QEvent* event)
{
    // An accepted ShortcutOverride sends the key to the editor as a key press instead of to a shortcut.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        event->accept();
        return true;
    }
    return QStyledItemDelegate::eventFilter(editor, event);
}

} // namespace vellora::app
