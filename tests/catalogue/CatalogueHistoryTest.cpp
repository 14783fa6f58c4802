// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/CatalogueHistory.h"
#include "CaseFold.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/Comparisons.h"
#include "catalogue/InsertBook.h"
#include "catalogue/Sorting.h"

#include "RecordingObserver.h"
#include "TreeOutline.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vellora;
using vellora::test::outline;
using vellora::test::RecordingObserver;

namespace {

// The tree with its paths, and its node count: two trees alike here save the same bytes and paths.
std::string state(const Catalogue& tree)
{
    return outline(tree, true) + "nodes " + std::to_string(tree.nodeCount()) + "\n";
}

// Every node with children (and the top level) finds each child's text as a scan of its children finds it: the
// lookup indexes the history's moves drop or keep still lead to the right node.
void expectLookupsLikeAScan(Catalogue& tree)
{
    // The null parent stands for the top level, which the depth-first walk never reports as a
    // parent.
    std::vector<const CatalogueNode*> parents {nullptr};
    tree.forEachDepthFirst([&](const CatalogueNode& node, int) {
        if (node.hasChildren())
            parents.push_back(&node);
    });
    for (const CatalogueNode* parent : parents) {
        for (std::size_t row = 0; row < tree.childCount(parent); ++row) {
            const std::string_view text = tree.child(parent, row)->text();
            const CatalogueNode* scanned = nullptr;
            // Stops at the first match, so for texts that are equal after case folding findChild
            // has to return the one in the lowest row, even when the question came from a later
            // one.
            for (std::size_t i = 0; i < tree.childCount(parent) && !scanned; ++i)
                if (foldedEquals(tree.child(parent, i)->text(), text))
                    scanned = tree.child(parent, i);
            // findChild takes a parent that is not const, while the walk hands out const nodes;
            // the cast bridges that and the lookup is all that is done with it.
            EXPECT_EQ(tree.findChild(const_cast<CatalogueNode*>(parent), text), scanned) << text;
        }
    }
}

// Compares exact bytes row by row and avoids findChild, so a faulty lookup index cannot mislead
// the tests. It returns null when nothing matches; passed on as the parent of a nested call, that
// null would search the top level instead.
CatalogueNode* childNamed(const Catalogue& tree, const CatalogueNode* parent, std::string_view text)
{
    for (std::size_t row = 0; row < tree.childCount(parent); ++row)
        if (tree.child(parent, row)->text() == text)
            return tree.child(parent, row);
    return nullptr;
}

// A tree with books that carry paths, a group, a nested book, more children than the lookup index needs, and
// levels that are not in name order.
void fill(Catalogue& tree)
{
    // Volume 2 goes in before Volume 1, and Bunin's titles are out of order, so that the sort
    // cases have something to move.
    InsertBook(tree, "Tolstoy", "War", "Volume 2", "/lib/t/war2.txt");
    InsertBook(tree, "Tolstoy", "War", "Volume 1", "/lib/t/war1.txt");
    InsertBook(tree, "Tolstoy", "", "Anna", "/lib/t/anna.txt");
    InsertBook(tree, "Chekhov", "", "Steppe", "/lib/c/steppe.txt");
    InsertBook(tree, "Chekhov", "", "Steppe", "/lib/c/steppe-2.txt");
    InsertBook(tree, "Bunin", "", "Zoya", "/lib/b/z.txt");
    for (const char* title : {"d", "b", "e", "a", "c"})
        InsertBook(tree, "Bunin", "", title, std::string("/lib/b/") + title + ".txt");
    // These two nodes are added directly and have no path, as after a load. One case below gives
    // Requiem a path for the first time.
    CatalogueNode* loaded = tree.appendNode(nullptr, "Akhmatova");
    tree.appendNode(loaded, "Requiem");
}

struct ChangeCase
{
    const char* name;
    // Runs with a change already open and must alter the tree, or the test fails before it reaches
    // the undo.
    std::function<void(Catalogue&)> change;
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class HistoryChange : public ::testing::TestWithParam<ChangeCase>
{
};

// Undo puts back exactly the tree before the change, paths and node count included; redo makes exactly the tree
// after it; and again, since each takes the other's place.
TEST_P(HistoryChange, UndoRestoresTheTreeBeforeAndRedoTheTreeAfter)
{
    Catalogue tree;
    fill(tree);
    // Attached after the tree is filled, so the filling is no step and the case under test is the
    // first one.
    CatalogueHistory history(tree);
    const std::string before = state(tree);
    {
        // The destructor of this object closes the step, so the block must end before the steps
        // are counted or undone.
        CatalogueHistory::Change change(history);
        GetParam().change(tree);
    }
    const std::string after = state(tree);
    // Without this check, a case that does nothing would pass each comparison below.
    ASSERT_NE(after, before) << "the case changes nothing";
    ASSERT_EQ(history.undoSteps(), 1u);

    // The second round shows that nodes can pass in and out of the history repeatedly and that
    // neither direction uses a step up.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(history.undo());
        EXPECT_EQ(state(tree), before);
        expectLookupsLikeAScan(tree);
        EXPECT_EQ(history.undoSteps(), 0u);
        EXPECT_EQ(history.redoSteps(), 1u);
        ASSERT_TRUE(history.redo());
        EXPECT_EQ(state(tree), after);
        expectLookupsLikeAScan(tree);
    }
    EXPECT_FALSE(history.redo());
}

// Each case gets a freshly filled tree, so its names refer to the nodes made by fill and not to
// the results of the case before it.
INSTANTIATE_TEST_SUITE_P(Changes, HistoryChange,
    ::testing::Values(ChangeCase {"ImportOfSeveralBooks",
                          [](Catalogue& t) {
                              InsertBook(t, "Tolstoy", "War", "Volume 3", "/lib/t/war3.txt");
                              InsertBook(t, "Pushkin", "", "Onegin", "/lib/p/onegin.txt");
                              InsertBook(t, "pushkin", "Tales", "Tsar", "/lib/p/tsar.txt");
                              InsertBook(t, "Bunin", "", "f", "/lib/b/f.txt");
                          }},
        // A book whose title names the series becomes its group: its path moves to the copy below it.
        ChangeCase {"ImportThatMakesABookAGroup",
            [](Catalogue& t) {
                InsertBook(t, "Tolstoy", "Anna", "The Sequel", "/lib/t/anna2.txt");
                InsertBook(t, "Chekhov", "Steppe", "More", "/lib/c/more.txt");
            }},
        ChangeCase {"RemoveOfAnAuthor", [](Catalogue& t) { t.removeNode(childNamed(t, nullptr, "Tolstoy")); }},
        ChangeCase {"RemoveOfABookAmongMany",
            [](Catalogue& t) { t.removeNode(childNamed(t, childNamed(t, nullptr, "Bunin"), "b")); }},
        ChangeCase {"RemoveChildren", [](Catalogue& t) { t.removeChildren(childNamed(t, nullptr, "Bunin")); }},
        ChangeCase {"RemoveAll", [](Catalogue& t) { t.clear(); }},
        ChangeCase {"EditOfAText", [](Catalogue& t) { t.setText(childNamed(t, nullptr, "Chekhov"), "Tchekhov"); }},
        ChangeCase {"SortOfTheTreeByName", [](Catalogue& t) { SortTree(t, CompareByName); }},
        ChangeCase {"SortOfTheTreeByFileName", [](Catalogue& t) { SortTree(t, CompareByFileName); }},
        ChangeCase {
            "SortOfOneLevel", [](Catalogue& t) { SortLevel(t, childNamed(t, nullptr, "Bunin"), CompareByName); }},
        // A path moved onto a book that had one of its own displaces it; the undo gives it back.
        ChangeCase {"PathsSetAndMoved",
            [](Catalogue& t) {
                // Requiem gets its own path first, so both nodes of each move have one and a
                // displaced path has to be remembered.
                CatalogueNode* requiem = childNamed(t, childNamed(t, nullptr, "Akhmatova"), "Requiem");
                t.setPath(requiem, "/lib/a/requiem.txt");
                t.movePath(childNamed(t, childNamed(t, nullptr, "Tolstoy"), "Anna"), requiem);
                t.movePath(childNamed(t, childNamed(t, nullptr, "Bunin"), "Zoya"),
                    childNamed(t, childNamed(t, nullptr, "Bunin"), "a"));
            }},
        // Several kinds in one change come back in the reverse order they were made.
        ChangeCase {"SeveralKindsInOneChange",
            [](Catalogue& t) {
                // The order matters for the undo: the second Chekhov must get its text back and
                // leave before the first one returns, and Bunin's new book must go before the old
                // children come back to their rows.
                SortTree(t, CompareByName);
                t.removeNode(childNamed(t, nullptr, "Chekhov"));
                InsertBook(t, "Chekhov", "", "Steppe", "/again.txt");
                t.setText(childNamed(t, nullptr, "Chekhov"), "Again");
                t.removeChildren(childNamed(t, nullptr, "Bunin"));
                InsertBook(t, "Bunin", "", "New", "/new.txt");
            }}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares pointers and not just texts: the removed node is held by the history and returned as
// the same object, so a pointer kept by other code refers to the right node again after the undo.
TEST(CatalogueHistory, UndoPutsTheVeryNodesBackWhereTheyWere)
{
    Catalogue tree;
    fill(tree);
    CatalogueHistory history(tree);
    CatalogueNode* bunin = childNamed(tree, nullptr, "Bunin");
    CatalogueNode* b = childNamed(tree, bunin, "b");
    // Noted before the removal, since the undo has to bring the node back to this row and not to
    // the end of the level.
    const int row = b->row();
    {
        CatalogueHistory::Change change(history);
        tree.removeNode(b);
    }
    EXPECT_FALSE(tree.contains(b)) << "kept by the history, no longer in the tree";
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(childNamed(tree, bunin, "b"), b);
    EXPECT_EQ(b->row(), row);
    EXPECT_EQ(b->parent(), bunin);
    EXPECT_TRUE(tree.contains(b));
    EXPECT_EQ(b->path(), "/lib/b/b.txt");
}

TEST(CatalogueHistory, ObserversHearOfUndoAndRedoAsOfAnyChange)
{
    Catalogue tree;
    CatalogueNode* a = tree.appendNode(nullptr, "A");
    tree.appendNode(a, "x");
    tree.appendNode(a, "y");
    tree.appendNode(nullptr, "B");
    CatalogueHistory history(tree);
    RecordingObserver observer(tree);
    tree.setObserver(&observer);
    using Calls = std::vector<std::string>;

    {
        CatalogueHistory::Change change(history);
        tree.removeNode(a->child(0));
    }
    // Empties the record, so that the next comparison sees the calls of the undo and not those of
    // the change itself.
    observer.take();
    history.undo();
    // Each entry holds the kind of call, the parent, the first and last row and the number of
    // children at that moment. A has one child when told of the coming insertion and two
    // afterwards.
    EXPECT_EQ(observer.take(), (Calls {"+? A 0-0 1", "+ A 0-0 2"}));
    history.redo();
    EXPECT_EQ(observer.take(), (Calls {"-? A 0-0 2", "- A 0-0 1"}));
    history.undo();
    observer.take();

    {
        CatalogueHistory::Change change(history);
        tree.removeChildren(a);
    }
    observer.take();
    history.undo();
    // Both children come back in a single insertion of rows 0 to 1, not one by one.
    EXPECT_EQ(observer.take(), (Calls {"+? A 0-1 0", "+ A 0-1 2"}));

    {
        CatalogueHistory::Change change(history);
        tree.clear();
    }
    EXPECT_EQ(observer.take(), (Calls {"reset?", "reset"}));
    history.undo();
    // Clearing the tree was a reset, and so is its undo: a view must rebuild completely and should
    // not expect separate insertions.
    EXPECT_EQ(observer.take(), (Calls {"reset?", "reset"}));

    {
        CatalogueHistory::Change change(history);
        SortTree(tree, CompareByName);
        tree.reorderChildren(nullptr, {childNamed(tree, nullptr, "B"), a});
    }
    observer.take();
    history.undo();
    // The two records are one layout change each, as the sort and the reorder were.
    EXPECT_EQ(observer.take(), (Calls {"layout? <top>", "layout <top>"}));
    // The earlier changes were undone, and each was dropped when the next one began a new step.
    // Nothing is left to undo here, so the observer hears nothing.
    history.undo();
    EXPECT_EQ(observer.take(), (Calls {}));

    {
        CatalogueHistory::Change change(history);
        tree.setText(a, "Z");
        tree.appendBook(a, "z", "/z");
    }
    observer.take();
    history.undo();
    // The newest part is undone first. The book at row 2 therefore leaves while its author is
    // still called Z, and the text goes back to A after that.
    EXPECT_EQ(observer.take(), (Calls {"-? Z 2-2 3", "- Z 2-2 2", "text A"}));
    // The observer was declared after the tree and is destroyed before it, so the tree must not
    // keep its address.
    tree.setObserver(nullptr);
}

// Although the sort reorders several levels, a view receives one pair of calls for the tree in
// both directions, and not a pair for each level.
TEST(CatalogueHistory, ASortOfTheWholeTreeIsOneLayoutChangeBackAndForth)
{
    Catalogue tree;
    fill(tree);
    CatalogueHistory history(tree);
    RecordingObserver observer(tree);
    tree.setObserver(&observer);
    {
        CatalogueHistory::Change change(history);
        SortTree(tree, CompareByName);
    }
    observer.take();
    history.undo();
    EXPECT_EQ(observer.take(), (std::vector<std::string> {"layout? tree", "layout tree"}));
    history.redo();
    EXPECT_EQ(observer.take(), (std::vector<std::string> {"layout? tree", "layout tree"}));
    tree.setObserver(nullptr);
}

TEST(CatalogueHistory, ANewChangeAfterAnUndoDropsWhatCouldBeRedone)
{
    Catalogue tree;
    CatalogueHistory history(tree);
    // The guard is destroyed at the end of each pass, which makes three separate steps out of the
    // three authors.
    for (const char* author : {"A", "B", "C"}) {
        CatalogueHistory::Change change(history);
        InsertBook(tree, author, "", "T", "/t");
    }
    ASSERT_TRUE(history.undo());
    ASSERT_TRUE(history.undo());
    // C and B can be redone and A is the one step left to undo, which gives the counts that the
    // empty change must not disturb.
    EXPECT_EQ(history.redoSteps(), 2u);
    {
        // A change that changes nothing is no change: it is not kept and drops nothing.
        CatalogueHistory::Change change(history);
    }
    EXPECT_EQ(history.redoSteps(), 2u);
    EXPECT_EQ(history.undoSteps(), 1u);
    {
        CatalogueHistory::Change change(history);
        InsertBook(tree, "D", "", "T", "/t");
    }
    EXPECT_EQ(history.redoSteps(), 0u);
    EXPECT_FALSE(history.redo());
    EXPECT_EQ(outline(tree), "A\n\tT\nD\n\tT\n");
    ASSERT_TRUE(history.undo());
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(outline(tree), "");
}

TEST(CatalogueHistory, KeepsTheLastChangesUpToItsDepthAndAtLeastFifty)
{
    EXPECT_GE(CatalogueHistory::kDefaultDepth, 50u);
    Catalogue tree;
    CatalogueHistory history(tree);
    EXPECT_EQ(history.depth(), CatalogueHistory::kDefaultDepth);
    // Three more than the history holds, so the oldest three steps must give way.
    const std::size_t changes = history.depth() + 3;
    for (std::size_t i = 0; i < changes; ++i) {
        CatalogueHistory::Change change(history);
        tree.appendNode(nullptr, std::to_string(i));
    }
    EXPECT_EQ(history.undoSteps(), history.depth());
    while (history.undo()) { }
    // The first three changes fell out of the history; everything after them was taken back.
    EXPECT_EQ(outline(tree), "0\n1\n2\n");
    while (history.redo()) { }
    // Redo brings back the undone nodes, and the three that could no longer be undone were in the
    // tree all along, so the total is the full number.
    EXPECT_EQ(tree.topLevelCount(), changes);
}

// Each removal keeps a node whose text (a block of its own) the history holds: steps of one size, which a bound
// set from that size keeps a known number of.
TEST(CatalogueHistory, KeepsTheLastChangesWithinItsMemoryBoundAndTheLastOneWhateverItsSize)
{
    EXPECT_GT(CatalogueHistory::kDefaultMemoryBound, std::size_t(8) << 20);
    Catalogue tree;
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        const std::string text = std::to_string(i) + std::string(500, 'x');
        tree.appendNode(nullptr, text);
        expected += text + "\n";
    }
    std::size_t step = 0;
    {
        CatalogueHistory probe(tree, CatalogueHistory::kDefaultDepth, SIZE_MAX);
        {
            CatalogueHistory::Change change(probe);
            tree.removeNode(tree.child(nullptr, 0));
        }
        step = probe.memoryBytes();
        ASSERT_TRUE(probe.undo());
    }
    ASSERT_GT(step, 500u);
    ASSERT_EQ(outline(tree), expected);

    const std::size_t bound = 3 * step + step / 2;
    CatalogueHistory history(tree, CatalogueHistory::kDefaultDepth, bound);
    EXPECT_EQ(history.memoryBound(), bound);
    for (int i = 0; i < 6; ++i) {
        CatalogueHistory::Change change(history);
        tree.removeNode(tree.child(nullptr, 0));
        EXPECT_LE(history.memoryBytes(), bound);
    }
    // The three oldest removals went, with the nodes they kept; the last three are taken back.
    EXPECT_EQ(history.undoSteps(), 3u);
    EXPECT_EQ(history.memoryBytes(), 3 * step);
    while (history.undo()) { }
    EXPECT_EQ(tree.topLevelCount(), 7u);
    EXPECT_EQ(tree.child(nullptr, 0)->text(), std::to_string(3) + std::string(500, 'x'));

    // Removing all, with a node larger than the bound, keeps more than the bound: it stays alone, and is taken
    // back whole.
    {
        CatalogueHistory::Change change(history);
        tree.appendNode(nullptr, std::string(bound, 'y'));
    }
    EXPECT_EQ(history.undoSteps(), 1u) << "a new change drops what could be redone";
    const std::string before = outline(tree);
    {
        CatalogueHistory::Change change(history);
        tree.clear();
    }
    EXPECT_GT(history.memoryBytes(), bound);
    EXPECT_EQ(history.undoSteps(), 1u);
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(outline(tree), before);
    EXPECT_FALSE(history.undo());
    // Taken back, it is a redo step that keeps nothing of the tree, and a new change keeps it beside its own.
    EXPECT_LT(history.memoryBytes(), step);
    {
        CatalogueHistory::Change change(history);
        tree.removeNode(tree.child(nullptr, 0));
    }
    EXPECT_EQ(history.undoSteps(), 1u);
    EXPECT_EQ(history.redoSteps(), 0u) << "a new change drops what could be redone";
    EXPECT_EQ(history.memoryBytes(), step);
}

TEST(CatalogueHistory, AChangeMadeOutsideAnyChangeMakesItForgetEverything)
{
    Catalogue tree;
    CatalogueHistory history(tree);
    {
        CatalogueHistory::Change change(history);
        tree.appendNode(nullptr, "A");
    }
    {
        CatalogueHistory::Change change(history);
        tree.appendNode(nullptr, "B");
    }
    // Leaves one step on each side, A to undo and B to redo, so that the checks see both lists
    // emptied.
    ASSERT_TRUE(history.undo());
    // Made with no change open, so it is not recorded. The stored steps describe a tree that no
    // longer exists as it was, and replaying them could reach the wrong rows.
    tree.appendNode(nullptr, "Loaded");
    EXPECT_EQ(history.undoSteps(), 0u);
    EXPECT_EQ(history.redoSteps(), 0u);
    EXPECT_FALSE(history.undo());
    EXPECT_EQ(outline(tree), "A\nLoaded\n");
}

TEST(CatalogueHistory, ChangesInsideAChangeAreOneAndNothingIsUndoneWhileOneIsOpen)
{
    Catalogue tree;
    CatalogueHistory history(tree);
    {
        CatalogueHistory::Change outer(history);
        tree.appendNode(nullptr, "A");
        {
            // Closing the inner change does not end the step. A, B and C belong to the outer one,
            // and a single undo removes them together.
            CatalogueHistory::Change inner(history);
            tree.appendNode(nullptr, "B");
            EXPECT_FALSE(history.undo());
            EXPECT_TRUE(history.isRecording());
        }
        tree.appendNode(nullptr, "C");
        // The nodes so far are recorded but not yet a finished step, so there is nothing to undo
        // until the outer change closes.
        EXPECT_FALSE(history.canUndo());
    }
    EXPECT_FALSE(history.isRecording());
    EXPECT_EQ(history.undoSteps(), 1u);
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(outline(tree), "");
}

struct Note : ChangeNote
{
    explicit Note(std::string name)
        : name(std::move(name))
    {
    }
    std::string name;
};

std::string nameOf(const std::unique_ptr<ChangeNote>& note)
{
    // dynamic_cast gives null both for an empty pointer and for a note of another type, so both
    // come out as "none".
    const auto* named = dynamic_cast<const Note*>(note.get());
    return named ? named->name : "none";
}

// The note a change was made with comes back when it is undone; the note an undo was given comes back with the
// redo; and while an undo runs, note() is its own, so that what it removes can be written down in it.
TEST(CatalogueHistory, HandsBackTheNoteOfWhatItTookBack)
{
    Catalogue tree;
    // Added before the history is attached, so its removal below is the first thing recorded.
    CatalogueNode* kept = tree.appendNode(nullptr, "Kept");
    CatalogueHistory history(tree);
    // Uses the explicit pair of calls so that a note can be passed in. The history owns the note
    // from here on, and endChange has to follow for the step to be complete.
    history.beginChange(std::make_unique<Note>("change"));
    EXPECT_EQ(dynamic_cast<Note*>(history.note())->name, "change");
    tree.removeNode(kept);
    history.endChange();
    EXPECT_EQ(history.note(), nullptr);

    std::string seenDuringUndo;
    struct NoteReader : CatalogueObserver
    {
        CatalogueHistory* history = nullptr;
        std::string* seen = nullptr;
        // Undoing the removal inserts the node again, so this callback runs in the middle of the
        // undo and can read the note that is current at that moment.
        void nodesAboutToBeInserted(const CatalogueNode*, int, int) override
        {
            const auto* note = dynamic_cast<const Note*>(history->note());
            *seen = note ? note->name : "none";
        }
    } reader;
    reader.history = &history;
    reader.seen = &seenDuringUndo;
    tree.setObserver(&reader);
    ASSERT_TRUE(history.undo(std::make_unique<Note>("undo")));
    tree.setObserver(nullptr);
    EXPECT_EQ(seenDuringUndo, "undo");
    // The note of the step just undone is moved out to the caller, while the note "undo" stays
    // with the step for the redo. The redo hands that one back and leaves "redo" for the following
    // undo.
    EXPECT_EQ(nameOf(history.takeAppliedNote()), "change");
    EXPECT_EQ(history.takeAppliedNote(), nullptr) << "handed back once";
    ASSERT_TRUE(history.redo(std::make_unique<Note>("redo")));
    EXPECT_EQ(nameOf(history.takeAppliedNote()), "undo");
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(nameOf(history.takeAppliedNote()), "redo");
}

// A book that cannot be filed half-way through an import leaves what InsertBook made before it; the history holds
// that too, and the undo takes the whole import back.
TEST(CatalogueHistory, AnImportThatFailedPartWayIsTakenBackWhole)
{
    Catalogue tree;
    fill(tree);
    CatalogueHistory history(tree);
    const std::string before = state(tree);
    int creations = 0;
    {
        CatalogueHistory::Change change(history);
        InsertBook(tree, "Pushkin", "", "Onegin", "/onegin.txt");
        // The next book makes its author and its group, then fails on the book itself.
        Catalogue::setAllocationFailureForTesting([&creations] { return ++creations == 3; });
        EXPECT_THROW(InsertBook(tree, "Lermontov", "Poems", "Demon", "/demon.txt"), CatalogueError);
        // The hook applies to the class as a whole, so it is cleared before the redo and before
        // other tests create nodes.
        Catalogue::setAllocationFailureForTesting({});
    }
    EXPECT_NE(childNamed(tree, nullptr, "Lermontov"), nullptr);
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(state(tree), before);
    // Redo stops where the failed import stopped: the author and its group return, and the book
    // that could not be made is still missing.
    ASSERT_TRUE(history.redo());
    const std::string redone = outline(tree);
    EXPECT_NE(redone.find("Lermontov\n\tPoems\n"), std::string::npos) << redone;
    EXPECT_EQ(redone.find("Demon"), std::string::npos) << redone;
}

TEST(CatalogueHistory, GoesWithItsTreeAndAnotherCanTakeItsPlace)
{
    Catalogue tree;
    {
        CatalogueHistory history(tree);
        // A tree takes one history at a time. The refused second one must leave the first
        // attached, which goes on recording below.
        EXPECT_THROW(CatalogueHistory second(tree), std::logic_error);
        CatalogueHistory::Change change(history);
        // The node is created and removed within one step, so the history is destroyed while it
        // still holds a node outside the tree. The guard, declared last, is destroyed first and
        // closes its step while the history exists.
        tree.removeNode(tree.appendNode(nullptr, "Gone"));
    }
    // The first history detached itself when its block ended; otherwise this line would throw as
    // the second one did. The new one starts without steps.
    CatalogueHistory next(tree);
    EXPECT_FALSE(next.canUndo());
    tree.appendNode(nullptr, "Plain");
    EXPECT_EQ(outline(tree), "Plain\n");
}

} // namespace
