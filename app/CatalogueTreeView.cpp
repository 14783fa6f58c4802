#include "CatalogueTreeView.h"

#include "CatalogueModel.h"
#include "catalogue/CatalogueNode.h"
#include "catalogue/NodeSearch.h"

#include <QApplication>
#include <QKeyEvent>

namespace vellora::app {

CatalogueTreeView::CatalogueTreeView(QWidget* parent)
    : QTreeView(parent)
{
    connect(this, &QAbstractItemView::doubleClicked, this, &CatalogueTreeView::openRequested);
}

void CatalogueTreeView::keyboardSearch(const QString& search)
{
    const auto* model = qobject_cast<const CatalogueModel*>(this->model());
    if (!model) {
        QTreeView::keyboardSearch(search);
        return;
    }
    const CatalogueNode* first = CatalogueModel::nodeAt(model->index(0, 0));
    if (!first)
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

    const CatalogueNode* start = current ? current : first;
    if (skipCurrent) {
        start = nextShown(*model, start);
        if (!start)
            start = first;
    }
    // Round once. A current node under a collapsed level is not among the shown ones, so the round may never
    // come back to it: a second end stops it too.
    bool wrapped = false;
    for (const CatalogueNode* node = start;;) {
        if (needle.begins(node->text())) {
            setCurrentIndex(model->indexOf(node));
            return;
        }
        node = nextShown(*model, node);
        if (!node) {
            if (wrapped)
                return;
            wrapped = true;
            node = first;
        }
        if (node == start)
            return;
    }
}

void CatalogueTreeView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState
        && currentIndex().isValid()) {
        emit openRequested(currentIndex());
    }
    QTreeView::keyPressEvent(event);
}

const CatalogueNode* CatalogueTreeView::nextShown(const CatalogueModel& model, const CatalogueNode* node) const
{
    if (node->hasChildren() && isExpanded(model.indexOf(node)))
        return node->firstChild();
    for (const CatalogueNode* up = node; up; up = up->parent()) {
        if (const CatalogueNode* sibling = up->nextSibling())
            return sibling;
    }
    return nullptr;
}

} // namespace vellora::app
