// SPDX-License-Identifier: GPL-3.0-or-later

// vellora-window-index-bench INDEX: a library dump's index (as vellora-bench inpx makes it) added to an empty
// catalogue through the window's Add file(s), the tree shown and painted and the progress dialog up; then the
// window's resident size holding those books with their paths, the same index added again (adding nothing), and
// the close with its save. While each import runs, how well the window answers: the longest gap between two turns
// of its event loop and between two paints of the tree.
#include "../Measure.h"
#include "Form1.h"
#include "ImportQueue.h"
#include "OpenDialog.h"
#include "ResponsivenessProbe.h"
#include "ScratchDirectory.h"
#include "catalogue/Catalogue.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using vellora::bench::ResponsivenessProbe;
using vellora::bench::secondsOf;

struct Round
{
    double seconds = 0;
    double longestTurnGap = 0;
    double longestPaintGap = 0;
    std::size_t paints = 0;
};

// Add file(s) on the index, through the window's own handler, to the import's end.
Round addIndex(TForm1& form, const std::string& index)
{
    vellora::app::OpenDialog::setNextAnswer(vellora::app::OpenDialog::Choice(std::vector<std::string> {index}));
    auto* addFiles = form.findChild<QAction*>("Addfiles1");
    const ResponsivenessProbe probe(form.findChild<QTreeView*>("Tree")->viewport());
    Round round;
    round.seconds = secondsOf([&] {
        QEventLoop loop;
        QObject::connect(form.imports(), &vellora::app::ImportQueue::idle, &loop, &QEventLoop::quit);
        addFiles->trigger();
        if (form.importing())
            loop.exec();
    });
    round.longestTurnGap = ResponsivenessProbe::longest(probe.turnGaps());
    round.longestPaintGap = ResponsivenessProbe::longest(probe.paintGaps());
    round.paints = probe.paintGaps().size() + 1;
    return round;
}

void printRound(const char* what, const Round& round, double goal)
{
    std::printf("%-62s %8.3f s  (goal <= %.0f s)\n", what, round.seconds, goal);
    std::printf("%-62s %8.1f ms (goal <= 50 ms)\n", "  longest gap between two turns of the event loop",
        round.longestTurnGap);
    std::printf("%-62s %8.1f ms (goal <= 50 ms; %zu paints)\n", "  longest gap between two paints of the tree",
        round.longestPaintGap, round.paints);
}

QString statusMessage(TForm1& form)
{
    return form.findChild<QStatusBar*>("StatusBar1")->currentMessage();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: vellora-window-index-bench INDEX\n", stderr);
        return 2;
    }
    const std::string index = fs::absolute(argv[1]).string();
    const vellora::bench::ScratchDirectory scratch("vellora-window-index-bench");
    try {
        auto form = std::make_unique<TForm1>(scratch.executable());
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            throw std::runtime_error("the window was not exposed");
        QApplication::processEvents();
        const double before = vellora::bench::residentMiB();

        const Round first = addIndex(*form, index);
        // What the end of the import left to do (the status bar's message, a repaint) is done.
        QApplication::processEvents();
        const double resident = vellora::bench::residentMiB();
        const std::size_t nodes = form->catalogue().nodeCount();
        const QString firstMessage = statusMessage(*form);

        const Round second = addIndex(*form, index);
        const QString secondMessage = statusMessage(*form);
        const double close = secondsOf([&] { form->close(); });
        const double saved = static_cast<double>(fs::file_size(scratch.path() / "Vellora.dat")
                                 + fs::file_size(scratch.path() / "Vellora.dat.paths"))
            / (1 << 20);

        std::printf("%-62s %8zu\n", "the index's books in the window: nodes", nodes);
        std::printf("  %s\n  %s\n", qPrintable(firstMessage), qPrintable(secondMessage));
        printRound("import into the window's tree (Add file(s) to its end)", first, 1);
        std::printf("%-62s %8.1f MiB (goal <= 250 MiB; %.1f MiB before)\n",
            "resident size of the window holding them, after the import", resident, before);
        printRound("the same index again, adding nothing", second, 1);
        std::printf("%-62s %8.3f s  (goal <= 0.5 s; %.1f MiB saved)\n", "the window's close after them (the save)",
            close, saved);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vellora-window-index-bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
