// SPDX-License-Identifier: GPL-3.0-or-later

#include "Form1.h"
#include "ImportWait.h"
#include "OpenDialog.h"
#include "TempDirectory.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using vellora::app::MessageBox;
using vellora::app::OpenDialog;
using vellora::test::TempDirectory;
using vellora::test::waitForImports;

// A first start: no catalogue yet, the options at their defaults.
class FirstUseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageBox::clearAnswers();
        MessageBox::takeShown();
        OpenDialog::clearAnswers();
        form = std::make_unique<TForm1>(dir.pathOf("vellora"));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override
    {
        for (QWidget* popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget())
            popup->close();
        EXPECT_TRUE(MessageBox::takeShown().empty()) << "a box no test expected";
        MessageBox::clearAnswers();
        OpenDialog::clearAnswers();
    }

    QLabel* hint() const { return form->findChild<QLabel*>("EmptyTreeHint"); }
    QTreeView* tree() const { return form->findChild<QTreeView*>("Tree"); }
    QString message() const { return form->findChild<QStatusBar*>("StatusBar1")->currentMessage(); }
    void add(const std::vector<std::string>& paths)
    {
        OpenDialog::setNextAnswer(paths);
        form->findChild<QAction*>("Addfiles1")->trigger();
        waitForImports(*form);
    }
    // Books whose heads are Russian, in UTF-8 as today's files mostly are.
    std::vector<std::string> utf8Books(int count) const
    {
        const char* const heads[] = {" Толстой. Война и мир\nТом первый\n", " Чехов. Степь\nИстория одной поездки\n",
            " Бунин. Тёмные аллеи\nРассказы\n", " Гоголь. Нос\nПовесть\n", " Пушкин. Капитанская дочка\n"};
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i)
            paths.push_back(dir.write("book" + std::to_string(i) + ".txt", heads[i % 5]));
        return paths;
    }

    TempDirectory dir;
    std::unique_ptr<TForm1> form;
};

TEST_F(FirstUseTest, AnEmptyTreeSaysHowToAddBooksAndGoesOnceThereAreSome)
{
    ASSERT_NE(hint(), nullptr);
    EXPECT_TRUE(hint()->isVisible());
    EXPECT_EQ(hint()->text(),
        "The catalogue is empty.\n\nAdd books with Add > Add file(s) or Add > Add dir, or drop files and folders "
        "here.");
    EXPECT_TRUE(tree()->viewport()->rect().contains(hint()->geometry()));
    // The hint takes no click: the right button over it opens the empty area's context menu.
    QTest::mouseClick(tree()->viewport(), Qt::RightButton, {}, hint()->geometry().center());
    EXPECT_EQ(QApplication::activePopupWidget(), form->findChild<QMenu*>("PopupMenu2"));
    QApplication::activePopupWidget()->close();

    add(utf8Books(1));
    EXPECT_FALSE(hint()->isVisible());
    MessageBox::setNextAnswer(QMessageBox::Yes);
    form->findChild<QAction*>("Removeall1")->trigger();
    EXPECT_EQ(MessageBox::takeShown().size(), 1u) << "the confirmation";
    EXPECT_TRUE(hint()->isVisible());
    // An undo of Remove all brings the books and takes the hint away again.
    form->undoLastChange();
    EXPECT_FALSE(hint()->isVisible());
}

// The hint is placed when it shows: a window that starts on books never shows it, and one resized while it held
// books fits it to its new size once they are gone.
TEST_F(FirstUseTest, TheHintIsPlacedForTheTreeAsItIsWhenItShows)
{
    add(utf8Books(2));
    form->close();
    form.reset();
    form = std::make_unique<TForm1>(dir.pathOf("vellora"));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_EQ(form->catalogue().topLevelCount(), 2u);
    EXPECT_FALSE(hint()->isVisible());

    form->resize(form->size() + QSize(240, 120));
    QApplication::processEvents();
    MessageBox::setNextAnswer(QMessageBox::Yes);
    form->findChild<QAction*>("Removeall1")->trigger();
    EXPECT_EQ(MessageBox::takeShown().size(), 1u) << "the confirmation";
    EXPECT_TRUE(hint()->isVisible());
    const QRect area = tree()->viewport()->rect();
    const int margin = hint()->fontMetrics().averageCharWidth() * 2;
    EXPECT_EQ(hint()->geometry(), area.adjusted(margin, margin, -margin, -margin));
}

TEST_F(FirstUseTest, BooksInAnotherCodePageThanTheFixedOneAreToldOfWithTheCommandThatReadsThem)
{
    add(utf8Books(5));
    EXPECT_EQ(message(),
        "Added 5 books, none of them \"Dead\" or \"Empty\". Many titles look written in another code page: take the "
        "import back with Ctrl+Z, choose Title encoding > Auto and add the books again.");

    // Read as Auto reads them, they tell of nothing more.
    form->undoLastChange();
    form->findChild<QAction*>("Enc4")->trigger();
    add(utf8Books(5));
    EXPECT_EQ(message(), "Added 5 books, none of them \"Dead\" or \"Empty\".");
}

TEST_F(FirstUseTest, BooksInTheFixedCodePageOrInAsciiAreNotToldOf)
{
    std::vector<std::string> paths;
    // "Толстой. Война и мир" in code page 866, the default.
    paths.push_back(dir.write("dos.txt", " \x92\xAE\xAB\xE1\xE2\xAE\xA9. \x82\xAE\xA9\xAD\xA0 \xA8 \xAC\xA8\xE0\n"));
    for (int i = 0; i < 5; ++i)
        paths.push_back(dir.write("latin" + std::to_string(i) + ".txt", " Tolstoy. War and Peace\n"));
    add(paths);
    EXPECT_EQ(message(), "Added 6 books, none of them \"Dead\" or \"Empty\".");
    // Two books of another code page among many are not many.
    std::vector<std::string> mixed = utf8Books(2);
    for (int i = 0; i < 8; ++i)
        mixed.push_back(dir.write("more" + std::to_string(i) + ".txt",
            " \x92\xAE\xAB\xE1\xE2\xAE\xA9. \x82\xAE\xA9\xAD\xA0 \xA8 \xAC\xA8\xE0\n"));
    add(mixed);
    EXPECT_EQ(message(), "Added 10 books, none of them \"Dead\" or \"Empty\".");
}

} // namespace
