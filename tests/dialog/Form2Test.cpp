// SPDX-License-Identifier: GPL-3.0-or-later

#include "import_dialog/Form2.h"

#include "TempDirectory.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vellora::test::TempDirectory;

// Operates the directory dialog as a user would, with mouse, keys and focus, and checks the
// directory, mask and check box it hands over. Helpers find the controls by object name and turn
// the directory tree into plain rows that can be compared. The fixture makes a temporary tree,
// enters it and replaces the dialog's mount table and error box; these are static, so this has to
// happen before a form is created and be undone afterwards. Tests that use real input first show
// and activate the form, while those on modal showings pass showModal an answer function that
// plays the user's part.
constexpr const char* unopenableMount = "/nonexistent-vellora-mount";

// Throws when the control is missing, so the test fails with the name instead of using a null
// pointer. A base class works as the type too, as in control<QWidget>, which lets a test treat
// different controls alike. The control stays owned by the form.
template<class Widget> Widget& control(TForm2& form, const char* name)
{
    auto* widget = form.findChild<Widget*>(name);
    if (!widget)
        throw std::runtime_error(std::string("no control ") + name);
    return *widget;
}

QTreeWidget& dirBox(TForm2& form)
{
    return control<QTreeWidget>(form, "DirBox1");
}

// The rows of DirBox1 from top to bottom as the user sees them, each indented by its depth.
std::vector<std::pair<int, QString>> rows(TForm2& form)
{
    std::vector<std::pair<int, QString>> shown;
    // The iterator goes through a parent before its children, which gives the order from top to
    // bottom; the depth is the number of parents above an item.
    for (QTreeWidgetItemIterator it(&dirBox(form)); *it; ++it) {
        int depth = 0;
        for (const QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent())
            ++depth;
        shown.emplace_back(depth, (*it)->text(0));
    }
    return shown;
}

// The subdirectories listed under the open directory, in their order: the rows below the chain from "/".
QStringList entries(TForm2& form)
{
    const std::string open = form.directory();
    // Each slash leads to one more row below the root: "/tmp/x/start" has three, so its chain
    // takes 1 + 3 = 4 rows. The root is a case of its own, because its single slash would count a
    // row too many.
    const auto chainLength = 1 + (open == "/" ? 0 : std::count(open.begin(), open.end(), '/'));
    QStringList names;
    const auto all = rows(form);
    // The minimum keeps the start within the list if there are fewer rows than the chain should
    // have.
    for (auto it = all.begin() + std::min<std::ptrdiff_t>(chainLength, std::ssize(all)); it != all.end(); ++it) {
        // Depths count from 0, so a chain of 4 rows ends at depth 3 and the entries below it stand
        // at depth 4.
        EXPECT_EQ(it->first, chainLength);
        names << it->second;
    }
    return names;
}

QTreeWidgetItem* row(TForm2& form, const QString& text)
{
    const auto found = dirBox(form).findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    // The search covers the chain as well as the entries, so a name used by a test must occur once
    // in the whole tree. None or several is an error, not a guess at the first.
    if (found.size() != 1)
        throw std::runtime_error("no single row " + text.toStdString());
    return found.front();
}

QPoint centreOf(TForm2& form, const QString& text)
{
    QTreeWidgetItem* item = row(form, text);
    // Scrolled into view first, because the rectangle is relative to the viewport and a row
    // outside it could not be clicked.
    dirBox(form).scrollToItem(item);
    return dirBox(form).visualItemRect(item).center();
}

// Through the window, so that the press, release, press and release become a double click as the window system's
// would; the widget overload sends a lone double-click event, which an item view takes for a press.
void doubleClick(TForm2& form, const QString& text)
{
    QWidget* viewport = dirBox(form).viewport();
    // The window handle exists only once the form has been shown, so showAndActivate has to come
    // first. The point is translated from the viewport to the form, as the event goes to the
    // window.
    QTest::mouseDClick(form.windowHandle(), Qt::LeftButton, {}, viewport->mapTo(&form, centreOf(form, text)));
}

void singleClick(TForm2& form, const QString& text)
{
    // An item view receives its mouse events on the viewport, and the rectangle's coordinates are
    // the viewport's too.
    QTest::mouseClick(dirBox(form).viewport(), Qt::LeftButton, {}, centreOf(form, text));
}

// Keyboard focus needs an active window. A failed assertion leaves only this helper, not the test
// that called it.
void showAndActivate(TForm2& form)
{
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

// Picks an item from the combo box's drop-down list with the mouse, as a user does.
void chooseFromList(QComboBox& combo, int index)
{
    combo.showPopup();
    QAbstractItemView* list = combo.view();
    // The list opens in a window of its own, which must be on screen before it can be clicked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QRect rect = list->visualRect(list->model()->index(index, combo.modelColumn()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    // A click that hit an item closes the list, so a list still open means the choice was not
    // made.
    ASSERT_FALSE(list->window()->isVisible());
}

int indexOfDrive(QComboBox& drives, const std::string& mountPoint)
{
    const int index = drives.findText(QString::fromStdString(mountPoint));
    // Without this check an unknown mount point would pass -1 on as a row to click.
    if (index < 0)
        throw std::runtime_error("no drive " + mountPoint);
    return index;
}

struct Box
{
    QString caption;
    QString text;
};

// A directory tree of its own, made the process's current directory before each dialog is created (the
// dialog's first directory), and a mount table naming the root, the tree's own top and a mount point that does
// not exist.
class Form2Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_start = makeDirectory("start");
        // Remembered before the change, so TearDown can go back.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_start);
        // Each line has the fields of a system mount table: device, mount point, type, options and
        // two numbers. The start directory lies under both "/" and the tree's top, so the dialog
        // has to choose between them.
        const std::string table = m_tree.write("mounts",
            "/dev/root / ext4 rw 0 0\n" + std::string("tmpfs ") + m_tree.path() + " tmpfs rw 0 0\n" + "/dev/sr0 "
                + unopenableMount + " iso9660 ro 0 0\n");
        TForm2::setMountTable(table);
        // Errors are recorded instead of shown, since a real message box would wait for someone to
        // close it.
        TForm2::setErrorBox([this](QWidget*, const QString& caption, const QString& text) {
            m_boxes.push_back({caption, text});
        });
    }

    void TearDown() override
    {
        // Done before the members are destroyed, so the process no longer stands in the tree when
        // m_tree goes.
        std::filesystem::current_path(m_previous);
        TForm2::setMountTable("/proc/self/mounts");
        // The function set in SetUp refers to this fixture and would outlive it if it stayed in
        // place.
        TForm2::setErrorBox({});
    }

    std::string makeDirectory(const std::string& relative)
    {
        // Makes one level only, so a test has to create the parents first.
        const std::string path = m_tree.pathOf(relative);
        if (::mkdir(path.c_str(), 0755) != 0)
            throw std::runtime_error("cannot make " + path);
        return path;
    }

    TempDirectory m_tree;
    std::string m_start;
    std::filesystem::path m_previous;
    std::vector<Box> m_boxes;
};

TEST_F(Form2Test, FirstShowingOpensTheStartDirectoryWithTheChainAboveAndVisibleSubdirectoriesBelow)
{
    for (const char* name : {"start/b10", "start/beta", "start/b2", "start/Alpha", "start/.hidden", "start/gamma"})
        makeDirectory(name);
    m_tree.write("start/file.txt", "a book");
    // A link to a directory is listed like a directory, while the one below, whose target does not
    // exist, is left out together with the plain file and the hidden directory.
    std::filesystem::create_directory_symlink(m_tree.pathOf("start/gamma"), m_tree.pathOf("start/link to gamma"));
    std::filesystem::create_directory_symlink(m_tree.pathOf("nowhere"), m_tree.pathOf("start/dangling"));

    TForm2 form;
    EXPECT_EQ(form.directory(), m_start);

    std::vector<std::pair<int, QString>> expected = {{0, "/"}};
    int depth = 0;
    // relative_path leaves out the root, which is already the first expected row, so the parts
    // begin at depth 1.
    for (const auto& part : std::filesystem::path(m_start).relative_path())
        expected.emplace_back(++depth, QString::fromStdString(part.string()));
    // The order ignores case and compares numbers by value: Alpha comes before b2, and b2 before
    // b10.
    for (const char* name : {"Alpha", "b2", "b10", "beta", "gamma", "link to gamma"})
        expected.emplace_back(depth + 1, name);
    EXPECT_EQ(rows(form), expected);
    EXPECT_EQ(dirBox(form).currentItem()->text(0), "start");
    // Both "/" and the tree's top contain the start directory; the longer mount point is the one
    // chosen.
    EXPECT_EQ(control<QComboBox>(form, "DriveComboBox1").currentText(), QString::fromStdString(m_tree.path()));
}

TEST_F(Form2Test, DoubleClickOpensAnEntryAndASingleClickOnlyHighlightsIt)
{
    makeDirectory("start/one");
    makeDirectory("start/one/deeper");
    makeDirectory("start/two");
    TForm2 form;
    showAndActivate(form);

    singleClick(form, "two");
    EXPECT_EQ(dirBox(form).currentItem()->text(0), "two");
    EXPECT_EQ(form.directory(), m_start);
    // The highlight moved, but the list still shows the same open directory.
    EXPECT_EQ(entries(form), (QStringList {"one", "two"}));

    doubleClick(form, "one");
    EXPECT_EQ(form.directory(), m_start + "/one");
    EXPECT_EQ(entries(form), QStringList {"deeper"});
    // The opened entry has become the last row of the chain and keeps the highlight.
    EXPECT_EQ(dirBox(form).currentItem()->text(0), "one");

    // An entry of the chain opens too: the list is rebuilt for it.
    doubleClick(form, "start");
    EXPECT_EQ(form.directory(), m_start);
    EXPECT_EQ(entries(form), (QStringList {"one", "two"}));
}

TEST_F(Form2Test, OkHandsOverTheOpenDirectoryNotAHighlightedEntry)
{
    makeDirectory("start/sub");
    TForm2 form;
    // Set before showModal, which runs it on the dialog in place of a user. The value it returns
    // is the result of the showing.
    TForm2::setNextAnswer([](TForm2& shown) {
        showAndActivate(shown);
        singleClick(shown, "sub");
        QTest::mouseClick(&control<QPushButton>(shown, "BitBtn1"), Qt::LeftButton);
        return shown.result();
    });
    EXPECT_EQ(form.showModal(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    // The highlight was on sub when OK was pressed, and it must not count as the choice.
    EXPECT_EQ(form.directory(), m_start);
}

// The label's text as read: the break opportunities after each "/" taken out.
QString labelText(TForm2& form)
{
    return control<QLabel>(form, "DirectoryLabel").text().remove(QChar(0x200b));
}

TEST_F(Form2Test, TheLabelNamesInFullTheDirectoryOkHandsOverAndTheHighlightedEntry)
{
    // Long enough that the path cannot stand on one line of the label, which the height checks
    // below depend on.
    const std::string deep = "start/a rather long folder name/and another one below it/sub";
    makeDirectory("start/a rather long folder name");
    makeDirectory("start/a rather long folder name/and another one below it");
    makeDirectory(deep);
    makeDirectory("start/two");
    TForm2 form;
    showAndActivate(form);
    const auto& label = control<QLabel>(form, "DirectoryLabel");
    // Right after the start the highlight is on the open directory itself, so there is no second
    // sentence about opening an entry.
    EXPECT_EQ(labelText(form), QString::fromStdString("OK adds the folder:\n" + m_start));

    singleClick(form, "two");
    EXPECT_EQ(form.directory(), m_start);
    EXPECT_EQ(labelText(form),
        QString::fromStdString(
            "OK adds the folder:\n" + m_start + "\nA double click or Enter opens \"two\" first."));

    doubleClick(form, "a rather long folder name");
    doubleClick(form, "and another one below it");
    doubleClick(form, "sub");
    ASSERT_EQ(form.directory(), m_tree.pathOf(deep));
    EXPECT_EQ(labelText(form), QString::fromStdString("OK adds the folder:\n" + m_tree.pathOf(deep)));
    // Shown whole: the label wraps inside the dialog instead of cutting the path off.
    EXPECT_TRUE(label.isVisible());
    EXPECT_TRUE(form.rect().contains(label.geometry()));
    // The label must be at least as high as its text needs at this width, or the last lines would
    // be cut off.
    EXPECT_GE(label.height(), label.heightForWidth(label.width()));
    // One line is taken by the words above the path, so a height of more than two lines means the
    // path itself was wrapped.
    EXPECT_GT(label.height(), 2 * label.fontMetrics().height()) << "the long path takes more than one line";
    EXPECT_GE(label.y(), control<QPushButton>(form, "BitBtn1").geometry().bottom());
}

TEST_F(Form2Test, EnterOpensTheHighlightedEntryAndOnTheOpenDirectoryConfirms)
{
    makeDirectory("start/sub");
    makeDirectory("start/sub/leaf");
    TForm2 form;
    showAndActivate(form);
    QTreeWidget& box = dirBox(form);
    EXPECT_EQ(QApplication::focusWidget(), &box);

    // The highlight starts on the open directory, the last row of the chain, so one step down
    // reaches its first entry.
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(box.currentItem()->text(0), "sub");
    EXPECT_EQ(form.directory(), m_start);
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(form.directory(), m_start + "/sub");
    EXPECT_TRUE(form.isVisible());

    QTest::keyClick(&box, Qt::Key_Down);
    // Qt::Key_Enter is the keypad's key and Qt::Key_Return the main one; both have to open an
    // entry.
    QTest::keyClick(&box, Qt::Key_Enter);
    EXPECT_EQ(form.directory(), m_start + "/sub/leaf");
    EXPECT_TRUE(form.isVisible());

    // After the opening the highlight rests on leaf, now the open directory, so the same key
    // confirms instead of opening.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.directory(), m_start + "/sub/leaf");
}

TEST_F(Form2Test, HiddenDirectoriesAreNotShownButCanBeTheOpenDirectory)
{
    makeDirectory("start/.config");
    makeDirectory("start/.config/app");
    // Replaces the directory entered in SetUp and has to come before the form is created. TearDown
    // still returns to the one saved earlier.
    std::filesystem::current_path(m_tree.pathOf("start/.config"));
    TForm2 form;
    EXPECT_EQ(form.directory(), m_start + "/.config");
    EXPECT_EQ(entries(form), QStringList {"app"});
    EXPECT_EQ(dirBox(form).currentItem()->text(0), ".config");

    showAndActivate(form);
    doubleClick(form, "start");
    // The start directory holds nothing but .config, so its list is empty once the dialog has left
    // the hidden directory.
    EXPECT_TRUE(entries(form).isEmpty());
}

TEST_F(Form2Test, ANameThatIsNotUtf8IsShownWithReplacementCharactersAndOpenedThroughItsBytes)
{
    // A lone 0xE9 byte is valid in a Linux file name but is not valid UTF-8.
    const std::string latin1 = "caf\xE9";
    makeDirectory("start/" + latin1);
    makeDirectory("start/" + latin1 + "/inner");
    TForm2 form;
    showAndActivate(form);
    const QString shown = QString("caf") + QChar(QChar::ReplacementCharacter);
    EXPECT_EQ(entries(form), QStringList {shown});

    doubleClick(form, shown);
    // The path must come from the stored bytes: turning the shown text back would put the
    // replacement character's bytes in place of 0xE9 and name a directory that does not exist.
    EXPECT_EQ(form.directory(), m_start + "/" + latin1);
    EXPECT_EQ(entries(form), QStringList {"inner"});
    doubleClick(form, "inner");
    EXPECT_EQ(form.directory(), m_start + "/" + latin1 + "/inner");
}

TEST_F(Form2Test, TheRootIsHandedOverAsASlashAndItsEntriesJoinWithoutDoubling)
{
    TForm2 form;
    showAndActivate(form);
    doubleClick(form, "/");
    EXPECT_EQ(form.directory(), "/");
    EXPECT_EQ(dirBox(form).topLevelItemCount(), 1);
    // The first element of the path is "/" itself, so the next one is the top directory above the
    // tree, such as "tmp".
    const QString top = QString::fromStdString(std::next(std::filesystem::path(m_start).begin())->string());
    ASSERT_TRUE(entries(form).contains(top));
    doubleClick(form, top);
    // Joining with a separator regardless would give "//tmp" instead of "/tmp".
    EXPECT_EQ(form.directory(), std::string("/").append(top.toStdString()));
}

TEST_F(Form2Test, ChoosingADriveOpensItsRootAndLaterTheLastDirectoryOpenedOnIt)
{
    makeDirectory("start/sub");
    TForm2 form;
    showAndActivate(form);
    auto& drives = control<QComboBox>(form, "DriveComboBox1");
    // Opened before the drive is changed, so there is a directory other than the start for the
    // dialog to remember.
    doubleClick(form, "sub");

    chooseFromList(drives, indexOfDrive(drives, "/"));
    EXPECT_EQ(form.directory(), "/");
    EXPECT_EQ(drives.currentText(), "/");

    chooseFromList(drives, indexOfDrive(drives, m_tree.path()));
    // Coming back opens the last directory used on this drive, not its mount point.
    EXPECT_EQ(form.directory(), m_start + "/sub");
    EXPECT_EQ(drives.currentText(), QString::fromStdString(m_tree.path()));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(Form2Test, AMountPointThatCannotBeOpenedIsReportedAndTheListKeepsItsDirectory)
{
    makeDirectory("start/sub");
    TForm2 form;
    showAndActivate(form);
    auto& drives = control<QComboBox>(form, "DriveComboBox1");
    const auto before = rows(form);

    chooseFromList(drives, indexOfDrive(drives, unopenableMount));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].caption, "Error");
    // Just the beginning is compared; the wording after the path is left open.
    EXPECT_TRUE(m_boxes[0].text.startsWith(QString("Cannot open directory\n") + unopenableMount + "\n"))
        << m_boxes[0].text.toStdString();
    EXPECT_EQ(form.directory(), m_start);
    EXPECT_EQ(rows(form), before);
    // The combo box must also go back to the drive of the directory that is still open, although
    // the user picked another one.
    EXPECT_EQ(drives.currentText(), QString::fromStdString(m_tree.path()));
}

TEST_F(Form2Test, ADirectoryGoneBeforeItIsOpenedIsReportedAndTheListKeepsItsDirectory)
{
    makeDirectory("start/gone");
    TForm2 form;
    showAndActivate(form);
    // Removed after the list was read, so the row is still there to be clicked.
    std::filesystem::remove(m_tree.pathOf("start/gone"));
    doubleClick(form, "gone");
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(form.directory(), m_start);
}

TEST_F(Form2Test, MaskIndexFollowsTheWayTheMaskWasGiven)
{
    TForm2 form;
    showAndActivate(form);
    auto& mask = control<QComboBox>(form, "ComboBox1");
    QLineEdit* edit = mask.lineEdit();
    EXPECT_EQ(form.maskIndex(), 0);
    EXPECT_EQ(form.maskText(), "Text files (*.txt)");
    EXPECT_EQ(mask.count(), 3);
    EXPECT_EQ(mask.itemText(1), "All files (*.*)");
    EXPECT_EQ(mask.itemText(2), "Book files (*.txt;*.htm;*.html;*.fb2;*.fb2.zip;*.epub;*.zip)");

    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "*.fb2");
    // A typed mask has the index -1, whatever its text.
    EXPECT_EQ(form.maskIndex(), -1);
    EXPECT_EQ(form.maskText(), "*.fb2");

    // Typed, the caption of an item is still a typed mask, also once editing has ended.
    edit->selectAll();
    // The same text as item 1, but typed. The index tells how the mask was given, so it must not
    // be found by comparing captions.
    QTest::keyClicks(edit, "All files (*.*)");
    // Moving the focus away ends the editing, a moment at which a combo box could match its text
    // to an item.
    control<QCheckBox>(form, "CheckBox1").setFocus();
    EXPECT_EQ(form.maskIndex(), -1);
    EXPECT_EQ(form.maskText(), "All files (*.*)");

    chooseFromList(mask, 1);
    EXPECT_EQ(form.maskIndex(), 1);
    EXPECT_EQ(form.maskText(), "All files (*.*)");

    edit->setFocus();
    edit->end(false);
    // Changing a chosen item by one character makes it a typed mask again.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(form.maskIndex(), -1);
    EXPECT_EQ(form.maskText(), "All files (*.*");
    chooseFromList(mask, 0);
    EXPECT_EQ(form.maskIndex(), 0);
    EXPECT_EQ(form.maskText(), "Text files (*.txt)");
    chooseFromList(mask, 2);
    EXPECT_EQ(form.maskIndex(), 2);
    // Still three: none of the typed masks was added to the list.
    EXPECT_EQ(mask.count(), 3);
}

TEST_F(Form2Test, ATypedMaskIsHandedOverAsUtf8AndUntrimmed)
{
    TForm2 form;
    showAndActivate(form);
    QLineEdit* edit = control<QComboBox>(form, "ComboBox1").lineEdit();
    edit->setFocus();
    edit->selectAll();
    // QTest types Latin-1 only; the Cyrillic letters come as the key events a keyboard layout gives.
    for (const QChar c : QString::fromUtf8(" *.\xD0\xBA\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0 ")) {
        // The edit field inserts the text an event carries, so the key code does not matter.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(form.maskIndex(), -1);
    // The blanks at both ends are part of the mask and must come through.
    EXPECT_EQ(form.maskText(), " *.\xD0\xBA\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0 ");
}

// How a showing ends: every way keeps what the user changed in it for the next one.
struct Ending
{
    const char* name;
    int result;
    // A plain function pointer is enough, because the lambdas used for it capture nothing.
    void (*close)(TForm2&);
};

// The test framework finds this function by the argument's type and shows the name instead of the
// bytes of the structure.
void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class Form2Ending : public Form2Test, public ::testing::WithParamInterface<Ending>
{
};

TEST_P(Form2Ending, TheNextShowingStartsWithDriveDirectoryMaskAndCheckBoxAsLeft)
{
    makeDirectory("start/sub");
    TForm2 form;
    EXPECT_FALSE(form.recursive());
    TForm2::setNextAnswer([](TForm2& shown) {
        showAndActivate(shown);
        doubleClick(shown, "sub");
        QLineEdit* edit = control<QComboBox>(shown, "ComboBox1").lineEdit();
        edit->setFocus();
        edit->selectAll();
        // The old text is selected beforehand, so the first key replaces it.
        QTest::keyClicks(edit, "*.htm");
        QTest::mouseClick(&control<QCheckBox>(shown, "CheckBox1"), Qt::LeftButton);
        // Runs after all changes have been made, so the four endings differ only in how the dialog
        // is closed.
        GetParam().close(shown);
        EXPECT_FALSE(shown.isVisible());
        return shown.result();
    });
    EXPECT_EQ(form.showModal(), GetParam().result);

    // The second showing only looks at what the first one left, on the same form object.
    TForm2::setNextAnswer([this](TForm2& shown) {
        EXPECT_EQ(shown.directory(), m_start + "/sub");
        EXPECT_EQ(dirBox(shown).currentItem()->text(0), "sub");
        EXPECT_EQ(control<QComboBox>(shown, "DriveComboBox1").currentText(), QString::fromStdString(m_tree.path()));
        EXPECT_EQ(shown.maskIndex(), -1);
        EXPECT_EQ(shown.maskText(), "*.htm");
        EXPECT_TRUE(shown.recursive());
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(form.showModal(), QDialog::Rejected);
}

// The last argument makes the case's name part of the test's name, so the names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Form2, Form2Ending,
    ::testing::Values(
        Ending {"OkButton", QDialog::Accepted,
            [](TForm2& form) { QTest::mouseClick(&control<QPushButton>(form, "BitBtn1"), Qt::LeftButton); }},
        Ending {"CancelButton", QDialog::Rejected,
            [](TForm2& form) { QTest::mouseClick(&control<QPushButton>(form, "BitBtn2"), Qt::LeftButton); }},
        Ending {"Escape", QDialog::Rejected, [](TForm2& form) { QTest::keyClick(&form, Qt::Key_Escape); }},
        Ending {"CloseBox", QDialog::Rejected, [](TForm2& form) { form.close(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Where Enter goes, by the control that has the focus.
struct EnterCase
{
    // The object name of the control, which also serves as the name of the test.
    const char* focus;
    int result;
};

void PrintTo(const EnterCase& enter, std::ostream* out)
{
    *out << "Enter on " << enter.focus;
}

class Form2Enter : public Form2Test, public ::testing::WithParamInterface<EnterCase>
{
};

TEST_P(Form2Enter, EnterConfirmsExceptOnTheCancelButton)
{
    TForm2 form;
    showAndActivate(form);
    QWidget& focus = control<QWidget>(form, GetParam().focus);
    focus.setFocus();
    // Sent to the widget that really has the focus: the editable combo box passes it on to its
    // edit field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), GetParam().result);
}

// DirBox1 confirms because its highlight is on the open directory at the start; on an entry, Enter
// would open that instead.
INSTANTIATE_TEST_SUITE_P(Form2, Form2Enter,
    ::testing::Values(EnterCase {"DirBox1", QDialog::Accepted}, EnterCase {"BitBtn1", QDialog::Accepted},
        EnterCase {"BitBtn2", QDialog::Rejected}, EnterCase {"ComboBox1", QDialog::Accepted},
        EnterCase {"DriveComboBox1", QDialog::Accepted}, EnterCase {"CheckBox1", QDialog::Accepted}),
    [](const auto& info) { return std::string(info.param.focus); });

TEST_F(Form2Test, TabWalksTheControlsInTheirTabOrder)
{
    TForm2 form;
    showAndActivate(form);
    ASSERT_EQ(QApplication::focusWidget(), &dirBox(form));
    // Starts with the control after the list and ends with the list itself, so the whole round is
    // checked, including the step back to the beginning.
    const std::vector<QString> order = {"BitBtn1", "BitBtn2", "ComboBox1", "DriveComboBox1", "CheckBox1", "DirBox1"};
    for (const QString& next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The editable combo box hands its focus to its edit field.
        if (focus && !focus->parentWidget()->inherits("TForm2"))
            focus = focus->parentWidget();
        ASSERT_TRUE(focus);
        EXPECT_EQ(focus->objectName(), next);
    }
}

TEST_F(Form2Test, ControlsKeepTheirDesignedPlacesAndFitTheirCaptions)
{
    TForm2 form;
    EXPECT_EQ(form.objectName(), "Form2");
    EXPECT_EQ(form.windowTitle(), "Add directory");
    EXPECT_EQ(form.pos(), QPoint(269, 203));
    EXPECT_EQ(control<QCheckBox>(form, "CheckBox1").text(), "Recurcive add");
    EXPECT_EQ(control<QPushButton>(form, "BitBtn1").text(), "OK");
    EXPECT_EQ(control<QPushButton>(form, "BitBtn2").text(), "Cancel");
    EXPECT_TRUE(control<QPushButton>(form, "BitBtn1").isDefault());
    EXPECT_FALSE(control<QPushButton>(form, "BitBtn1").icon().isNull());
    EXPECT_FALSE(control<QPushButton>(form, "BitBtn2").icon().isNull());

    // One scale for the whole dialog, at least the designed size, so the arrangement is the design's.
    const double scale = control<QWidget>(form, "DirBox1").width() / 169.0;
    // The list was designed 169 wide. If it came out 338 wide, the scale would be 2 and the Cancel
    // button would be expected at x = 192 with a width of 162.
    EXPECT_GE(scale, 1.0);
    const struct
    {
        const char* name;
        // In design units: x, y, width and height.
        QRect designed;
    } places[] = {
        {"DriveComboBox1", {8, 8, 169, 19}},
        {"DirBox1", {8, 32, 169, 129}},
        {"ComboBox1", {8, 168, 169, 21}},
        {"CheckBox1", {8, 192, 113, 17}},
        {"BitBtn1", {8, 216, 81, 25}},
        {"BitBtn2", {96, 216, 81, 25}},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        const QWidget& widget = control<QWidget>(form, place.name);
        const QRect& at = place.designed;
        // One pixel is allowed for rounding the scaled values.
        EXPECT_NEAR(widget.x(), at.x() * scale, 1.0);
        EXPECT_NEAR(widget.y(), at.y() * scale, 1.0);
        EXPECT_NEAR(widget.width(), at.width() * scale, 1.0);
        EXPECT_NEAR(widget.height(), at.height() * scale, 1.0);
        // The list can scroll, so it may be lower than its size hint, while the other controls
        // need the height they ask for.
        if (place.name != std::string("DirBox1")) {
            EXPECT_GE(widget.height(), widget.sizeHint().height());
        }
        EXPECT_TRUE(form.rect().contains(widget.geometry()));
    }
    const auto& check = control<QCheckBox>(form, "CheckBox1");
    EXPECT_GE(check.width(), check.sizeHint().width());
    for (const char* name : {"BitBtn1", "BitBtn2"}) {
        const auto& button = control<QPushButton>(form, name);
        // The caption and the icon stand side by side, so the button has to hold both widths.
        EXPECT_GE(button.width(), button.fontMetrics().horizontalAdvance(button.text()) + button.iconSize().width());
    }
    const auto& mask = control<QComboBox>(form, "ComboBox1");
    // Measured on the edit field, not the whole box, because the drop-down arrow takes part of the
    // width.
    EXPECT_GE(mask.lineEdit()->width(), mask.fontMetrics().horizontalAdvance(mask.itemText(0)));
}

TEST_F(Form2Test, EachShowingReadsTheOpenDirectoryAfreshAndKeepsTheHighlight)
{
    makeDirectory("start/old");
    TForm2 form;
    TForm2::setNextAnswer([](TForm2& shown) {
        showAndActivate(shown);
        singleClick(shown, "old");
        return int(QDialog::Rejected);
    });
    form.showModal();
    // Made between the two showings of the same form, so it can appear only if the directory is
    // read again.
    makeDirectory("start/new");
    TForm2::setNextAnswer([](TForm2& shown) {
        EXPECT_EQ(entries(shown), (QStringList {"new", "old"}));
        // The highlight follows the name, not the row: old was the first entry and is now the
        // second, after new.
        EXPECT_EQ(dirBox(shown).currentItem()->text(0), "old");
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(form.showModal(), QDialog::Accepted);
    // Accepting with old highlighted still hands over the directory that is open.
    EXPECT_EQ(form.directory(), m_start);
}

} // namespace
