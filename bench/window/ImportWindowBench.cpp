// SPDX-License-Identifier: GPL-3.0-or-later

// vellora-window-import-bench LIBRARY VELLORA-CLI [ROUNDS]: the recursive import of LIBRARY (mask *.*) through
// the window's Add dir, the tree shown and painted and the progress dialog up, against the same import by
// vellora-cli add, in alternating rounds: once with the window started elsewhere, once started inside the
// library's directory (where its dialogs open). Prints the median of each and their ratio, and, from a round of
// its own, how long a repaint of the tree waits at most while the import runs and the longest gap between two
// turns of the event loop.
#include "../Measure.h"
#include "Form1.h"
#include "ImportQueue.h"
#include "ResponsivenessProbe.h"
#include "ScratchDirectory.h"
#include "catalogue/Catalogue.h"
#include "import_dialog/Form2.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using vellora::bench::secondsOf;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The command line's import, its output (a progress line only on a terminal) thrown away.
void runCli(const std::string& cli, const std::string& catalogue, const std::string& library)
{
    fs::remove(catalogue);
    std::vector<std::string> args {cli, "add", "--recursive", "--mask", "*.*", catalogue, library};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error("cannot start " + cli);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(cli + " add failed");
}

void enter(const fs::path& dir)
{
    if (::chdir(dir.c_str()) != 0)
        throw std::runtime_error("cannot enter " + dir.string());
}

struct WindowRound
{
    double import = 0;
    double close = 0;
    std::size_t nodes = 0;
    std::vector<double> repaintWaits;
    double longestTurnGap = 0;
};

// One import through the window: made with the current directory at start (inside the library or not), Add dir
// on the library, the run to its end, then the close with its save.
WindowRound runWindow(const fs::path& dir, const std::string& library, bool startInside, bool probe)
{
    fs::remove(dir / "Vellora.dat");
    WindowRound round;
    enter(startInside ? fs::path(library) : dir);
    auto form = std::make_unique<TForm1>((dir / "vellora").string());
    // The add-directory dialog opens the current directory as it is made: the library.
    enter(library);
    form->setForm2(new TForm2(form.get()));
    enter(dir);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        throw std::runtime_error("the window was not exposed");
    QApplication::processEvents();
    TForm2::setNextAnswer([](TForm2& dialog) {
        dialog.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(1);
        dialog.findChild<QCheckBox*>("CheckBox1")->setChecked(true);
        return int(QDialog::Accepted);
    });
    auto* adddir = form->findChild<QAction*>("Adddir1");
    std::unique_ptr<vellora::bench::ResponsivenessProbe> repaints;
    if (probe)
        repaints = std::make_unique<vellora::bench::ResponsivenessProbe>(form->findChild<QTreeView*>("Tree")->viewport());
    round.import = secondsOf([&] {
        QEventLoop loop;
        QObject::connect(form->imports(), &vellora::app::ImportQueue::idle, &loop, &QEventLoop::quit);
        adddir->trigger();
        if (form->importing())
            loop.exec();
    });
    if (repaints) {
        round.repaintWaits = repaints->waits();
        round.longestTurnGap = vellora::bench::ResponsivenessProbe::longest(repaints->turnGaps());
    }
    repaints.reset();
    round.nodes = form->catalogue().nodeCount();
    round.close = secondsOf([&] { form->close(); });
    return round;
}

struct Comparison
{
    std::vector<double> cli;
    std::vector<double> window;
    std::vector<double> close;
    std::size_t nodes = 0;
};

Comparison compare(const fs::path& dir, const std::string& library, const std::string& cli, int rounds, bool inside)
{
    Comparison c;
    for (int i = 0; i < rounds; ++i) {
        c.cli.push_back(secondsOf([&] { runCli(cli, (dir / "cli.dat").string(), library); }));
        const WindowRound round = runWindow(dir, library, inside, false);
        c.window.push_back(round.import);
        c.close.push_back(round.close);
        c.nodes = round.nodes;
    }
    return c;
}

void printComparison(const char* where, const Comparison& c)
{
    std::printf("%s\n", where);
    vellora::bench::printSpread("  import: vellora-cli add (whole command)", vellora::bench::spreadOf(c.cli));
    vellora::bench::printSpread("  import: the window's Add dir", vellora::bench::spreadOf(c.window));
    std::printf("%-60s %8.2f x\n", "  import: window / vellora-cli, medians (goal at most 1.1)",
        median(c.window) / median(c.cli));
    vellora::bench::printSpread("  import: the window's close after it (the save)", vellora::bench::spreadOf(c.close));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 3 || argc > 4) {
        std::fputs("usage: vellora-window-import-bench LIBRARY VELLORA-CLI [ROUNDS]\n", stderr);
        return 2;
    }
    const std::string library = fs::absolute(argv[1]).string();
    const std::string cli = fs::absolute(argv[2]).string();
    const int rounds = argc == 4 ? std::max(1, std::atoi(argv[3])) : 5;
    const vellora::bench::ScratchDirectory scratch("vellora-window-import-bench");
    const fs::path& dir = scratch.path();
    try {
        const Comparison elsewhere = compare(dir, library, cli, rounds, false);
        const Comparison inside = compare(dir, library, cli, rounds, true);
        std::printf("%-60s %8zu\n", "import in the window: nodes", elsewhere.nodes);
        printComparison("the window started outside the library:", elsewhere);
        printComparison("the window started inside the library's directory:", inside);

        const WindowRound probed = runWindow(dir, library, false, true);
        std::vector<double> waits = probed.repaintWaits;
        if (waits.empty())
            throw std::runtime_error("no repaint during the import");
        std::sort(waits.begin(), waits.end());
        std::printf("%-60s %8zu\n", "repaints asked for during the import (one every 5 ms)", waits.size());
        std::printf("%-60s %8.1f ms\n", "repaint wait during the import: median", waits[waits.size() / 2]);
        std::printf("%-60s %8.1f ms\n", "repaint wait during the import: 99th percentile",
            waits[std::min(waits.size() - 1, waits.size() * 99 / 100)]);
        std::printf("%-60s %8.1f ms\n", "repaint wait during the import: longest (goal 50)", waits.back());
        std::printf("%-60s %8.1f ms\n", "event loop during the import: longest gap (goal 50)", probed.longestTurnGap);
        std::printf("%-60s %8.3f s\n", "import with repaints asked for", probed.import);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vellora-window-import-bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
