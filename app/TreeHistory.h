// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/CatalogueHistory.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QModelIndex;
class QTreeView;

namespace vellora {
class Catalogue;
class CatalogueNode;
}

namespace vellora::app {

class CatalogueModel;

// The catalogue's undo history as the window uses it: each command one change, opened and closed here, and what
// the tree view showed kept beside it, so that an undo or a redo shows the tree as near as it can to the way it
// was: the node that was selected selected again, the branches that were open open again.
//
// The view loses the branches that were open in what a change removes (and all of them at a reset, as Remove all
// is), since to it those are rows gone; they are written down in the step as they go, and opened again when the
// step is taken back. Nodes keep their identity through the history, so nothing else needs remembering.
//
// GUI thread only, as the catalogue is.
class TreeHistory : public QObject
{
    Q_OBJECT

public:
    TreeHistory(Catalogue& catalogue, CatalogueModel* model, QTreeView* tree);
    ~TreeHistory() override;

    // A command's change from here to the end of the scope. The selection now is what an undo selects again;
    // description is what an undo or a redo of it tells it was (StatusMessages' words).
    class Change
    {
    public:
        Change(TreeHistory& history, QString description);
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        TreeHistory& m_history;
    };
    // The same for a change that spans several turns of the event loop (an import), described as it ends.
    void beginChange(QString description = {});
    void endChange(QString description = {});

    // Take back the last change, or make the last one taken back again; false when there is none.
    bool undo();
    bool redo();
    // The description of the change the last undo or redo took back or made again.
    const QString& applied() const { return m_applied; }

    const CatalogueHistory& history() const { return m_history; }

private:
    class ViewNote;
    std::unique_ptr<ViewNote> noteOfView() const;
    // Takes back (undo) or makes again a step; the step it makes in turn keeps the same description.
    bool apply(bool (CatalogueHistory::*take)(std::unique_ptr<ChangeNote>));
    // Writes the open branches among what is about to go into the note of the step under way.
    void noteOpenBranches(const QModelIndex& parent, int first, int last);
    void noteAllOpenBranches();
    void collectOpen(const QModelIndex& index, std::vector<const CatalogueNode*>& open) const;
    // Opens again the branches a note holds that are in the tree now, and selects its node.
    void show(const ChangeNote* note, bool select);

    Catalogue& m_catalogue;
    CatalogueModel* m_model;
    QTreeView* m_tree;
    CatalogueHistory m_history;
    QString m_applied;
};

} // namespace vellora::app
