// SPDX-License-Identifier: GPL-3.0-or-later

// vellora-window-bench CATALOGUE: the main window over a large catalogue, in this process: from construction
// (the load included) to the window shown, resident size, adding an author of 10,000 books under the view,
// expanding it and scrolling to its end page by page, and the close with its save.
#include "../Measure.h"
#include "CatalogueModel.h"
#include "Form1.h"
#include "ScratchDirectory.h"
#include "catalogue/Catalogue.h"

#include <QApplication>
#include <QModelIndex>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using vellora::bench::residentMiB;
using vellora::bench::secondsOf;

// The stages share one window and run in a fixed order: the author added under the view is the one
// expanded, and its open rows give the scroll bar its length. A wrong argument count returns 2
// before any window is made.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: vellora-window-bench CATALOGUE\n", stderr);
        return 2;
    }
    // Declared before the window, so it is destroyed after it: the close saves into this scratch
    // copy, and the catalogue named on the command line stays as it was.
    const vellora::bench::ScratchDirectory dir("vellora-window-bench", argv[1]);

    std::unique_ptr<TForm1> form;
    const double shown = secondsOf([&] {
        form = std::make_unique<TForm1>(dir.executable());
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            std::fputs("the window was not exposed\n", stderr);
        // Handled inside the timing, so that events still queued after the exposure count towards
        // the figure.
        QApplication::processEvents();
    });
    auto* tree = form->findChild<QTreeView*>("Tree");
    vellora::Catalogue& catalogue = form->catalogue();
    std::printf("%-60s %8.3f s\n", "window: made, loaded and shown", shown);
    std::printf("%-60s %8zu\n", "window: nodes", catalogue.nodeCount());
    std::printf("%-60s %8.1f MiB  (goal < 100 MiB)\n", "window: resident size, catalogue shown", residentMiB());

    vellora::CatalogueNode* author = nullptr;
    const double added = secondsOf([&] {
        // With a null parent the node lands at the top level, so its row alone is enough to find
        // its index below.
        author = catalogue.appendNode(nullptr, "\xc0\xe2\xf2\xee\xf0 10000");
        for (int i = 0; i < 10000; ++i)
            catalogue.appendBook(author, "Book " + std::to_string(i), "/library/book" + std::to_string(i) + ".txt");
        QApplication::processEvents();
    });
    std::printf("%-60s %8.3f s\n", "window: 10,000 books added under the view", added);

    // Taken only after the insertions, since a plain QModelIndex is not kept up to date when rows
    // change.
    const QModelIndex authorIndex = form->model()->index(author->row(), 0);
    const double expanded = secondsOf([&] {
        tree->scrollTo(authorIndex, QAbstractItemView::PositionAtTop);
        tree->expand(authorIndex);
        // repaint() paints before it returns; update() would only queue the paint, which would
        // then fall outside the timing.
        tree->viewport()->repaint();
    });
    std::printf("%-60s %8.4f s\n", "window: expanding the author of 10,000 books", expanded);

    QScrollBar* bar = tree->verticalScrollBar();
    double slowest = 0;
    int pages = 0;
    const double scrolled = secondsOf([&] {
        // Starts where the expansion left the view. setValue() clamps to the maximum, so a short
        // last page still ends the loop: with a maximum of 100 and a step of 30, 0 takes four
        // pages (30, 60, 90, 100).
        while (bar->value() < bar->maximum()) {
            slowest = std::max(slowest, secondsOf([&] {
                bar->setValue(bar->value() + bar->pageStep());
                tree->viewport()->repaint();
            }));
            ++pages;
        }
    });
    std::printf("%-60s %8.3f s\n", "window: scrolling to the end, page by page", scrolled);
    std::printf("%-60s %8d\n", "window: pages scrolled", pages);
    std::printf("%-60s %8.4f s\n", "window: slowest page", slowest);

    const double jumped = secondsOf([&] {
        bar->setValue(0);
        // Painted between the two jumps, or the top would never be drawn and only the end would be
        // measured.
        tree->viewport()->repaint();
        bar->setValue(bar->maximum());
        tree->viewport()->repaint();
    });
    std::printf("%-60s %8.4f s\n", "window: top to end and back in one jump", jumped);

    const double closed = secondsOf([&] { form->close(); });
    // Timed apart from the save. The tree, catalogue, author and bar pointers all dangle from here
    // on.
    const double destroyed = secondsOf([&] { form.reset(); });
    std::printf("%-60s %8.3f s\n", "window: close (the save)", closed);
    std::printf("%-60s %8.3f s\n", "window: destroyed with its tree", destroyed);
    return 0;
}
