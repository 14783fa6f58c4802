// SPDX-License-Identifier: GPL-3.0-or-later

#include "EmptyTreeHint.h"

#include <QAbstractItemView>
#include <QEvent>

namespace vellora::app {

EmptyTreeHint::EmptyTreeHint(QAbstractItemView* view, const QString& addFiles, const QString& addDir)
    : QLabel(view->viewport())
    , m_view(view)
{
    setObjectName(QStringLiteral("EmptyTreeHint"));
    setText(tr("The catalogue is empty.\n\nAdd books with %1 or %2, or drop files and folders here.")
                .arg(addFiles, addDir));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setForegroundRole(QPalette::PlaceholderText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    view->viewport()->installEventFilter(this);
    QAbstractItemModel* model = view->model();
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &EmptyTreeHint::follow);
    connect(model, &QAbstractItemModel::modelReset, this, &EmptyTreeHint::follow);
    connect(model, &QAbstractItemModel::layoutChanged, this, &EmptyTreeHint::follow);
    follow();
}

bool EmptyTreeHint::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport is this label's parent; m_view is not asked, since its events still come while the view is
    // being destroyed, when it is a view no more.
    if (event->type() == QEvent::Resize && watched == parentWidget())
        follow();
    return QLabel::eventFilter(watched, event);
}

void EmptyTreeHint::follow()
{
    const bool empty = m_view->model()->rowCount() == 0;
    // An import calls this at every node it inserts, once the hint is gone: nothing to place then.
    if (!empty && !m_shown)
        return;
    // A margin each side, so that a narrow window still shows it whole, wrapped.
    const QRect area = m_view->viewport()->rect();
    const int margin = fontMetrics().averageCharWidth() * 2;
    setGeometry(area.adjusted(margin, margin, -margin, -margin));
    setVisible(empty);
    m_shown = empty;
}

} // namespace vellora::app
