// SPDX-License-Identifier: GPL-3.0-or-later

#include "CatalogueTreeView.h"

#include "CatalogueModel.h"
#include "TreeLinesStyle.h"
#include "catalogue/CatalogueNode.h"
#include "catalogue/NodeSearch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace vellora::app {

CatalogueTreeView::CatalogueTreeView(QWidget* parent)
    : QTreeView(parent)
{
    // A widget does not own its style; this one goes with the view.
    setStyle(new TreeLinesStyle(this));
    m_focusedPalette = palette();
    setSelectionShownWithoutFocus(false);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_doubleClickButton == Qt::LeftButton)
            emit openRequested(index);
    });
}

CatalogueTreeView::~CatalogueTreeView()
{
    // The style is a child of the view and goes after the view's own destructor, which must not paint with it.
    setStyle(nullptr);
}

void CatalogueTreeView::setSelectionShownWithoutFocus(bool shown)
{
    // Without the focus an item view draws with the palette's inactive colours; made those of the background,
    // the selection disappears until the focus comes back.
    QPalette drawn = m_focusedPalette;
    if (!shown) {
        drawn.setColor(QPalette::Inactive, QPalette::Highlight, drawn.color(QPalette::Inactive, QPalette::Base));
        drawn.setColor(QPalette::Inactive, QPalette::HighlightedText, drawn.color(QPalette::Inactive, QPalette::Text));
    } else {
        drawn.setColor(QPalette::Inactive, QPalette::Highlight, drawn.color(QPalette::Active, QPalette::Highlight));
        drawn.setColor(
            QPalette::Inactive, QPalette::HighlightedText, drawn.color(QPalette::Active, QPalette::HighlightedText));
    }
    setPalette(drawn);
}

void CatalogueTreeView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    if (parent.isValid() && (isExpanded(parent) || model()->rowCount(parent) == end - start + 1))
        scheduleDelayedItemsLayout();
    QTreeView::rowsInserted(parent, start, end);
}

bool CatalogueTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (m_editAllowed && !m_editAllowed())
        return false;
    return QTreeView::edit(index, trigger, event);
}

void CatalogueTreeView::commitOpenEdit()
{
    if (state() != EditingState)
        return;
    for (QLineEdit* editor : viewport()->findChildren<QLineEdit*>()) {
        if (!editor->isVisible())
            continue;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void CatalogueTreeView::keyboardSearch(const QString& search)
{
    const auto* model = qobject_cast<const CatalogueModel*>(this->model());
    if (!model) {
        QTreeView::keyboardSearch(search);
        return;
    }
    if (model->rowCount() == 0)
        return;

    // Keys typed within the input interval make one text; after a pause, the text starts again, from the node
    // after the current one.
    const bool goingOn = m_typedAt.isValid() && m_typedAt.elapsed() <= QApplication::keyboardInputInterval();
    m_typedAt.start();
    const CatalogueNode* current = CatalogueModel::nodeAt(currentIndex());
    bool skipCurrent = false;
    if (search.isEmpty() || !goingOn) {
        m_typed = search;
        skipCurrent = current != nullptr;
    } else {
        m_typed += search;
    }
    // The same key again and again steps through the nodes that begin with it.
    QString looked = m_typed;
    if (m_typed.size() > 1 && m_typed.count(m_typed.back()) == m_typed.size()) {
        looked = m_typed.left(1);
        skipCurrent = true;
    }
    const NodeNeedle needle = NodeNeedle::fromUtf8(looked.toStdString());
    if (!needle.canMatch())
        return;

    // The view's own list of shown rows gives the next one in constant time (indexBelow looks near the row it
    // found last); looking each node's expansion up instead costs two hash lookups per node with children.
    const QModelIndex firstIndex = model->index(0, 0);
    const auto below = [&](const QModelIndex& index) {
        const QModelIndex next = indexBelow(index);
        return next.isValid() ? next : firstIndex;
    };
    QModelIndex start = current ? currentIndex().siblingAtColumn(0) : firstIndex;
    // A current node under a collapsed level is not among the shown rows, and a round from it would never come
    // back to it: the search then starts at the top.
    for (QModelIndex above = start.parent(); above.isValid(); above = above.parent()) {
        if (!isExpanded(above)) {
            start = firstIndex;
            skipCurrent = false;
            break;
        }
    }
    if (skipCurrent)
        start = below(start);
    QModelIndex index = start;
    do {
        if (needle.begins(CatalogueModel::nodeAt(index)->text())) {
            setCurrentIndex(index);
            return;
        }
        index = below(index);
    } while (index != start);
}

void CatalogueTreeView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState
        && currentIndex().isValid()) {
        emit openRequested(currentIndex());
    }
    QTreeView::keyPressEvent(event);
}

void CatalogueTreeView::focusInEvent(QFocusEvent* event)
{
    const bool hadCurrent = currentIndex().isValid();
    QTreeView::focusInEvent(event);
    // Taking the focus with no current row, Qt makes the first one current without selecting it, and the first Down
    // then goes on to the second row. Left without a current row, the first key that moves (Down, Home, ...) goes
    // to the first row and selects it.
    if (!hadCurrent && !selectionModel()->hasSelection())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void CatalogueTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_doubleClickButton = event->button();
    QTreeView::mouseDoubleClickEvent(event);
    m_doubleClickButton = Qt::NoButton;
}

} // namespace vellora::app
