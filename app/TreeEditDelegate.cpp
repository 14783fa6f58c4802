#include "TreeEditDelegate.h"

#include <QKeyEvent>

namespace vellora::app {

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
