// vellora-window-import-bench LIBRARY VELLORA-CLI [ROUNDS]: the recursive import of LIBRARY (mask *.*) through
// the window's Add dir, the tree shown and painted and the progress dialog up, against the same import by
// vellora-cli add, in alternating rounds. Prints the median of each and their ratio.
#include "../Measure.h"
#include "Form1.h"
#include "ScratchDirectory.h"
#include "catalogue/Catalogue.h"
#include "import_dialog/Form2.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include <algorithm>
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

struct WindowRound
{
    double import = 0;
    double close = 0;
    std::size_t nodes = 0;
};

WindowRound runWindow(const fs::path& dir, const std::string& library)
{
    fs::remove(dir / "Vellora.dat");
    WindowRound round;
    auto form = std::make_unique<TForm1>((dir / "vellora").string());
    // The add-directory dialog opens the current directory as it is made. Only it: the window's file dialog
    // lists its own directory in the background, and a large library there would be listed during the import.
    if (::chdir(library.c_str()) != 0)
        throw std::runtime_error("cannot enter " + library);
    form->setForm2(new TForm2(form.get()));
    if (::chdir(dir.c_str()) != 0)
        throw std::runtime_error("cannot enter " + dir.string());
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
    round.import = secondsOf([&] {
        adddir->trigger();
        QApplication::processEvents();
    });
    round.nodes = form->catalogue().nodeCount();
    round.close = secondsOf([&] { form->close(); });
    return round;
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
    if (::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "cannot enter %s\n", dir.c_str());
        return 1;
    }
    try {
        std::vector<double> cliTimes;
        std::vector<double> windowTimes;
        std::vector<double> closeTimes;
        std::size_t nodes = 0;
        for (int i = 0; i < rounds; ++i) {
            cliTimes.push_back(secondsOf([&] { runCli(cli, (dir / "cli.dat").string(), library); }));
            const WindowRound round = runWindow(dir, library);
            windowTimes.push_back(round.import);
            closeTimes.push_back(round.close);
            nodes = round.nodes;
        }
        std::printf("%-60s %8zu\n", "import in the window: nodes", nodes);
        std::printf("%-60s %8.3f s\n", "import: vellora-cli add (whole command, median)", median(cliTimes));
        std::printf("%-60s %8.3f s\n", "import: the window's Add dir (median)", median(windowTimes));
        std::printf("%-60s %8.2f x\n", "import: window / vellora-cli", median(windowTimes) / median(cliTimes));
        std::printf("%-60s %8.3f s\n", "import: the window's close after it (the save)", median(closeTimes));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vellora-window-import-bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
