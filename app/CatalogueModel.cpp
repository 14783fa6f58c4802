// SPDX-License-Identifier: GPL-3.0-or-later

#include "CatalogueModel.h"

#include "catalogue/Catalogue.h"
#include "text/Cp1251.h"

#include <optional>
#include <utility>

namespace vellora::app {

namespace {

// Turns calls about the catalogue's tree into what Qt's views ask of a model, and text between
// 1251 and Unicode. A view's read goes from an index to its node through the internal pointer.
// Structural changes come the other way: the catalogue calls Follower before and after each one,
// and the pair becomes the model's begin and end calls or layout signals. During a layout change
// the persistent indexes are held with their nodes, then renumbered from the nodes' new rows.
QString decoded(std::string_view cp1251)
{
    // One byte makes one QChar, so the length is known beforehand and the loop overwrites every
    // uninitialized place.
    QString text(static_cast<qsizetype>(cp1251.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : cp1251)
        *out++ = QChar(cp1251ToUnicode(static_cast<unsigned char>(byte)));
    return text;
}

// The text in 1251, and whether a character of it had to become "?".
std::pair<std::string, bool> encoded(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string_view bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (std::optional<std::string> exact = utf8ToCp1251Exactly(bytes))
        return {std::move(*exact), false};
    return {utf8ToCp1251(bytes), true};
}

} // namespace

CatalogueModel::CatalogueModel(Catalogue& catalogue, QObject* parent)
    : QAbstractItemModel(parent)
    , m_catalogue(catalogue)
{
    // The catalogue must outlive the model, whose destructor calls it once more.
    m_catalogue.setObserver(&m_follower);
}

CatalogueModel::~CatalogueModel()
{
    m_catalogue.setObserver(nullptr);
}

CatalogueNode* CatalogueModel::nodeAt(const QModelIndex& index)
{
    return index.isValid() ? static_cast<CatalogueNode*>(index.internalPointer()) : nullptr;
}

QModelIndex CatalogueModel::indexOf(const CatalogueNode* node) const
{
    return node ? createIndex(node->row(), 0, const_cast<CatalogueNode*>(node)) : QModelIndex();
}

QModelIndex CatalogueModel::index(int row, int column, const QModelIndex& parent) const
{
    // An invalid parent has column -1, so the top level passes this check.
    if (column != 0 || row < 0 || parent.column() > 0)
        return {};
    const CatalogueNode* owner = nodeAt(parent);
    if (static_cast<std::size_t>(row) >= m_catalogue.childCount(owner))
        return {};
    return createIndex(row, 0, m_catalogue.child(owner, static_cast<std::size_t>(row)));
}

QModelIndex CatalogueModel::parent(const QModelIndex& child) const
{
    const CatalogueNode* node = nodeAt(child);
    return node ? indexOf(node->parent()) : QModelIndex();
}

int CatalogueModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(m_catalogue.childCount(nodeAt(parent)));
}

int CatalogueModel::columnCount(const QModelIndex& parent) const
{
    return parent.column() > 0 ? 0 : 1;
}

bool CatalogueModel::hasChildren(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return false;
    const CatalogueNode* node = nodeAt(parent);
    return node ? node->hasChildren() : !m_catalogue.isEmpty();
}

QVariant CatalogueModel::data(const QModelIndex& index, int role) const
{
    const CatalogueNode* node = nodeAt(index);
    if (!node || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return decoded(node->text());
}

bool CatalogueModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    CatalogueNode* node = nodeAt(index);
    if (!node || role != Qt::EditRole)
        return false;
    // The comparison below is of encoded bytes: "中" typed over a node whose text is "?" also
    // becomes "?", so nothing is stored and no replacement is reported.
    auto [text, replaced] = encoded(value.toString());
    // An edit accepted as it was is no change: nothing to store, nothing to undo.
    if (text == node->text())
        return true;
    if (m_editCommand) {
        if (!m_editCommand(node, text))
            return false;
    } else {
        m_catalogue.setText(node, text);
    }
    // Reported only once the text is stored, so a refused edit says nothing. The views'
    // dataChanged comes from Follower::textChanged instead.
    if (replaced)
        emit charactersReplaced();
    return true;
}

Qt::ItemFlags CatalogueModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

void CatalogueModel::Follower::nodesAboutToBeInserted(const CatalogueNode* parent, int first, int last)
{
    // Must run before the tree changes. Both ends are inclusive, so 3 and 3 announce one new row;
    // a null parent gives the invalid index, the top level.
    m_model.beginInsertRows(m_model.indexOf(parent), first, last);
}

void CatalogueModel::Follower::nodesInserted(const CatalogueNode*, int, int)
{
    m_model.endInsertRows();
}

void CatalogueModel::Follower::nodesAboutToBeRemoved(const CatalogueNode* parent, int first, int last)
{
    // The nodes must still be linked here, since Qt walks up the parents of persistent indexes to
    // find those being removed.
    m_model.beginRemoveRows(m_model.indexOf(parent), first, last);
}

void CatalogueModel::Follower::nodesRemoved(const CatalogueNode*, int, int)
{
    m_model.endRemoveRows();
}

void CatalogueModel::Follower::textChanged(const CatalogueNode* node)
{
    const QModelIndex changed = m_model.indexOf(node);
    emit m_model.dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
}

void CatalogueModel::Follower::layoutAboutToBeChanged(const LayoutChange& change)
{
    m_model.startLayoutChange(change);
}

void CatalogueModel::Follower::layoutChanged(const LayoutChange& change)
{
    m_model.finishLayoutChange(change);
}

void CatalogueModel::Follower::aboutToBeReset()
{
    m_model.beginResetModel();
}

void CatalogueModel::Follower::resetDone()
{
    m_model.endResetModel();
}

QList<QPersistentModelIndex> CatalogueModel::changedParents(const LayoutChange& change) const
{
    // An empty list tells the views that any part of the model may move.
    if (change.wholeTree)
        return {};
    return {QPersistentModelIndex(indexOf(change.parent))};
}

void CatalogueModel::startLayoutChange(const LayoutChange& change)
{
    // Emitted before the list is taken, because a listener may create persistent indexes in answer
    // to it.
    emit layoutAboutToBeChanged(changedParents(change), VerticalSortHint);
    // Only the indexes a view holds on to (expanded, selected, current) are persistent, so this stays small
    // even when a whole tree of a million nodes is sorted.
    m_movedIndexes = persistentIndexList();
    m_movedNodes.clear();
    m_movedNodes.reserve(static_cast<std::size_t>(m_movedIndexes.size()));
    // The nodes must stay alive at the same addresses until finishLayoutChange: they alone tell
    // where each index went.
    for (const QModelIndex& moved : m_movedIndexes)
        m_movedNodes.push_back(nodeAt(moved));
}

void CatalogueModel::finishLayoutChange(const LayoutChange& change)
{
    QModelIndexList now;
    now.reserve(m_movedIndexes.size());
    // A node sorted from row 5 to row 2 gets an index with the same pointer and row 2.
    for (const CatalogueNode* node : m_movedNodes)
        now.push_back(indexOf(node));
    // The two lists pair up by position, and the update must precede layoutChanged, on which views
    // read their persistent indexes again.
    changePersistentIndexList(m_movedIndexes, now);
    m_movedIndexes.clear();
    m_movedNodes.clear();
    emit layoutChanged(changedParents(change), VerticalSortHint);
}

} // namespace vellora::app
