// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/CatalogueObserver.h"

#include <QAbstractItemModel>
#include <QModelIndexList>

#include <functional>
#include <string>
#include <vector>

namespace vellora {
class Catalogue;
class CatalogueNode;
}

namespace vellora::app {

// The catalogue as Qt's views see it, read straight from the tree: an index's internal pointer is its node, and
// rows and parents come from the nodes' own links, so a million nodes cost no objects of the model's own.
// Texts are code page 1251 bytes, decoded for display only; an edit is stored back as 1251.
class CatalogueModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit CatalogueModel(Catalogue& catalogue, QObject* parent = nullptr);
    ~CatalogueModel() override;

    // The node an index stands for; none for the invalid index (the top level).
    static CatalogueNode* nodeAt(const QModelIndex& index);
    QModelIndex indexOf(const CatalogueNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // An accepted in-place edit: the text, encoded to 1251, goes through the edit command unless it is the text
    // the node has already.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // How an edit reaches the catalogue: by default it sets the text; the window makes it a change of its history,
    // or refuses it (false) while the tree is not the person's to change.
    using EditCommand = std::function<bool(CatalogueNode* node, const std::string& text)>;
    void setEditCommand(EditCommand command) { m_editCommand = std::move(command); }

signals:
    // An edit was stored with "?" for characters that code page 1251 lacks.
    void charactersReplaced();

private:
    // The catalogue's calls, kept apart from the model's own signals of the same names.
    class Follower : public CatalogueObserver
    {
    public:
        explicit Follower(CatalogueModel& model)
            : m_model(model)
        {
        }
        void nodesAboutToBeInserted(const CatalogueNode* parent, int first, int last) override;
        void nodesInserted(const CatalogueNode* parent, int first, int last) override;
        void nodesAboutToBeRemoved(const CatalogueNode* parent, int first, int last) override;
        void nodesRemoved(const CatalogueNode* parent, int first, int last) override;
        void textChanged(const CatalogueNode* node) override;
        void layoutAboutToBeChanged(const LayoutChange& change) override;
        void layoutChanged(const LayoutChange& change) override;
        void aboutToBeReset() override;
        void resetDone() override;

    private:
        CatalogueModel& m_model;
    };

    void startLayoutChange(const LayoutChange& change);
    void finishLayoutChange(const LayoutChange& change);
    QList<QPersistentModelIndex> changedParents(const LayoutChange& change) const;

    Catalogue& m_catalogue;
    EditCommand m_editCommand;
    Follower m_follower {*this};
    // The persistent indexes of a layout change under way, and the nodes they stood for.
    QModelIndexList m_movedIndexes;
    std::vector<const CatalogueNode*> m_movedNodes;
};

} // namespace vellora::app
