// The main window's commands through their real handlers, over a large catalogue shown in the tree (drawn off
// screen unless a display is asked for). Each figure includes the events that follow the handler, so the view's
// own relayout and repaint count too.
#include "../Measure.h"

#include "CatalogueModel.h"
#include "Form1.h"
#include "ScratchDirectory.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"

#include <QApplication>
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
        printSpread("Sort by name, whole tree, AlphaSort1Click", spreadOf(sortByName));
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vellora-window-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
