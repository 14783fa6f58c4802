// SPDX-License-Identifier: GPL-3.0-or-later

#include "FindBar.h"

#include "catalogue/Catalogue.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using vellora::Catalogue;
using vellora::CatalogueNode;
using vellora::app::FindBar;

// A bar over a small catalogue, with the part of the window it talks to: the node it finds becomes current.
class FindBarTest : public ::testing::Test
{
protected:
    // Read from the top, the tree runs Tolstoy, War and Peace, ПУШКИН, Tales, Tsar Saltan, Gogol,
    // and the expected results below follow that order. No node is current at first.
    void SetUp() override
    {
        CatalogueNode* tolstoy = tree.appendNode(nullptr, "Tolstoy");
        tree.appendBook(tolstoy, "War and Peace", "/books/war.txt");
        CatalogueNode* pushkin = tree.appendNode(nullptr, "\xCF\xD3\xD8\xCA\xC8\xCD"); // ПУШКИН
        CatalogueNode* tales = tree.appendNode(pushkin, "Tales");
        tree.appendBook(tales, "Tsar Saltan", "/books/saltan.txt");
        tree.appendNode(nullptr, "Gogol");

        // The bar asks for the current node through this callback, and the slot below stores each
        // find there, so one search starts where the last one ended.
        bar = std::make_unique<FindBar>(tree, [this] { return current; });
        QObject::connect(bar.get(), &FindBar::nodeFound, [this](CatalogueNode* node) {
            current = node;
            ++found;
        });
        bar->open();
        text = bar->findChild<QLineEdit*>("FindText");
        ASSERT_NE(text, nullptr);
        ASSERT_NE(bar->findChild<QLabel*>("FindNote"), nullptr);
    }

    // QTest::keyClicks knows only the keys of ASCII; other characters come as the text of a key event.
    void type(const QString& typed)
    {
        for (const QChar c : typed)
            QTest::sendKeyEvent(QTest::Click, text, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    std::string currentText() const { return current ? std::string(current->text()) : "(none)"; }
    QString shownNote() const { return bar->findChild<QLabel*>("FindNote")->text(); }

    Catalogue tree;
    const CatalogueNode* current = nullptr;
    int found = 0;
    std::unique_ptr<FindBar> bar;
    QLineEdit* text = nullptr;
};

// "a" passes Tolstoy and stops at War and Peace, which also holds "ar" and "ar ". Only "ar s"
// fails there, and the search moves on to Tsar Saltan, with letter case ignored.
TEST_F(FindBarTest, TypingFindsFromTheCurrentNodeWhichMayStillMatch)
{
    EXPECT_EQ(bar->objectName(), "FindBar");
    QTest::keyClick(text, Qt::Key_A);
    EXPECT_EQ(currentText(), "War and Peace");
    // "ar" still matches the node shown, so it stays.
    QTest::keyClick(text, Qt::Key_R);
    EXPECT_EQ(currentText(), "War and Peace");
    QTest::keyClicks(text, " s");
    EXPECT_EQ(currentText(), "Tsar Saltan");
    EXPECT_EQ(shownNote(), "");
}

// Just Tolstoy and Gogol contain an "o", so each second step in one direction has to wrap. The
// note belongs to the step that wrapped: the next one that does not wrap clears it.
TEST_F(FindBarTest, EnterAndF3GoForwardShiftF3BackAndBothWrapWithANote)
{
    QTest::keyClicks(text, "o");
    ASSERT_EQ(currentText(), "Tolstoy");
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(currentText(), "Gogol");
    EXPECT_EQ(shownNote(), "");
    QTest::keyClick(text, Qt::Key_F3);
    EXPECT_EQ(currentText(), "Tolstoy");
    EXPECT_EQ(shownNote(), "Reached the end, continued from the top");
    QTest::keyClick(text, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(currentText(), "Gogol");
    EXPECT_EQ(shownNote(), "");
    QTest::keyClick(text, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(currentText(), "Tolstoy");
    QTest::keyClick(text, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(currentText(), "Gogol");
    EXPECT_EQ(shownNote(), "Reached the top, continued from the end");
}

TEST_F(FindBarTest, NoMatchSaysSoAndLeavesTheCurrentNode)
{
    QTest::keyClicks(text, "Tal");
    ASSERT_EQ(currentText(), "Tales");
    // Typing "Tal" has already raised the counter. From zero, it shows that neither the failed
    // typing nor F3 reported a node.
    found = 0;
    QTest::keyClicks(text, "x");
    EXPECT_EQ(shownNote(), "No match");
    EXPECT_EQ(currentText(), "Tales");
    QTest::keyClick(text, Qt::Key_F3);
    EXPECT_EQ(shownNote(), "No match");
    EXPECT_EQ(found, 0);
    // A character the code page lacks cannot be in any node: encoded as "?", it would find the question mark.
    tree.appendNode(nullptr, "Why?");
    text->clear();
    EXPECT_EQ(shownNote(), "");
    type(QString::fromUtf8("Why"));
    ASSERT_EQ(currentText(), "Why?");
    // The text is now "Whyé". With é encoded as "?" it would be "Why?" and match the current node,
    // so the bar has to refuse it before comparing bytes.
    type(QString::fromUtf8("\u00E9"));
    EXPECT_EQ(shownNote(), "No match");
    EXPECT_EQ(currentText(), "Why?");
}

// The typed п is EF in code page 1251 and the stored П is CF, so folding the case of ASCII letters
// alone would not find this node.
TEST_F(FindBarTest, FindsCyrillicWithLetterCaseIgnored)
{
    type(QString::fromUtf8("пушк"));
    EXPECT_EQ(currentText(), "\xCF\xD3\xD8\xCA\xC8\xCD");
}

TEST_F(FindBarTest, EscapeClosesTheBarAndSaysSo)
{
    QTest::keyClicks(text, "Tol");
    // Made after the typing and just before Escape, so the count covers the closing alone.
    QSignalSpy closed(bar.get(), &FindBar::closed);
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(closed.count(), 1);
    // Opened again, the last text is there, selected, so typing replaces it.
    bar->open();
    EXPECT_EQ(text->selectedText(), "Tol");
    EXPECT_FALSE(bar->isHidden());
    QTest::keyClicks(text, "Gog");
    EXPECT_EQ(text->text(), "Gog");
    EXPECT_EQ(currentText(), "Gogol");
}

} // namespace
