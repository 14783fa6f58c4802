// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueObserver.h"

#include <string>
#include <vector>

namespace vellora::test {

// Records every call a catalogue makes to its observer, one line each, nodes named by their text:
//   "+? P F-L n" / "+ P F-L n"   rows F to L about to be inserted under P / inserted
//   "-? P F-L n" / "- P F-L n"   the same for removal
//   "text N", "path N p" (or "path N -" without one), "layout? S" / "layout S", "reset?" / "reset"
// P is "<top>" for the top level, S the parent's text, "<top>" or "tree". n is the number of children P has at
// the moment of the call, which shows whether the tree changed before or after it, as a model needs to know.
class RecordingObserver : public CatalogueObserver
{
public:
    explicit RecordingObserver(const Catalogue& tree)
        : m_tree(tree)
    {
    }

    std::vector<std::string> calls;

    void nodesAboutToBeInserted(const CatalogueNode* p, int f, int l) override { rows("+?", p, f, l); }
    void nodesInserted(const CatalogueNode* p, int f, int l) override { rows("+", p, f, l); }
    void nodesAboutToBeRemoved(const CatalogueNode* p, int f, int l) override { rows("-?", p, f, l); }
    void nodesRemoved(const CatalogueNode* p, int f, int l) override { rows("-", p, f, l); }
    void textChanged(const CatalogueNode* n) override { calls.push_back(std::string("text ").append(n->text())); }
    void pathChanged(const CatalogueNode* n) override
    {
        const std::string path = n->hasPath() ? n->path().str() : "-";
        calls.push_back(std::string("path ").append(n->text()).append(" ").append(path));
    }
    void layoutAboutToBeChanged(const LayoutChange& c) override { calls.push_back("layout? " + scope(c)); }
    void layoutChanged(const LayoutChange& c) override { calls.push_back("layout " + scope(c)); }
    void aboutToBeReset() override { calls.push_back("reset?"); }
    void resetDone() override { calls.push_back("reset"); }

    // The calls so far, forgotten.
    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

private:
    static std::string name(const CatalogueNode* node) { return node ? std::string(node->text()) : "<top>"; }
    static std::string scope(const LayoutChange& c) { return c.wholeTree ? "tree" : name(c.parent); }
    void rows(const char* what, const CatalogueNode* p, int f, int l)
    {
        std::string line = what;
        line += ' ';
        line += name(p);
        line += ' ';
        line += std::to_string(f);
        line += '-';
        line += std::to_string(l);
        line += ' ';
        line += std::to_string(m_tree.childCount(p));
        calls.push_back(line);
    }

    const Catalogue& m_tree;
};

} // namespace vellora::test
