// SPDX-License-Identifier: GPL-3.0-or-later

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
//
// What a model can rely on (tests/catalogue holds the sequence of every change):
// - Appends are one row each, and so is a node an undo puts back, at the row it left; removeChildren (and the
//   undo that puts the children back) is one range of all the children; Remove all and its undo are resets; a
//   change that throws has reported nothing. A change that changes nothing (a path moved onto its own node,
//   removing no children) reports nothing.
// - Between aboutToBeReset and resetDone nothing else is reported, whatever changes (a load, clear()).
// - Nodes keep their identity through a layout change: a model keeps its persistent indexes by node and reads
//   the new rows from CatalogueNode::row() in layoutChanged.
// - A book becoming a group in InsertBook is an insert of the copy below it, then pathChanged of the group (now
//   without a path) and of the copy (now with it), then the insert of the new book: no node moves.
// What is still missing:
// - One observer per catalogue (setObserver replaces it): a second listener must be fanned out by the first.
// - No call says that a change broke the order of a sorted level (setText, an append): a view that keeps the
//   tree sorted sorts again itself.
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
