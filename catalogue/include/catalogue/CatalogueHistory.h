// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellora {

class Catalogue;
class CatalogueNode;
class ChildList;

// What a program keeps beside one step of the history: a window its selection and the branches it had open,
// to show them again when the step is taken back. The history only keeps it and hands it back.
class ChangeNote
{
public:
    virtual ~ChangeNote() = default;
};

// The undo history of one catalogue. A change is one command (an import, a removal, an edit, a sort): every change
// of the tree made between beginChange and the matching endChange, each recorded as the tree makes it, with what
// undoes it. Nothing is copied: a removal keeps the nodes it removed (with their paths and subtrees) instead of
// destroying them, a sort the order it replaced, an edit the text, an append where it went. So an undo puts the
// very nodes back, in their places, and a catalogue saved after it is byte for byte the one saved before the change.
//
// Undo takes back the last change and makes it the next redo; redo makes it again. A new change drops what could be
// redone. At most depth changes are kept: the oldest goes (with the nodes it kept) when one more comes. The steps
// together keep at most memoryBound bytes, as measured when each is kept (the nodes a removal keeps, a sort's old
// orders, the texts and paths replaced): beyond it the oldest steps go, those to undo first, then the farthest
// to redo, but never the step kept last, so that the last command can always be taken back, however large.
// A step of some size that goes gives the allocator's free pages back to the system.
//
// A change of the tree while no change is open (a load, say) leaves the history nothing it could lead back from: the
// history forgets everything then. Changes that change nothing are not kept.
//
// The tree's thread alone uses it (see Catalogue). Attached to one tree for its life; it must go before the tree.
class CatalogueHistory
{
public:
    static constexpr std::size_t kDefaultDepth = 100;
    // A fixed amount, not a share of the tree: what undo may keep beyond the tree itself should not grow with the
    // catalogue. A whole-tree sort keeps some 7 bytes a node (6.5 MiB at a million nodes): 64 MiB keeps the default
    // depth of them up to about 100,000 nodes, and at a million still the last nine, while the window stays within
    // a few tens of MiB of the tree.
    static constexpr std::size_t kDefaultMemoryBound = std::size_t(64) << 20;

    explicit CatalogueHistory(
        Catalogue& tree, std::size_t depth = kDefaultDepth, std::size_t memoryBound = kDefaultMemoryBound);
    ~CatalogueHistory();
    CatalogueHistory(const CatalogueHistory&) = delete;
    CatalogueHistory& operator=(const CatalogueHistory&) = delete;

    // Opens a change; every change of the tree until the matching endChange belongs to it. A change opened inside
    // another joins it (the inner note is dropped). The note is kept with the change.
    void beginChange(std::unique_ptr<ChangeNote> note = nullptr);
    void endChange();
    // A change is open, or an undo or redo is under way.
    bool isRecording() const { return m_openChanges > 0 || m_applying; }
    // The note of the step being recorded: the open change's, or the one given to the undo or redo under way.
    ChangeNote* note() const { return m_current.note.get(); }

    bool canUndo() const { return !m_undo.empty() && !isRecording(); }
    bool canRedo() const { return !m_redo.empty() && !isRecording(); }
    std::size_t undoSteps() const { return m_undo.size(); }
    std::size_t redoSteps() const { return m_redo.size(); }
    std::size_t depth() const { return m_depth; }
    std::size_t memoryBound() const { return m_memoryBound; }
    // The bytes the steps kept now hold, undo and redo together.
    std::size_t memoryBytes() const { return m_bytes; }

    // Takes back the last change; false (and nothing happens) when there is none or a change is open. note goes
    // with the redo step this makes. Afterwards takeAppliedNote hands back the note the change was made with.
    // Should the tree refuse a step part-way (no memory), the history forgets everything and the failure goes on.
    bool undo(std::unique_ptr<ChangeNote> note = nullptr);
    // Makes the last change taken back again, in the same way.
    bool redo(std::unique_ptr<ChangeNote> note = nullptr);
    std::unique_ptr<ChangeNote> takeAppliedNote() { return std::move(m_applied); }

    // Drops every step and the nodes they keep.
    void forget();

    // Opens a change for one scope and closes it on every way out.
    class Change
    {
    public:
        explicit Change(CatalogueHistory& history, std::unique_ptr<ChangeNote> note = nullptr)
            : m_history(history)
        {
            m_history.beginChange(std::move(note));
        }
        ~Change() { m_history.endChange(); }
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        CatalogueHistory& m_history;
    };

private:
    friend class Catalogue;
    struct Record;
    struct Step
    {
        Step();
        Step(Step&&) noexcept;
        Step& operator=(Step&&) noexcept;
        ~Step();
        std::vector<Record> records;
        std::unique_ptr<ChangeNote> note;
        std::size_t bytes = 0; // measured as it is kept
        std::size_t measure() const;
    };

    // Called by the tree as it changes, while a step is recorded. makeRoom comes first, so that the record itself
    // cannot fail once the tree has changed.
    void makeRoom(bool forAppend);
    void recordAppended(CatalogueNode* owner);
    void recordDetached(CatalogueNode* owner, std::size_t row, std::unique_ptr<CatalogueNode> node, std::size_t count);
    void recordChildrenDetached(CatalogueNode* owner, ChildList children, std::size_t count, bool asReset);
    void recordTextSet(CatalogueNode* node, std::string before);
    void recordPathSet(CatalogueNode* node, std::optional<std::string> before);
    void recordPathMoved(CatalogueNode* from, CatalogueNode* to, std::optional<std::string> displaced);
    // Made before the children are reordered (nothing of it can fail after): should the reorder fail, the order
    // an undo restores is the one the children still have.
    void recordReordered(CatalogueNode* owner, const ChildList& before);
    // A change of the tree made by the user, not by an undo or redo: what could be redone no longer can.
    void changedByUser();

    // Applies the inverses of step's records, last first, recording them into m_current.
    void apply(Step& step);
    bool takeBack(std::deque<Step>& from, std::deque<Step>& to, std::unique_ptr<ChangeNote> note);
    void keep(Step step, std::deque<Step>& stack);
    // Takes steps out of the history, with what they keep; a step's bytes are counted out as it goes.
    Step take(std::deque<Step>& stack, bool oldest);
    void clear(std::deque<Step>& stack);
    // After a step of some size has gone: the allocator's free pages go back to the system.
    void released(std::size_t bytes);

    Catalogue* m_tree;
    std::size_t m_depth;
    std::size_t m_memoryBound;
    std::size_t m_bytes = 0;
    std::deque<Step> m_undo;
    std::deque<Step> m_redo;
    Step m_current;
    int m_openChanges = 0;
    bool m_applying = false;
    std::unique_ptr<ChangeNote> m_applied;
    // Room for the next run of appends, made before the append that starts it.
    std::vector<CatalogueNode*> m_spareOwners;
};

} // namespace vellora
