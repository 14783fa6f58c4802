// SPDX-License-Identifier: GPL-3.0-or-later

#include "CatalogueModel.h"
#include "FileContents.h"
#include "Form1.h"
#include "ScopedEnvironment.h"
#include "TempDirectory.h"
#include "Unprivileged.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"

#ifdef VELLORA_HELD_CLI_PATH
#include "../cli/HeldCli.h"
#endif

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sys/stat.h>

namespace {

using vellora::app::CatalogueModel;
using vellora::app::MessageBox;
using vellora::test::readFile;
using vellora::test::TempDirectory;

// The window as the program starts it: made over the catalogue in its directory, shown, the tree with the focus.
class StartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageBox::clearAnswers();
        MessageBox::takeShown();
    }
    void TearDown() override
    {
        EXPECT_TRUE(MessageBox::takeShown().empty()) << "a box no test expected";
        MessageBox::clearAnswers();
    }

    void start()
    {
        form = std::make_unique<TForm1>(dir.pathOf("vellora"));
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        tree()->setFocus();
    }
    QTreeView* tree() const { return form->findChild<QTreeView*>("Tree"); }
    std::string message() const { return form->findChild<QStatusBar*>("StatusBar1")->currentMessage().toStdString(); }
    const vellora::CatalogueNode* selected() const
    {
        const auto rows = tree()->selectionModel()->selectedIndexes();
        return rows.size() == 1 ? CatalogueModel::nodeAt(rows.front()) : nullptr;
    }

    TempDirectory dir;
    std::unique_ptr<TForm1> form;
};

const std::string kDamaged = "A\r\n\tS\r\n\t\t\t\tdeep\r\nB\r\n";

// A catalogue that did not load whole is kept whole by the next save; the start says how much was read and under
// which name the file will be kept, the name of the first backup that is free.
TEST_F(StartTest, ACatalogueThatDidNotLoadWholeIsToldOfUntilTheSelectionMoves)
{
    dir.write("Vellora.dat", kDamaged);
    dir.write("Vellora.dat.bak", "an older one");
    start();
    EXPECT_EQ(message(),
        "The catalogue did not load whole: 2 nodes were read. The whole file is kept as Vellora.dat.1.bak when the "
        "catalogue is next saved.");
    QTest::keyClick(tree(), Qt::Key_Down);
    EXPECT_EQ(message(), "");
    form->close();
    EXPECT_EQ(readFile(dir.pathOf("Vellora.dat.1.bak")), kDamaged);
    EXPECT_EQ(readFile(dir.pathOf("Vellora.dat.bak")), "an older one");
}

// A paths file that gave no paths is told of with why, and kept by the save at the end before it is replaced.
TEST_F(StartTest, APathsFileThatDidNotLoadIsToldOfAndKept)
{
    dir.write("Vellora.dat", "A\r\n\tB\r\n");
    dir.write("Vellora.dat.paths", "not a paths file");
    start();
    EXPECT_EQ(message(),
        "The books' paths did not load (it is damaged, cut short or not a paths file of this program). Their file is "
        "kept as Vellora.dat.paths.bak when the catalogue is next saved.");
    form->close();
    EXPECT_EQ(readFile(dir.pathOf("Vellora.dat.paths.bak")), "not a paths file");
}

// Where the books' paths can be kept neither beside the catalogue (a paths file its user may not write) nor in the
// data directory (a file stands where it would be made), the start says so while the reader can still act, and
// the close saves the books without their paths and says that on standard error.
TEST_F(StartTest, PathsThatCanBeKeptNowhereAreToldOfAtTheStartAndTheCatalogueIsStillSaved)
{
    // Root writes any file, so the modes are tried as nobody.
    if (vellora::test::rerunAsNobody())
        return;
    dir.write("Vellora.dat", "A\r\n");
    const std::string paths = dir.write("Vellora.dat.paths", "not theirs to write");
    ASSERT_EQ(::chmod(paths.c_str(), 0444), 0);
    dir.write("blocked", "");
    const vellora::test::ScopedEnvironment data("XDG_DATA_HOME", dir.pathOf("blocked"));
    start();
    const std::string catalogue = dir.pathOf("Vellora.dat");
    EXPECT_NE(message().find(catalogue + ": the books' paths cannot be kept (" + paths + ": Permission denied; "),
        std::string::npos)
        << message();
    EXPECT_NE(message().find("); the catalogue is saved without them"), std::string::npos) << message();
    form->catalogue().appendBook(nullptr, "Book", "/book.txt");
    ::testing::internal::CaptureStderr();
    form->close();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("vellora: " + catalogue + ": the books' paths were not kept (", 0), 0u) << said;
    EXPECT_EQ(readFile(catalogue), "A\r\nBook\r\n");
    EXPECT_EQ(readFile(paths), "not theirs to write");
}

// Where they can be kept somewhere, nothing is said.
TEST_F(StartTest, PathsThatCanBeKeptAreNotToldOf)
{
    if (vellora::test::rerunAsNobody())
        return;
    dir.write("Vellora.dat", "A\r\n");
    const std::string paths = dir.write("Vellora.dat.paths", "not theirs to write");
    ASSERT_EQ(::chmod(paths.c_str(), 0444), 0);
    const vellora::test::ScopedEnvironment data("XDG_DATA_HOME", dir.pathOf("data"));
    start();
    // Only that it did not load, which it did not: "not theirs to write" is no paths file.
    EXPECT_EQ(message().find("cannot be kept"), std::string::npos) << message();
    EXPECT_EQ(message().rfind("The books' paths did not load (", 0), 0u) << message();
}

// The message is longer than the bar of a window at its first size; resting the pointer on the bar shows it
// whole, and the version once it has gone.
TEST_F(StartTest, TheMessageOfAPartlyLoadedCatalogueIsReadableWholeOverTheBar)
{
    dir.write("Vellora.dat", kDamaged);
    start();
    auto* bar = form->findChild<QStatusBar*>("StatusBar1");
    const QString told = bar->currentMessage();
    ASSERT_FALSE(told.isEmpty());
    ASSERT_GT(bar->fontMetrics().horizontalAdvance(told), bar->width()) << "the message fits: nothing to show";

    const auto toolTipOver = [bar] {
        QToolTip::hideText();
        const QPoint at = bar->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, bar->mapToGlobal(at));
        QApplication::sendEvent(bar, &help);
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        return shown.toPlainText();
    };
    EXPECT_EQ(toolTipOver(), told);
    QTest::keyClick(tree(), Qt::Key_Down);
    ASSERT_EQ(message(), "");
    EXPECT_TRUE(toolTipOver().startsWith("Vellora ")) << toolTipOver().toStdString();
    QToolTip::hideText();
}

TEST_F(StartTest, ACatalogueThatLoadedWholeIsNotToldOf)
{
    dir.write("Vellora.dat", "A\r\n\tB\r\n");
    start();
    EXPECT_EQ(message(), "");
}

// Taking the focus, the tree makes its first row current without selecting it; the first Down selects that row
// instead of going on to the second.
TEST_F(StartTest, TheFirstDownSelectsTheFirstRow)
{
    dir.write("Vellora.dat", "A\r\nB\r\nC\r\n");
    start();
    ASSERT_EQ(selected(), nullptr);
    QTest::keyClick(tree(), Qt::Key_Down);
    EXPECT_EQ(selected(), form->catalogue().topLevel(0));
    QTest::keyClick(tree(), Qt::Key_Down);
    EXPECT_EQ(selected(), form->catalogue().topLevel(1));
    EXPECT_EQ(CatalogueModel::nodeAt(tree()->currentIndex()), form->catalogue().topLevel(1));
}

#ifdef VELLORA_HELD_CLI_PATH
// While vellora-cli adds to the catalogue (held once it has loaded it), a window start cannot have it: it says so in
// a box naming the file and on stderr, and ends without saving; the command then saves as if nothing had happened.
TEST_F(StartTest, WhileTheCommandLineHoldsTheCatalogueAStartSaysItIsInUseByAnotherProgram)
{
    dir.write("Vellora.dat", "Mine\r\n");
    const std::string book = dir.write("book.txt", " Author. Title\n");
    vellora::test::HeldCli cli("loaded", {"add", dir.pathOf("Vellora.dat"), book},
        vellora::test::CliProcess::Output::toFiles(dir.pathOf("cli.out"), dir.pathOf("cli.err")));
    ASSERT_TRUE(cli.awaitPoint()) << readFile(dir.pathOf("cli.err"));
    {
        TForm1 window(dir.pathOf("vellora"));
        EXPECT_TRUE(window.catalogueHeldElsewhere());
        MessageBox::setNextAnswer(QMessageBox::Ok);
        ::testing::internal::CaptureStderr();
        window.reportCatalogueInUse();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(dir.pathOf("Vellora.dat") + " is in use by another program"), std::string::npos) << said;
        auto boxes = MessageBox::takeShown();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes[0].text.toStdString(),
            "Cannot open the catalogue\n" + dir.pathOf("Vellora.dat") + "\nIt is in use by another program.");
    }
    cli.release();
    EXPECT_EQ(cli.process().wait(), 0) << readFile(dir.pathOf("cli.err"));
    EXPECT_EQ(readFile(dir.pathOf("Vellora.dat")), "Mine\r\nAuthor\r\n\tTitle\r\n");
}
#endif

TEST_F(StartTest, AWindowAloneOnItsCatalogueHoldsItAsItsOwn)
{
    dir.write("Vellora.dat", "Mine\r\n");
    start();
    EXPECT_FALSE(form->catalogueHeldElsewhere());
}

} // namespace
