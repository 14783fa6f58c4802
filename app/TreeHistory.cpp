// SPDX-License-Identifier: GPL-3.0-or-later

#include "TreeHistory.h"

#include "CatalogueModel.h"
#include "TreeReveal.h"
#include "catalogue/Catalogue.h"

#include <QTreeView>

namespace vellora::app {

// The view beside one step: the node selected as the step began, and the branches that were open among what the
// step removed.
class TreeHistory::ViewNote : public ChangeNote
{
public:
    const CatalogueNode* selected = nullptr;
    std::vector<const CatalogueNode*> open;
    QString description;
};

TreeHistory::TreeHistory(Catalogue& catalogue, CatalogueModel* model, QTreeView* tree)
    : QObject(tree)
    , m_catalogue(catalogue)
    , m_model(model)
    , m_tree(tree)
    , m_history(catalogue)
{
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TreeHistory::noteOpenBranches);
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &TreeHistory::noteAllOpenBranches);
}

TreeHistory::~TreeHistory() = default;

TreeHistory::Change::Change(TreeHistory& history, QString description)
    : m_history(history)
{
    m_history.beginChange(std::move(description));
}

TreeHistory::Change::~Change()
{
    m_history.endChange();
}

void TreeHistory::beginChange(QString description)
{
    std::unique_ptr<ViewNote> note = noteOfView();
    note->description = std::move(description);
    m_history.beginChange(std::move(note));
}

void TreeHistory::endChange(QString description)
{
    auto* note = dynamic_cast<ViewNote*>(m_history.note());
    if (note && !description.isEmpty())
        note->description = std::move(description);
    // What was open among what a reset removed and is still in the tree opens again.
    show(note, false);
    m_history.endChange();
}

bool TreeHistory::undo()
{
    return apply(&CatalogueHistory::undo);
}

bool TreeHistory::redo()
{
    return apply(&CatalogueHistory::redo);
}

bool TreeHistory::apply(bool (CatalogueHistory::*take)(std::unique_ptr<ChangeNote>))
{
    std::unique_ptr<ViewNote> note = noteOfView();
    // Kept by the step this makes, which outlives this call.
    ViewNote* next = note.get();
    if (!(m_history.*take)(std::move(note)))
        return false;
    const std::unique_ptr<ChangeNote> applied = m_history.takeAppliedNote();
    const auto* view = dynamic_cast<const ViewNote*>(applied.get());
    m_applied = view ? view->description : QString();
    next->description = m_applied;
    show(next, false);
    show(applied.get(), true);
    return true;
}

std::unique_ptr<TreeHistory::ViewNote> TreeHistory::noteOfView() const
{
    auto note = std::make_unique<ViewNote>();
    const QModelIndexList selected = m_tree->selectionModel()->selectedIndexes();
    if (!selected.isEmpty())
        note->selected = CatalogueModel::nodeAt(selected.front());
    return note;
}

void TreeHistory::noteOpenBranches(const QModelIndex& parent, int first, int last)
{
    auto* note = dynamic_cast<ViewNote*>(m_history.note());
    if (!note)
        return;
    // A node whose children all go may be shown closed once they come back.
    if (parent.isValid() && m_tree->isExpanded(parent))
        note->open.push_back(CatalogueModel::nodeAt(parent));
    for (int row = first; row <= last; ++row)
        collectOpen(m_model->index(row, 0, parent), note->open);
}

void TreeHistory::noteAllOpenBranches()
{
    auto* note = dynamic_cast<ViewNote*>(m_history.note());
    if (!note)
        return;
    const int rows = m_model->rowCount();
    for (int row = 0; row < rows; ++row)
        collectOpen(m_model->index(row, 0), note->open);
}

void TreeHistory::collectOpen(const QModelIndex& index, std::vector<const CatalogueNode*>& open) const
{
    // Only open branches are gone into, so this costs what the view shows, not what the subtree holds. A loaded
    // catalogue may nest to any depth: a work list, not recursion.
    std::vector<QModelIndex> pending {index};
    while (!pending.empty()) {
        const QModelIndex at = pending.back();
        pending.pop_back();
        const CatalogueNode* node = CatalogueModel::nodeAt(at);
        if (!node || !node->hasChildren() || !m_tree->isExpanded(at))
            continue;
        open.push_back(node);
        for (int row = static_cast<int>(node->childCount()); row-- > 0;)
            pending.push_back(m_model->index(row, 0, at));
    }
}

void TreeHistory::show(const ChangeNote* note, bool select)
{
    const auto* view = dynamic_cast<const ViewNote*>(note);
    if (!view)
        return;
    // A node the step kept but did not put back (what its undo removed again) is not the view's to open.
    for (const CatalogueNode* node : view->open)
        if (m_catalogue.contains(node))
            m_tree->expand(m_model->indexOf(node));
    if (select && view->selected && m_catalogue.contains(view->selected))
        revealInTree(m_tree, m_model->indexOf(view->selected));
}

} // namespace vellora::app
