// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/CatalogueNode.h"
#include "catalogue/CatalogueObserver.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

class CatalogueHistory;

// The tree of books: an ordered forest of CatalogueNodes. A null parent stands for the top level
// throughout. Every change goes through here and is reported to the observer.
//
// One thread at a time: a catalogue, its nodes and their pool belong to one thread, which alone changes them
// (InsertBook, the sorts, removals, loads and edits) and reads them while they may change; the observer is told
// on that thread. In the window that is the GUI thread: an import reads and recognises on threads of its own
// and hands the books over to be filed there (BackgroundImport). Only the const reads may run on several
// threads at once, and only while no thread changes the tree.
//
// A tree may have a history (CatalogueHistory), which records each change with what undoes it: a node removed
// then goes to the history, whole, instead of being destroyed.
class Catalogue
{
public:
    Catalogue();
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    void setObserver(CatalogueObserver* observer) { m_observer = observer; }

    bool isEmpty() const { return !m_root->hasChildren(); }
    std::size_t topLevelCount() const { return m_root->childCount(); }
    CatalogueNode* topLevel(std::size_t row) const { return m_root->child(row); }
    CatalogueNode* firstTopLevel() const { return m_root->firstChild(); }
    std::size_t childCount(const CatalogueNode* parent) const { return rootFor(parent)->childCount(); }
    CatalogueNode* child(const CatalogueNode* parent, std::size_t row) const { return rootFor(parent)->child(row); }
    std::size_t nodeCount() const { return m_nodeCount; }
    // False while no node of this tree has ever been given a path (made with one, or given one later): then none
    // has one now. Once true it stays, whatever paths go again, so that nothing that puts back a path (an undo)
    // need tell it.
    bool mayHavePaths() const { return m_mayHavePaths; }
    // Whether node is in this tree now, and not only kept by its history. node must be alive: in the tree, or
    // kept by the history.
    bool contains(const CatalogueNode* node) const;

    // Appends a node without path and children as the last child of parent (or of the top level).
    // Throws CatalogueError "Unable to insert an item" when the node cannot be created.
    CatalogueNode* appendNode(CatalogueNode* parent, std::string_view text);
    // The same for a book: the node is made together with its own copy of path, or not at all.
    CatalogueNode* appendBook(CatalogueNode* parent, std::string_view text, std::string_view path);

    // The first child of parent whose text matches text with letter case ignored (see CaseFold.h).
    // This one builds parent's lookup index when it has none and enough children: the index is part of the
    // tree, so the call changes the tree as any other non-const call does.
    CatalogueNode* findChild(CatalogueNode* parent, std::string_view text);
    // The same child, and nothing changes: an index built before is used, otherwise the children are scanned.
    // Any number of readers may call it at once while nothing changes the tree.
    CatalogueNode* findChild(const CatalogueNode* parent, std::string_view text) const;

    void setText(CatalogueNode* node, std::string_view text);
    void setPath(CatalogueNode* node, std::string_view path);
    // Moves from's path, or its lack of one, to to; from is left without a path. Throws CatalogueError "Unable to
    // insert an item", with nothing changed, when there is no room for the path beside to's text.
    void movePath(CatalogueNode* from, CatalogueNode* to);

    // Reorders the children of parent: order must hold exactly those children, each once.
    void reorderChildren(CatalogueNode* parent, std::vector<CatalogueNode*> order);
    // Brackets a run of reorderChildren calls so that observers hear of one layout change: of parent's children
    // alone, or of the whole tree when parent is not given. The outermost bracket decides what is reported.
    void beginLayoutChange(const LayoutChange& change = {});
    void endLayoutChange();

    void removeNode(CatalogueNode* node);
    void removeChildren(CatalogueNode* node);
    void clear();
    // Brackets a wholesale rebuild (a load): observers hear of one reset, not of every node.
    void beginReset();
    void endReset();

    // The two brackets above as scopes, closed on every way out, exceptions included.
    class LayoutScope
    {
    public:
        explicit LayoutScope(Catalogue& tree, const LayoutChange& change = {})
            : m_tree(tree)
        {
            m_tree.beginLayoutChange(change);
        }
        ~LayoutScope() { m_tree.endLayoutChange(); }
        LayoutScope(const LayoutScope&) = delete;
        LayoutScope& operator=(const LayoutScope&) = delete;

    private:
        Catalogue& m_tree;
    };
    class ResetScope
    {
    public:
        explicit ResetScope(Catalogue& tree)
            : m_tree(tree)
        {
            m_tree.beginReset();
        }
        ~ResetScope() { m_tree.endReset(); }
        ResetScope(const ResetScope&) = delete;
        ResetScope& operator=(const ResetScope&) = delete;

    private:
        Catalogue& m_tree;
    };

    // Every node, depth first: a node, then its children's subtrees in order. Iterative, so any depth works.
    void forEachDepthFirst(const std::function<void(const CatalogueNode&, int level)>& visit) const;
    // Every node that has children, the hidden root (as nullptr) first.
    void forEachParent(const std::function<void(CatalogueNode* parent)>& visit);

    // Test seam: when set, node creation asks it first and fails as an exhausted allocator would.
    static void setAllocationFailureForTesting(std::function<bool()> shouldFail);

private:
    friend class CatalogueHistory;
    friend struct CatalogueMemory measureMemory(const Catalogue& tree);
    friend class CatalogueBuilder;
    // The test seam's answer for the next node.
    static bool nodeCreationFails() { return s_failureSeamSet && askFailureSeam(); }
    static bool askFailureSeam();
    static inline bool s_failureSeamSet = false;
    const CatalogueNode* root() const { return m_root.get(); }
    CatalogueNode* rootFor(const CatalogueNode* parent) const
    {
        return parent ? const_cast<CatalogueNode*>(parent) : m_root.get();
    }
    const CatalogueNode* constRootFor(const CatalogueNode* parent) const { return parent ? parent : m_root.get(); }
    // A text and its folded hash (see CaseFold.h), for InsertBook, which looks a text up and then appends it.
    struct FoldedText
    {
        std::string_view text;
        std::uint64_t hash;
    };
    friend void InsertBook(Catalogue& tree, std::string_view author, std::string_view series, std::string_view title,
        std::string_view path);
    CatalogueNode* findChild(CatalogueNode* parent, const FoldedText& folded);
    CatalogueNode* appendNode(CatalogueNode* parent, const FoldedText& folded)
    {
        return append(parent, folded.text, nullptr, &folded.hash);
    }
    CatalogueNode* appendBook(CatalogueNode* parent, const FoldedText& folded, std::string_view path)
    {
        return append(parent, folded.text, &path, &folded.hash);
    }
    static CatalogueNode* findIn(const CatalogueNode& owner, std::string_view text, std::uint64_t hash);
    const CatalogueNode* observedParent(const CatalogueNode* parent) const
    {
        return parent == m_root.get() ? nullptr : parent;
    }
    // hash: the folded hash of text when the caller has it, else it is worked out where it is needed.
    CatalogueNode* append(
        CatalogueNode* parent, std::string_view text, const std::string_view* path, const std::uint64_t* hash);
    void invalidateIndex(CatalogueNode* parent);
    // Puts owner's children in the order given, which holds each of them once.
    void placeInOrder(CatalogueNode* owner, CatalogueNode* const* order) noexcept;
    friend void applySortedOrder(Catalogue& tree, CatalogueNode* parent, CatalogueNode* const* order) noexcept;
    // Records, when a history records this change, the order of the children of parent, which are about to be
    // reordered.
    friend void keepOrderForUndo(Catalogue& tree, CatalogueNode* parent);
    void keepOrder(CatalogueNode* owner);
    void renumber(CatalogueNode* parent, std::size_t from);
    bool notifying() const { return m_observer && m_resetDepth == 0; }

    // The history when it records this change, after room has been made there for one more record. A change made
    // while the history records none makes it forget everything, since it no longer leads back.
    CatalogueHistory* recordingHistory(bool forAppend = false);

    // The changes themselves, reported to the observer; a history applies them too as it undoes and redoes.
    // count is the number of nodes in what moves, the nodes themselves included.
    std::unique_ptr<CatalogueNode> detachNode(CatalogueNode* owner, std::size_t row, std::size_t count);
    // Makes room first, so that a failure leaves the tree as it was.
    void attachNode(CatalogueNode* owner, std::size_t row, std::unique_ptr<CatalogueNode> node, std::size_t count);
    // With asReset the observer hears of a reset instead of a removal or insertion of rows.
    ChildList detachChildren(CatalogueNode* owner, std::size_t count, bool asReset);
    void attachChildren(CatalogueNode* owner, ChildList children, std::size_t count, bool asReset);
    void assignText(CatalogueNode* node, std::string_view text);
    // Gives node the path, or none; throws CatalogueError "Unable to insert an item", with nothing changed, when
    // there is no room for it.
    void assignPath(CatalogueNode* node, const std::optional<std::string>& path);
    // Throws std::invalid_argument unless order holds exactly owner's children, each once.
    void checkOrder(const CatalogueNode* owner, const std::vector<CatalogueNode*>& order) const;

    std::unique_ptr<CatalogueNode> m_root;
    CatalogueObserver* m_observer = nullptr;
    CatalogueHistory* m_history = nullptr;
    std::size_t m_nodeCount = 0;
    bool m_mayHavePaths = false;
    int m_layoutDepth = 0;
    LayoutChange m_layoutChange;
    int m_resetDepth = 0;
};

} // namespace vellora
