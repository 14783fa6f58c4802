// SPDX-License-Identifier: GPL-3.0-or-later

// vellora-tree-search-bench CATALOGUE: finding in the main window over a large catalogue: the tree's keyboard
// search (ours and Qt's own, with the tree collapsed and fully expanded) and a step of the find bar with the
// node it finds revealed.
#include "../Measure.h"
#include "CatalogueModel.h"
#include "FindBar.h"
#include "Form1.h"
#include "ScratchDirectory.h"
#include "catalogue/Catalogue.h"
#include "catalogue/NodeSearch.h"
#include "text/Cp1251.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

double millisecondsOf(const std::function<void()>& work)
{
    return 1000 * vellora::bench::secondsOf(work);
}

// The median of runs, each after a pause longer than the keyboard input interval, so that every search starts
// afresh as a person's first key does.
double keyboardSearchMs(QTreeView* tree, const QModelIndex& from, const std::function<void()>& search, int runs)
{
    std::vector<double> samples;
    for (int run = 0; run < runs; ++run) {
        tree->setCurrentIndex(from);
        QTest::qWait(QApplication::keyboardInputInterval() + 20);
        samples.push_back(millisecondsOf(search));
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: vellora-tree-search-bench CATALOGUE\n", stderr);
        return 2;
    }
    const vellora::bench::ScratchDirectory dir("vellora-tree-search-bench", argv[1]);
    auto form = std::make_unique<TForm1>(dir.executable());
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        std::fputs("the window was not exposed\n", stderr);
    QApplication::processEvents();
    auto* tree = form->findChild<QTreeView*>("Tree");
    vellora::Catalogue& catalogue = form->catalogue();
    std::printf("%-60s %8zu\n", "tree search: nodes", catalogue.nodeCount());

    const QModelIndex top = form->model()->index(0, 0);
    // "ж" begins few texts, "zq" none: the search goes round the whole shown tree.
    const QString rare = QString::fromUtf8("\u0436");
    // "к" begins many: the next one is near, but Qt's own still looks at every sibling group.
    const QString common = QString::fromUtf8("\u043A");
    for (const bool expanded : {false, true}) {
        if (expanded) {
            const double ms = millisecondsOf([&] {
                tree->expandAll();
                QApplication::processEvents();
            });
            std::printf("%-60s %8.1f ms\n", "tree search: expanding every node (Qt)", ms);
        }
        const char* shape = expanded ? "expanded" : "collapsed";
        const double ours = keyboardSearchMs(
            tree, top, [&] { tree->keyboardSearch(QStringLiteral("zq")); }, 5);
        std::printf("tree search: keyboard, no match, %-27s %8.1f ms\n", shape, ours);
        const double oursRare = keyboardSearchMs(
            tree, top, [&] { tree->keyboardSearch(rare); }, 5);
        std::printf("tree search: keyboard, a rare letter, %-22s %8.1f ms\n", shape, oursRare);
        const double oursCommon = keyboardSearchMs(
            tree, top, [&] { tree->keyboardSearch(common); }, 5);
        std::printf("tree search: keyboard, a common letter, %-20s %8.1f ms\n", shape, oursCommon);
        const double qtCommon = keyboardSearchMs(
            tree, top, [&] { tree->QTreeView::keyboardSearch(common); }, 1);
        std::printf("tree search: Qt's own keyboard search, a common letter, %-4s %8.1f ms\n", shape, qtCommon);
        const double qt = keyboardSearchMs(
            tree, top, [&] { tree->QTreeView::keyboardSearch(QStringLiteral("zq")); }, 1);
        std::printf("tree search: Qt's own keyboard search, no match, %-11s %8.1f ms\n", shape, qt);
        const double qtRare = keyboardSearchMs(
            tree, top, [&] { tree->QTreeView::keyboardSearch(rare); }, 1);
        std::printf("tree search: Qt's own keyboard search, a rare letter, %-6s %8.1f ms\n", shape, qtRare);
    }

    tree->collapseAll();
    QApplication::processEvents();
    auto* bar = form->findChild<vellora::app::FindBar*>("FindBar");
    auto* text = form->findChild<QLineEdit*>("FindText");
    bar->open();
    // The whole text of the last node: found after nearly a whole round (or sooner where an earlier node holds
    // it), then its levels opened and the view scrolled to it.
    const vellora::CatalogueNode* last = vellora::lastDepthFirst(catalogue);
    const QString lastText = QString::fromStdString(vellora::cp1251ToUtf8(last->text()));
    tree->setCurrentIndex(top);
    const double found = millisecondsOf([&] {
        text->setText(lastText);
        QApplication::processEvents();
    });
    std::printf("%-60s %8.1f ms\n", "find bar: typed the last node's text, found and revealed", found);
    text->setText(QStringLiteral("zq"));
    std::vector<double> steps;
    for (int run = 0; run < 5; ++run)
        steps.push_back(millisecondsOf([&] { bar->findNext(); }));
    std::sort(steps.begin(), steps.end());
    std::printf("%-60s %8.1f ms\n", "find bar: F3 with no match (a whole round), median", steps[steps.size() / 2]);
    std::printf("%-60s %s\n", "find bar: note", bar->note().toUtf8().constData());
    form->close();
    form.reset();
    return 0;
}
