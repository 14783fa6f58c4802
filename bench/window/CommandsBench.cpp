// SPDX-License-Identifier: GPL-3.0-or-later

// The main window's commands through their real handlers, over a large catalogue shown in the tree (drawn off
// screen unless a display is asked for). Each figure includes the events that follow the handler, so the view's
// own relayout and repaint count too.
#include "../Measure.h"

#include "CatalogueModel.h"
#include "Form1.h"
#include "ScratchDirectory.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"
#include "catalogue/InsertBook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vellora;
using namespace vellora::bench;

constexpr int kRuns = 5;

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The window as a person meets it: the catalogue beside the program loaded into the shown tree.
class ShownWindow
{
public:
    explicit ShownWindow(const std::filesystem::path& dir)
        : m_form(std::make_unique<TForm1>((dir / "vellora").string()))
    {
        m_form->show();
        if (!QTest::qWaitForWindowExposed(m_form.get()))
            throw std::runtime_error("the window was not shown");
        settle();
    }

    TForm1& form() { return *m_form; }
    QTreeView& tree() { return *m_form->findChild<QTreeView*>("Tree"); }
    QModelIndex indexOf(const CatalogueNode* node) { return m_form->model()->indexOf(node); }

private:
    std::unique_ptr<TForm1> m_form;
};

double timed(const std::function<void()>& work)
{
    return secondsOf([&] {
        work();
        settle();
    });
}

// Notes whether a widget has been sent a paint event since start().
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* watched)
        : m_watched(watched)
    {
        m_watched->installEventFilter(this);
    }
    ~PaintWatch() override { m_watched->removeEventFilter(this); }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    void start() { m_painted = false; }
    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_watched && event->type() == QEvent::Paint)
            m_painted = true;
        return false;
    }

private:
    QWidget* m_watched;
    bool m_painted = false;
};

// The shape a sort of the whole tree was once seen to stall the window on: 10,001 authors, each with 10 series of
// 5 books and 39 books without a series, added as an import adds them (each book with its path), several authors
// expanded and a book of one of them current. Prints the sort's own time and how long after its end the tree
// is painted again.
void sortTheShapeSeenToStall(const std::filesystem::path& dir)
{
    constexpr int kShapeRuns = 3;
    std::vector<double> sorts;
    std::vector<double> repaints;
    std::size_t nodes = 0;
    for (int run = 0; run < kShapeRuns; ++run) {
        std::filesystem::remove(dir / "Vellora.dat");
        ShownWindow window(dir);
        Catalogue& catalogue = window.form().catalogue();
        for (int a = 0; a < 10001; ++a) {
            // Authors and titles out of order, so that the sort has every level to change.
            const std::string author = "Author " + std::to_string((a * 7919) % 10001);
            const std::string directory = "/library/" + std::to_string(a) + "/";
            for (int series = 0; series < 10; ++series) {
                for (int book = 0; book < 5; ++book) {
                    InsertBook(catalogue, author, "Series " + std::to_string((series * 3) % 10),
                        "Book " + std::to_string((book * 3) % 5),
                        directory + std::to_string(series) + "-" + std::to_string(book) + ".txt");
                }
            }
            for (int book = 0; book < 39; ++book) {
                InsertBook(catalogue, author, "", "Title " + std::to_string((book * 17) % 39),
                    directory + "t" + std::to_string(book) + ".txt");
            }
        }
        nodes = catalogue.nodeCount();
        QTreeView& tree = window.tree();
        for (std::size_t row = 0; row < 10001; row += 1250)
            tree.expand(window.indexOf(catalogue.topLevel(row)));
        tree.setCurrentIndex(window.indexOf(catalogue.topLevel(2500)->child(12)));
        settle();

        PaintWatch watch(tree.viewport());
        sorts.push_back(secondsOf([&] { window.form().AlphaSort1Click(); }));
        // Until the round of events in which the tree was painted has ended, the view's relayout and the paint
        // itself included.
        watch.start();
        QElapsedTimer waited;
        waited.start();
        while (!watch.painted() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        repaints.push_back(watch.painted() ? static_cast<double>(waited.nsecsElapsed()) / 1e9 : 60.0);
    }
    std::printf("the shape a sort was seen to stall on: %zu nodes, 9 authors expanded\n", nodes);
    printSpread("Sort by name, AlphaSort1Click (goal < 0.4 s)", spreadOf(sorts));
    printSpread("  from its end to the tree painted again (goal < 0.1 s)", spreadOf(repaints));
}

CatalogueNode* addAuthor(Catalogue& catalogue, int books)
{
    CatalogueNode* author = catalogue.appendNode(nullptr, "Bench author");
    for (int i = 0; i < books; ++i) {
        const std::string title = "Book " + std::to_string(i);
        catalogue.appendBook(author, title, "/library/bench/" + title + ".txt");
    }
    return author;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: vellora-window-bench CATALOGUE\n", stderr);
        return 2;
    }
    try {
        const ScratchDirectory scratch("vellora-commands-bench", argv[1]);
        const std::filesystem::path& dir = scratch.path();
        std::size_t nodes = 0;

        std::vector<double> removeAll;
        std::vector<double> undoRemoveAll;
        std::vector<double> sortByName;
        std::vector<double> undoSort;
        for (int run = 0; run < kRuns; ++run) {
            {
                ShownWindow window(dir);
                nodes = window.form().catalogue().nodeCount();
                app::MessageBox::setNextAnswer(QMessageBox::Yes);
                removeAll.push_back(timed([&] { window.form().Removeall1Click(); }));
                if (!window.form().catalogue().isEmpty())
                    throw std::runtime_error("Remove all left nodes");
                undoRemoveAll.push_back(timed([&] { window.form().undoLastChange(); }));
                if (window.form().catalogue().nodeCount() != nodes)
                    throw std::runtime_error("the undo of Remove all did not give every node back");
            }
            {
                ShownWindow window(dir);
                sortByName.push_back(timed([&] { window.form().AlphaSort1Click(); }));
                undoSort.push_back(timed([&] { window.form().undoLastChange(); }));
            }
        }
        app::MessageBox::takeShown();
        std::printf("window over %zu nodes\n", nodes);
        printSpread("Remove all (confirmed), Removeall1Click", spreadOf(removeAll));
        printSpread("its undo, Ctrl+Z (goal: under 0.3 s)", spreadOf(undoRemoveAll));
        printSpread("Sort by name, whole tree, AlphaSort1Click (goal < 0.4 s)", spreadOf(sortByName));
        printSpread("its undo, Ctrl+Z (goal: under 0.3 s)", spreadOf(undoSort));

        ShownWindow window(dir);
        Catalogue& catalogue = window.form().catalogue();
        QTreeView& tree = window.tree();
        std::vector<double> expand;
        std::vector<double> scroll;
        std::vector<double> removeAuthor;
        std::vector<double> edit;
        for (int run = 0; run < kRuns; ++run) {
            CatalogueNode* author = addAuthor(catalogue, 10000);
            const QModelIndex index = window.indexOf(author);
            tree.setCurrentIndex(index);
            tree.scrollTo(index);
            settle();
            expand.push_back(timed([&] { tree.expand(index); }));
            scroll.push_back(timed([&] { tree.scrollTo(window.indexOf(author->child(9999))); }));
            tree.scrollTo(index);
            settle();
            removeAuthor.push_back(timed([&] { window.form().Removefile1Click(); }));

            const QModelIndex book = window.indexOf(catalogue.topLevel(catalogue.topLevelCount() / 2)->firstChild());
            tree.setCurrentIndex(book);
            tree.scrollTo(book);
            tree.edit(book);
            settle();
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            if (!editor)
                throw std::runtime_error("no editor opened");
            editor->setText(QStringLiteral("Edited title %1").arg(run));
            edit.push_back(timed([&] { QTest::keyClick(editor, Qt::Key_Return); }));
        }
        printSpread("Expand an author of 10,000 books", spreadOf(expand));
        printSpread("Scroll to that author's last book", spreadOf(scroll));
        printSpread("Remove that expanded author, Removefile1Click", spreadOf(removeAuthor));
        printSpread("In-place edit accepted with Enter", spreadOf(edit));
        std::printf("%-58s %8.1f MiB\n", "resident with the catalogue shown", residentMiB());

        const ScratchDirectory shape("vellora-commands-bench-shape");
        sortTheShapeSeenToStall(shape.path());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vellora-window-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
