#pragma once

namespace vellora {

class CatalogueNode;

// Which children a layout change reorders: those of one parent (nullptr: the top level), or, when wholeTree is
// set, those of any parent in the tree.
struct LayoutChange
{
    bool wholeTree = true;
    const CatalogueNode* parent = nullptr;
};

// Told of every change to a catalogue, so that a view can follow it without rebuilding. The calls come in the
// order a QAbstractItemModel expects: every "about to" call before the tree changes, its partner after.
// A null parent stands for the top level. Rows are positions among the parent's children.
// An observer must not throw: the tree is half-way through a change when it is called.
class CatalogueObserver
{
public:
    virtual ~CatalogueObserver() = default;

    virtual void nodesAboutToBeInserted(const CatalogueNode* /*parent*/, int /*first*/, int /*last*/) { }
    virtual void nodesInserted(const CatalogueNode* /*parent*/, int /*first*/, int /*last*/) { }
    virtual void nodesAboutToBeRemoved(const CatalogueNode* /*parent*/, int /*first*/, int /*last*/) { }
    virtual void nodesRemoved(const CatalogueNode* /*parent*/, int /*first*/, int /*last*/) { }
    virtual void textChanged(const CatalogueNode* /*node*/) { }
    virtual void pathChanged(const CatalogueNode* /*node*/) { }
    // Siblings are reordered as change says; every node keeps its parent, text and subtree.
    virtual void layoutAboutToBeChanged(const LayoutChange& /*change*/) { }
    virtual void layoutChanged(const LayoutChange& /*change*/) { }
    // The whole tree was replaced.
    virtual void aboutToBeReset() { }
    virtual void resetDone() { }
};

} // namespace vellora
