#pragma once

namespace vellora {

class CatalogueNode;

// Told of every change to a catalogue, so that a view can follow it without rebuilding.
// A null parent stands for the top level. Rows are positions among the parent's children.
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
    // Siblings were reordered somewhere; every node keeps its parent.
    virtual void layoutAboutToBeChanged() { }
    virtual void layoutChanged() { }
    // The whole tree was replaced.
    virtual void aboutToBeReset() { }
    virtual void resetDone() { }
};

} // namespace vellora
