// SPDX-License-Identifier: GPL-3.0-or-later

#include "CatalogueModel.h"
#include "FindBar.h"
#include "Form1.h"
#include "ImportProgressDialog.h"
#include "ImportRun.h"
#include "ImportWait.h"
#include "MainMenu.h"
#include "OpenDialog.h"
#include "ProgressDialog.h"
#include "SmallLibrary.h"
#include "StatusMessages.h"
#include "TempDirectory.h"
#include "WindowTranslation.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"
#include "import_dialog/Form2.h"

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using vellora::app::ImportProgressDialog;
using vellora::app::ImportRun;
using vellora::app::ImportSummary;
using vellora::app::MessageBox;
using vellora::app::OpenDialog;
using vellora::app::WindowTranslation;
using vellora::test::TempDirectory;
using vellora::test::waitForImports;
using namespace std::chrono_literals;

// The access key of a caption: the character after a lone "&" ("&&" is a plain ampersand), letter case aside.
std::optional<QChar> accessKey(const QString& caption)
{
    // Stops one short of the end, so a trailing "&" counts as no key. "Title &type" gives "t"; in
    // "&&&x" the first two are passed over as a pair and the third gives "x".
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] == QLatin1Char('&')) {
            // Steps over the second half of the pair, which would otherwise be read as a marker
            // for the character after it.
            ++i;
            continue;
        }
        // Lower case makes "&S" and "&s" the same key, which the test for clashes relies on.
        return caption[i + 1].toLower();
    }
    return std::nullopt;
}

// One Cyrillic letter is enough, so a caption that mixes in Latin names or file patterns still
// passes. An empty text does not.
bool hasCyrillic(const QString& text)
{
    for (const QChar c : text)
        if (c.script() == QChar::Script_Cyrillic)
            return true;
    return false;
}

// The place markers of a text (%1, %2, %n, and %L1, %Ln that write the number as the language does), in the
// order of their numbers.
QStringList placeMarkers(const QString& text)
{
    QStringList markers;
    // The whole match is kept, not just the digit, so "%1" and "%L1" count as different markers.
    // Only one digit is taken.
    QRegularExpressionMatchIterator found = QRegularExpression(QStringLiteral("%L?(\\d|n)")).globalMatch(text);
    while (found.hasNext())
        markers << found.next().captured(0);
    // A translation may put its markers in another order, so the lists are compared sorted.
    // Repeats are kept: a marker used twice in the source must be there twice in the translation.
    markers.sort();
    return markers;
}

// Captions that name the same thing in every language: what a file begins with.
const QSet<QString>& namesKeptAsTheyAre()
{
    static const QSet<QString> names {
        QStringLiteral("\"<\""), QStringLiteral("\"<HTML\""), QStringLiteral("\"<HTML>\"")};
    return names;
}

// The code pages: a translation keeps their names but gives them access keys of its own keyboard.
const QSet<QString>& codePageNames()
{
    static const QSet<QString> names {QStringLiteral("&DOS"), QStringLiteral("&Windows"), QStringLiteral("&Koi8-r")};
    return names;
}

// Drops an "&" that no other "&" follows. "&DOS" becomes "DOS", and of the pair in "A && B" only
// the second goes, leaving "A & B" as it would be displayed.
QString withoutAccessKey(QString caption)
{
    return caption.replace(QRegularExpression(QStringLiteral("&(?!&)")), QString());
}

// A menu of the window and its items.
struct Menu
{
    QString name;
    QList<QAction*> items;
};

// Adds the menu itself first and then goes down into its submenus, depth first. The items
// parameter refers to the caller's list and not to the copy just stored, so the vector may grow
// during the recursion without upsetting the loop.
void collectMenu(const QString& name, const QList<QAction*>& items, std::vector<Menu>& menus)
{
    menus.push_back({name, items});
    for (QAction* item : items) {
        if (item->menu())
            collectMenu(item->menu()->objectName(), item->menu()->actions(), menus);
    }
}

// Every menu of the window: the menu bar, each of its menus and submenus, and the two context menus.
std::vector<Menu> menusOf(TForm1& form)
{
    std::vector<Menu> menus;
    auto* bar = form.findChild<QMenuBar*>("MainMenu1");
    collectMenu(bar->objectName(), bar->actions(), menus);
    // The context menus do not hang from the menu bar, so the walk above cannot reach them.
    for (const char* popup : {"PopupMenu1", "PopupMenu2"}) {
        auto* menu = form.findChild<QMenu*>(popup);
        collectMenu(menu->objectName(), menu->actions(), menus);
    }
    return menus;
}

// objectName -> caption of every item of every menu.
std::map<QString, QString> captionsOf(TForm1& form)
{
    // An item that opens a submenu is included with its title. Separators are left out since they
    // have no caption to translate. Two items sharing an object name would fall together into one
    // entry here.
    std::map<QString, QString> captions;
    for (const Menu& menu : menusOf(form))
        for (const QAction* item : menu.items)
            if (!item->isSeparator())
                captions[item->objectName()] = item->text();
    return captions;
}

// A window on a catalogue of its own, beside a program in a temporary directory.
class WindowOnCatalogue
{
public:
    // The path names the program, and the catalogue is Vellora.dat in the same directory. It is
    // read during construction, so a test that wants books in the tree writes that file before
    // making this object.
    explicit WindowOnCatalogue(const TempDirectory& temp)
        : form(std::make_unique<TForm1>(temp.pathOf("vellora")))
    {
    }
    std::unique_ptr<TForm1> form;
};

// Clauses that the English texts of the window hold and that must not be left in a translated one.
void expectNoEnglishCaption(const QString& where, const QString& text)
{
    EXPECT_TRUE(hasCyrillic(text)) << where.toStdString() << ": \"" << text.toStdString() << "\"";
}

// The Russian translation, installed for each test as the program installs it.
class RussianWindow : public ::testing::Test
{
protected:
    // Puts the shared state in order and takes the English captions before installing the
    // translation, since a window made afterwards would already be in Russian. A fatal failure
    // here keeps the test's body from running.
    void SetUp() override
    {
        // The queued answers and the recorded boxes are static and outlive a test, so leftovers of
        // an earlier one are thrown away first.
        MessageBox::clearAnswers();
        MessageBox::takeShown();
        OpenDialog::clearAnswers();
        // The English texts, taken before the translation is installed.
        {
            // The block destroys this window before a test opens its own on the same directory and
            // catalogue.
            WindowOnCatalogue english(m_dir);
            m_english = captionsOf(*english.form);
        }
        // The locale is given outright, so the result does not hang on the language of the machine
        // running the tests.
        m_translation = std::make_unique<WindowTranslation>(QLocale(QLocale::Russian, QLocale::Russia));
        ASSERT_EQ(m_translation->language(), "ru");
        // The texts of standard buttons such as Yes and No come from Qt's own catalogue. Without
        // it the later checks would fail for a reason hard to see, so the message says which file
        // is wanted.
        ASSERT_TRUE(m_translation->hasQtTranslation())
            << "Qt's own Russian (qtbase_ru.qm, Debian's qt6-translations-l10n) is not in "
            << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
    }
    void TearDown() override
    {
        // Goes before anything else is checked: the next SetUp takes its English captions from a
        // fresh window, and a translation still installed would spoil them.
        m_translation.reset();
        EXPECT_TRUE(MessageBox::takeShown().empty()) << "a box no test expected";
        MessageBox::clearAnswers();
        OpenDialog::clearAnswers();
    }

    // Takes the recorded boxes, which also empties the record, so that TearDown finds none left.
    // With no box recorded it returns an empty Shown rather than calling front() on an empty
    // vector.
    static MessageBox::Shown onlyBox()
    {
        auto shown = MessageBox::takeShown();
        // Not fatal, because the ASSERT macros can only be used in a function that returns void.
        EXPECT_EQ(shown.size(), 1u);
        return shown.empty() ? MessageBox::Shown {} : shown.front();
    }

    // Declared first and so destroyed last, after the translation.
    TempDirectory m_dir;
    // Object name to English caption, the reference the Russian menus are held against.
    std::map<QString, QString> m_english;
    std::unique_ptr<WindowTranslation> m_translation;
};

TEST_F(RussianWindow, EveryMenuItemIsRussianWithAnAccessKeyWhereTheEnglishHasOne)
{
    WindowOnCatalogue russian(m_dir);
    const std::map<QString, QString> captions = captionsOf(*russian.form);
    ASSERT_EQ(captions.size(), m_english.size());
    for (const auto& [name, caption] : captions) {
        SCOPED_TRACE(name.toStdString() + ": " + caption.toStdString());
        // Must be fatal, since at() below throws for a name the English window does not have.
        ASSERT_TRUE(m_english.count(name));
        const QString& english = m_english.at(name);
        if (namesKeptAsTheyAre().contains(english)) {
            EXPECT_EQ(caption, english);
            continue;
        }
        if (codePageNames().contains(english)) {
            // Containment rather than equality, because the Russian caption may add to the name:
            // "DOS (&866)" becomes "DOS (866)", which contains "DOS". Case is ignored for "KOI8-R"
            // against "Koi8-r".
            EXPECT_TRUE(withoutAccessKey(caption).contains(withoutAccessKey(english), Qt::CaseInsensitive));
            EXPECT_TRUE(accessKey(caption).has_value());
            continue;
        }
        EXPECT_NE(caption, english);
        expectNoEnglishCaption(name, caption);
        EXPECT_EQ(accessKey(caption).has_value(), accessKey(english).has_value());
        // accessKey() passes over a trailing "&", so where the English has no key either the
        // comparison above would not notice it.
        EXPECT_FALSE(caption.endsWith(QLatin1Char('&'))) << "an ampersand with no key after it";
    }
}

TEST_F(RussianWindow, AccessKeysAreUniqueWithinEachMenuAndAmongTheDialogsButtons)
{
    WindowOnCatalogue russian(m_dir);
    const std::vector<Menu> menus = menusOf(*russian.form);
    // Every named menu of the window is walked, so that one added later is checked too.
    QSet<QString> walked;
    for (const Menu& menu : menus)
        walked.insert(menu.name);
    // findChildren() searches the whole window, independently of the walk in menusOf(). Menus
    // without an object name are left out because the walk could not be matched to them.
    for (const QMenu* menu : russian.form->findChildren<QMenu*>()) {
        if (!menu->objectName().isEmpty()) {
            EXPECT_TRUE(walked.contains(menu->objectName())) << menu->objectName().toStdString() << " not walked";
        }
    }
    for (const Menu& menu : menus) {
        // Made anew for each menu: a key has to be unique only among the items shown together, and
        // may come back in another menu.
        std::map<QChar, QString> taken;
        for (const QAction* item : menu.items) {
            if (item->isSeparator())
                continue;
            if (const std::optional<QChar> key = accessKey(item->text())) {
                // emplace() leaves an existing entry alone, so on a clash previous still points to
                // the earlier item and the message can quote both captions.
                const auto [previous, fresh] = taken.emplace(*key, item->text());
                EXPECT_TRUE(fresh) << menu.name.toStdString() << ": \"" << item->text().toStdString() << "\" and \""
                                   << previous->second.toStdString() << "\" share the key";
            }
        }
    }

    // Has the window as its parent but lives on the stack. Being declared after the window, it is
    // destroyed first and removes itself from the parent, which would otherwise try to delete it.
    TForm2 dialog(russian.form.get());
    // The dialog's buttons form one group of their own, so they share a single map.
    std::map<QChar, QString> taken;
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        expectNoEnglishCaption(button->objectName(), button->text());
        if (const std::optional<QChar> key = accessKey(button->text())) {
            const auto [previous, fresh] = taken.emplace(*key, button->text());
            EXPECT_TRUE(fresh) << button->text().toStdString() << " and " << previous->second.toStdString();
        }
    }
}

// With the Russian keyboard layout a Latin letter cannot be typed without switching layouts: every access key of
// every menu is a Cyrillic letter or a digit.
TEST_F(RussianWindow, EveryAccessKeyIsOnTheRussianKeyboardLayout)
{
    WindowOnCatalogue russian(m_dir);
    // Counted so that the test cannot pass by finding no access keys at all.
    int keys = 0;
    for (const Menu& menu : menusOf(*russian.form)) {
        for (const QAction* item : menu.items) {
            const std::optional<QChar> key = accessKey(item->text());
            if (!key)
                continue;
            ++keys;
            EXPECT_TRUE(key->script() == QChar::Script_Cyrillic || key->isDigit())
                << menu.name.toStdString() << ": \"" << item->text().toStdString() << "\"";
        }
    }
    EXPECT_GT(keys, 0);
    const std::map<QString, QString> captions = captionsOf(*russian.form);
    // Here the keys are the digits 8 and 1, typed alike in both layouts. The third caption cannot
    // do the same and has the Cyrillic "К" as its key.
    EXPECT_EQ(captions.at("Enc1"), "DOS (&866)");
    EXPECT_EQ(captions.at("Enc2"), "Windows (&1251)");
    EXPECT_EQ(captions.at("Enc3"), "&КОИ-8 (KOI8-R)");
}

TEST_F(RussianWindow, TheMenuBarShowsEveryMenuAtTheWindowsOwnWidth)
{
    WindowOnCatalogue russian(m_dir);
    russian.form->show();
    // The bar lays out its items for its real width, so the geometry is read only once the window
    // is on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(russian.form.get()));
    auto* bar = russian.form->findChild<QMenuBar*>("MainMenu1");
    for (QAction* menu : bar->actions()) {
        SCOPED_TRACE(menu->text().toStdString());
        const QRect place = bar->actionGeometry(menu);
        // An item that found no room on the bar has an empty rectangle, whose right edge alone
        // would pass the next check.
        EXPECT_FALSE(place.isEmpty());
        EXPECT_LE(place.right(), bar->width()) << "hidden behind the bar's overflow button";
    }
}

TEST_F(RussianWindow, TheAddDirectoryDialogSpeaksRussianAndReportsInRussian)
{
    // A mount table of the test's own, with the root and a mount point that does not exist, gives
    // a drive entry that is sure to fail when opened, whatever is mounted on the machine.
    const std::string table
        = m_dir.write("mounts", "none / rootfs rw 0 0\nnone /nonexistent-vellora-mount iso9660 ro 0 0\n");
    TForm2::setMountTable(table);
    std::vector<std::pair<QString, QString>> boxes;
    // Collects the error boxes instead of showing them; a modal box would hold the test up waiting
    // for an answer.
    TForm2::setErrorBox(
        [&boxes](QWidget*, const QString& caption, const QString& text) { boxes.emplace_back(caption, text); });
    {
        TForm2 dialog;
        EXPECT_EQ(dialog.windowTitle(), "Добавление папки");
        auto* masks = dialog.findChild<QComboBox*>("ComboBox1");
        ASSERT_EQ(masks->count(), 3);
        EXPECT_EQ(masks->itemText(0), "Текстовые файлы (*.txt)");
        EXPECT_EQ(masks->itemText(1), "Все файлы (*.*)");
        EXPECT_EQ(masks->itemText(2), "Файлы книг (*.txt;*.htm;*.html;*.fb2;*.fb2.zip;*.epub;*.zip)");
        EXPECT_EQ(masks->currentIndex(), 0);
        EXPECT_EQ(dialog.findChild<QCheckBox*>("CheckBox1")->text(), "Включая подпапки");
        EXPECT_EQ(dialog.findChild<QPushButton*>("BitBtn1")->text(), "ОК");
        EXPECT_EQ(dialog.findChild<QPushButton*>("BitBtn2")->text(), "Отмена");
        // The captions fit their controls: the dialog grows in proportion where one would not.
        for (const char* name : {"ComboBox1", "CheckBox1", "BitBtn1", "BitBtn2"}) {
            const QWidget* control = dialog.findChild<QWidget*>(name);
            // A control narrower than its size hint would cut its caption short.
            EXPECT_LE(control->sizeHint().width(), control->width()) << name;
        }

        auto* drives = dialog.findChild<QComboBox*>("DriveComboBox1");
        const int unopenable = drives->findText("/nonexistent-vellora-mount");
        // findText() returns -1 when the entry is missing; the assertion keeps that index from
        // being sent as a choice.
        ASSERT_GE(unopenable, 0);
        // Setting the index from code does not emit activated(), which Qt reserves for a choice by
        // the user, so the signal is sent by hand.
        emit drives->activated(unopenable);
    }
    // Both settings are static. The mount table goes back to the system's, and the recorder is
    // dropped because it refers to a local vector.
    TForm2::setMountTable("/proc/self/mounts");
    TForm2::setErrorBox({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Ошибка");
    // Only the beginning is compared; what comes after the path is left open.
    EXPECT_TRUE(boxes[0].second.startsWith("Не удаётся открыть папку\n/nonexistent-vellora-mount\n"))
        << boxes[0].second.toStdString();
}

TEST_F(RussianWindow, BoxesAreRussianAndQtsOwnButtonsToo)
{
    m_dir.write("Vellora.dat", "Author\r\n\tTitle\r\n");
    WindowOnCatalogue russian(m_dir);
    // Queued before the trigger, because the box is answered while trigger() is still running. The
    // answer is No, so the one author must still be there afterwards.
    MessageBox::setNextAnswer(QMessageBox::No);
    russian.form->findChild<QAction*>("Removeall1")->trigger();
    const MessageBox::Shown confirm = onlyBox();
    EXPECT_EQ(confirm.caption, "Подтверждение");
    EXPECT_EQ(confirm.text, "Вы действительно хотите удалить ВСЕ книги?");
    EXPECT_EQ(russian.form->catalogue().topLevelCount(), 1u);

    // A failure in the core is told in the exception box in Russian too.
    const std::string book = m_dir.write("book.txt", "Author\r\nTitle\r\n");
    // From here on the catalogue is told that an allocation has failed, so adding the book's node
    // cannot succeed. The hook is static and has to be cleared before anything else builds a tree.
    vellora::Catalogue::setAllocationFailureForTesting([] { return true; });
    OpenDialog::setNextAnswer(std::vector<std::string> {book});
    MessageBox::setNextAnswer(QMessageBox::Ok);
    russian.form->Addfiles1Click();
    // Addfiles1Click() may return before the import is over; the failure box is certain to be
    // recorded only after this wait.
    waitForImports(*russian.form);
    vellora::Catalogue::setAllocationFailureForTesting({});
    const MessageBox::Shown failure = onlyBox();
    EXPECT_EQ(failure.caption, "Vellora");
    EXPECT_EQ(failure.text, "Не удаётся добавить элемент.");

    // The buttons are Qt's: its own translation names them.
    QMessageBox box(QMessageBox::Question, confirm.caption, confirm.text, confirm.buttons);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "&Да");
    EXPECT_EQ(box.button(QMessageBox::No)->text(), "&Нет");
    QMessageBox error(QMessageBox::Critical, "Ошибка", "", QMessageBox::Ok);
    EXPECT_EQ(error.button(QMessageBox::Ok)->text(), "OK");
}

TEST_F(RussianWindow, TheFileDialogHasARussianTitleFiltersAndTypes)
{
    WindowOnCatalogue russian(m_dir);
    QString title;
    QStringList filters;
    // An answer can also be a function that is handed the dialog. This one notes the title and
    // filters and returns an empty Choice, so no file is picked and nothing is imported.
    OpenDialog::setNextAnswer([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        filters = dialog.nameFilters();
        return OpenDialog::Choice {};
    });
    russian.form->Addfiles1Click();
    EXPECT_EQ(title, "Выбор файлов");
    // The patterns stay the program's: the dialog hides the last parenthesised ones and filters by them.
    EXPECT_EQ(filters,
        QStringList({"Текстовые файлы (*.txt) (*.txt)", "Все файлы (*)",
            "Книги (*.txt *.htm *.html *.fb2 *.fb2.zip *.epub *.zip) (*.txt *.htm *.html *.fb2 *.fb2.zip *.epub *.zip)",
            "Индекс коллекции (*.inpx) (*.inpx)"}));
    // Qt's own translation leaves out the type its file dialog gives a folder; the program's has it.
    EXPECT_EQ(QAbstractFileIconProvider().type(QFileInfo(QString::fromStdString(m_dir.path()))), "Папка");
}

TEST_F(RussianWindow, TheFindBarAndTheProgressDialogSpeakRussian)
{
    m_dir.write("Vellora.dat", "Author\r\n\tTitle\r\n");
    WindowOnCatalogue russian(m_dir);
    auto* bar = russian.form->findChild<vellora::app::FindBar*>("FindBar");
    auto* text = bar->findChild<QLineEdit*>("FindText");
    // The label is found through its buddy, the text field it belongs to. If none matches, the
    // empty string makes the comparison below fail.
    const auto label = [&] {
        for (const QLabel* candidate : bar->findChildren<QLabel*>())
            if (candidate->buddy() == text)
                return candidate->text();
        return QString();
    }();
    EXPECT_EQ(label, "Найти:");
    EXPECT_EQ(bar->findChild<QAction*>("FindClose")->toolTip(), "Закрыть (Esc)");
    bar->open();
    // Changing the text searches at once, so the note is there without a call to findNext().
    text->setText("nothing like it");
    EXPECT_EQ(bar->note(), "Не найдено");
    text->setText("Author");
    // Only one node holds "Author", so the search has to wrap round to it in either direction, and
    // both notes come from the same match.
    bar->findNext();
    EXPECT_EQ(bar->note(), "Достигнут конец, поиск продолжен с начала");
    bar->findPrevious();
    EXPECT_EQ(bar->note(), "Достигнуто начало, поиск продолжен с конца");

    vellora::test::SmallLibrary library(m_dir);
    // With no delay the dialog is already up when the second book is added. The usual half second
    // could outlast an import this small.
    ImportProgressDialog::setShowAfter(0ms);
    QString title, count, directory, cancel;
    ImportRun::setStepHook([&](std::size_t added) {
        // The hook runs as books are added; the texts are taken at one fixed count so that the
        // expected "2" is certain.
        if (added != 2)
            return;
        QDialog* dialog = vellora::test::progressDialog();
        // Without a dialog the four strings stay empty and the comparisons after the import fail,
        // which is a clearer result than a null dereference.
        if (!dialog)
            return;
        // Brings the labels up to the current count before they are read. progressDialog() finds
        // the window by object name and returns it as a QDialog, hence the cast.
        static_cast<ImportProgressDialog*>(dialog)->refresh();
        title = dialog->windowTitle();
        count = dialog->findChild<QLabel*>("ImportCount")->text();
        directory = dialog->findChild<QLabel*>("ImportDirectory")->text();
        cancel = dialog->findChild<QPushButton*>("ImportCancel")->text();
    });
    // The library holds 4 + 3 + 3 + 2 = 12 books, the number the status bar reports at the end.
    OpenDialog::setNextAnswer(library.order());
    russian.form->Addfiles1Click();
    waitForImports(*russian.form);
    // The hook captures local strings by reference and must be gone before they are. The delay is
    // static as well and is put back after it.
    ImportRun::setStepHook({});
    ImportProgressDialog::setShowAfter(500ms);
    EXPECT_EQ(title, "Добавление книг");
    EXPECT_EQ(count, "Добавлено файлов: 2");
    EXPECT_TRUE(directory.startsWith("Чтение ")) << directory.toStdString();
    EXPECT_EQ(cancel, "Отмена");
    // And the status bar after it.
    EXPECT_EQ(russian.form->findChild<QStatusBar*>("StatusBar1")->currentMessage(),
        "Добавлено 12 книг, среди них нет «Dead» и «Empty».");
}

// A number of books and the start of the sentence it must give; the ending is added in the loop.
struct CountCase
{
    std::size_t books;
    const char* message;
};

TEST_F(RussianWindow, TheStatusBarCountsBooksAndNodesWithRussianPlurals)
{
    // Russian chooses by the last digits: 1, 21 and 1001 take the singular, 2, 4 and 22 the second
    // form, the rest the third. 11 and 111 are here because they end in 1 and still take the third
    // form. The verb changes along with the noun.
    const CountCase cases[] = {
        {1, "Добавлена 1 книга"},
        {2, "Добавлены 2 книги"},
        {4, "Добавлены 4 книги"},
        {5, "Добавлено 5 книг"},
        {11, "Добавлено 11 книг"},
        {12, "Добавлено 12 книг"},
        {21, "Добавлена 21 книга"},
        {22, "Добавлены 22 книги"},
        {25, "Добавлено 25 книг"},
        {111, "Добавлено 111 книг"},
        {1001, "Добавлена 1\u00a0001 книга"},
    };
    for (const CountCase& count : cases) {
        // Only the count is set; the other fields keep their defaults, which must mean no dead or
        // empty books and an import that ran to its end.
        ImportSummary summary;
        summary.added = count.books;
        // One book is not among others.
        EXPECT_EQ(vellora::app::importMessage(summary).toStdString(),
            std::string(count.message)
                + (count.books == 1 ? ", не «Dead» и не «Empty»." : ", среди них нет «Dead» и «Empty»."));
    }
    ImportSummary oneDead {1, 1, 0, false, false, "*.*", {}};
    EXPECT_EQ(vellora::app::importMessage(oneDead).toStdString(), "Добавлена 1 книга, она «Dead».");
    ImportSummary cancelledFirst {0, 0, 0, true, false, "*.*", {}};
    EXPECT_EQ(vellora::app::importMessage(cancelledFirst).toStdString(), "Добавление остановлено до первой книги.");
    // Counts are grouped as Russian groups digits.
    ImportSummary many {50000, 1234, 0, false, false, "*.*", {}};
    EXPECT_EQ(vellora::app::importMessage(many),
        QString::fromUtf8("Добавлено 50\u00a0000 книг, из них «Dead»: 1\u00a0234."));

    ImportSummary mixed {5, 2, 1, true, false, "*.*", {}};
    EXPECT_EQ(vellora::app::importMessage(mixed).toStdString(),
        "Добавлено 5 книг, из них «Dead»: 2, «Empty»: 1, затем добавление было остановлено.");
    ImportSummary none {0, 0, 0, false, false, "книги*.txt", {}};
    EXPECT_EQ(vellora::app::importMessage(none).toStdString(), "Ни один файл не подходит под маску книги*.txt.");
    EXPECT_EQ(vellora::app::partlyLoadedMessage(1, "/x/Vellora.dat.bak").toStdString(),
        "Каталог загружен не полностью: прочитан 1 элемент. При следующем сохранении каталога весь файл будет "
        "сохранён под именем Vellora.dat.bak.");
    EXPECT_EQ(vellora::app::partlyLoadedMessage(3, "/x/Vellora.dat.1.bak").toStdString(),
        "Каталог загружен не полностью: прочитано 3 элемента. При следующем сохранении каталога весь файл будет "
        "сохранён под именем Vellora.dat.1.bak.");
    // A name with a place marker of its own is shown as it is.
    EXPECT_EQ(vellora::app::partlyLoadedMessage(7, "/x/%1 %n.bak").toStdString(),
        "Каталог загружен не полностью: прочитано 7 элементов. При следующем сохранении каталога весь файл будет "
        "сохранён под именем %1 %n.bak.");
}

TEST_F(RussianWindow, AnUndoAndARedoSayWhatTheyDidInRussian)
{
    using vellora::app::addingDescription;
    // After "добавление" the noun stands in the genitive, so the forms differ from those of the
    // status bar: 1 and 21 take "книги", while 2, 5 and 3848 take "книг".
    const struct
    {
        std::size_t books;
        const char* told;
    } cases[] = {
        {1, "Отменено: добавление 1 книги"},
        {2, "Отменено: добавление 2 книг"},
        {5, "Отменено: добавление 5 книг"},
        {21, "Отменено: добавление 21 книги"},
        {3848, "Отменено: добавление 3\u00a0848 книг"},
    };
    for (const auto& count : cases)
        EXPECT_EQ(vellora::app::undoneMessage(addingDescription(count.books)), QString::fromUtf8(count.told));
    EXPECT_EQ(vellora::app::redoneMessage(vellora::app::removingContentsDescription("Толстой")),
        "Повторено: удаление содержимого «Толстой»");
    EXPECT_EQ(vellora::app::undoneMessage(vellora::app::sortingByNameDescription()), "Отменено: сортировка по имени");
}

TEST_F(RussianWindow, TheEmptyTreeAndTheCodePageHintNameTheRussianCommands)
{
    // No Vellora.dat is written first, so the tree is empty and its hint has a text to check.
    WindowOnCatalogue russian(m_dir);
    EXPECT_EQ(russian.form->findChild<QLabel*>("EmptyTreeHint")->text(),
        "Каталог пуст.\n\nДобавьте книги командой Добавить > Добавить файлы или Добавить > Добавить папку либо "
        "перетащите сюда файлы и папки.");
    // The name is the menu's caption and the item's, joined by " > " and without access keys, as a
    // person would look for them.
    EXPECT_EQ(vellora::app::MainMenu::commandName(russian.form->findChild<QAction*>("Enc4")),
        "Кодировка > Автоопределение");
    // The last field holds the command to suggest. When it is filled, the advice about the code
    // page follows the usual sentence; in the other summaries it is empty and nothing is added.
    ImportSummary summary {3, 0, 0, false, false, "*.txt", "Кодировка > Автоопределение"};
    EXPECT_EQ(vellora::app::importMessage(summary),
        "Добавлены 3 книги, среди них нет «Dead» и «Empty». Многие заголовки, похоже, записаны в другой кодировке: "
        "отмените добавление (Ctrl+Z), выберите Кодировка > Автоопределение и добавьте книги снова.");
}

// "Copy name" copies an author's name, or the title of a group or a book, and says which.
TEST_F(RussianWindow, CopyNameSaysWhetherItCopiesANameOrATitle)
{
    m_dir.write("Vellora.dat", "Author\r\n\tTitle\r\n");
    WindowOnCatalogue russian(m_dir);
    russian.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(russian.form.get()));
    auto* tree = russian.form->findChild<QTreeView*>("Tree");
    const vellora::Catalogue& catalogue = russian.form->catalogue();
    // A row under a closed parent has no rectangle, and the click meant for the title would land
    // nowhere.
    tree->expandAll();
    auto* menu = russian.form->findChild<QMenu*>("PopupMenu1");
    const auto captionOver = [&](const vellora::CatalogueNode* node) {
        const QRect row = tree->visualRect(russian.form->model()->indexOf(node));
        // Calls the window's handler directly with the middle of the row. The caption is chosen
        // for the node under that point, so it is read after this call.
        russian.form->TreeMouseUp(Qt::RightButton, {}, row.center());
        const QString caption = russian.form->findChild<QAction*>("Copyname1")->text();
        // Closed so that the next call starts without a menu open.
        menu->close();
        return caption;
    };
    EXPECT_EQ(captionOver(catalogue.topLevel(0)), "Копировать имя");
    EXPECT_EQ(captionOver(catalogue.child(catalogue.topLevel(0), 0)), "Копировать название");
}

TEST_F(RussianWindow, TheStatusBarTellsOfABookWithoutItsFileAndOfTheStartInRussian)
{
    m_dir.write("Vellora.dat", "Author\r\n\tTitle\r\n");
    WindowOnCatalogue russian(m_dir);
    const vellora::Catalogue& tree = russian.form->catalogue();
    // No paths file was written, so the book selected here has no path and the panel must say so.
    russian.form->findChild<QTreeView*>("Tree")->setCurrentIndex(
        russian.form->model()->indexOf(tree.child(tree.topLevel(0), 0)));
    EXPECT_EQ(russian.form->findChild<QLabel*>("StatusBar1Panel0")->text(), "путь к файлу неизвестен");

    using Kind = vellora::CatalogueSession::Notice::Kind;
    EXPECT_EQ(vellora::app::catalogueNoticeMessage("/d/Vellora.dat", {Kind::SaveFinished, "/c/copy", {}, {}}),
        "/d/Vellora.dat: прерванное сохранение завершено по копии для восстановления");
    // The detail repeats the catalogue's name along with the system's error, which stays in
    // English inside the Russian sentence.
    EXPECT_EQ(vellora::app::catalogueNoticeMessage(
                  "/d/Vellora.dat", {Kind::SaveNotFinished, "/c/copy", "/d/Vellora.dat: Permission denied", {}}),
        "/d/Vellora.dat: прерванное сохранение не удалось завершить по копии для восстановления /c/copy "
        "(/d/Vellora.dat: Permission denied); каталог прочитан из копии, копия сохранена");
}

// The translation's source: every text of the window translated, nothing left unfinished or stale.
TEST(RussianTranslationFile, TranslatesEveryTextKeepingItsMarkersLinesAndAccessKeys)
{
    QFile file(QStringLiteral(VELLORA_SOURCE_DIR "/app/translations/vellora_ru.ts"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    // The file is read as a stream: context, source and forms are gathered as their elements come
    // by, and the checks run when the message element closes. This relies on the source standing
    // before its translation.
    QXmlStreamReader xml(&file);
    QString context, source;
    int messages = 0;
    bool numerus = false;
    QStringList forms;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("TS")) {
            EXPECT_EQ(xml.attributes().value("language"), QLatin1String("ru_RU"));
        } else if (xml.isStartElement() && xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("message")) {
            // Both are set afresh at the start of a message, so forms of the one before cannot be
            // counted again.
            numerus = xml.attributes().value("numerus") == QLatin1String("yes");
            forms.clear();
            ++messages;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("translation")) {
            // A finished translation has no type attribute; Qt's tools write one for entries that
            // are unfinished or no longer used.
            EXPECT_TRUE(xml.attributes().value("type").isEmpty())
                << context.toStdString() << " \"" << source.toStdString() << "\" is "
                << xml.attributes().value("type").toString().toStdString();
            // A plural message has numerusform elements inside its translation. readElementText()
            // would raise an error on those, so they are left for the branch below to collect.
            if (!numerus)
                forms << xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("numerusform")) {
            forms << xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            SCOPED_TRACE(context.toStdString() + " \"" + source.toStdString() + "\"");
            // One, few, many: 1 книга, 2 книги, 5 книг.
            EXPECT_EQ(forms.size(), numerus ? 3 : 1);
            for (const QString& form : forms) {
                EXPECT_FALSE(form.isEmpty());
                // A code page may keep its Latin name, so these three sources are excused from the
                // Cyrillic check only.
                if (!codePageNames().contains(source)) {
                    EXPECT_TRUE(hasCyrillic(form)) << form.toStdString();
                }
                // Compared form by form, so a plural form that leaves out the number is caught
                // even if the other two have it.
                EXPECT_EQ(placeMarkers(form), placeMarkers(source)) << form.toStdString();
                EXPECT_EQ(form.count(QLatin1Char('\n')), source.count(QLatin1Char('\n'))) << form.toStdString();
                EXPECT_EQ(accessKey(form).has_value(), accessKey(source).has_value()) << form.toStdString();
            }
        }
    }
    // The loop also ends when the XML is malformed, because atEnd() is true after an error.
    // Without this check a file broken halfway would pass on its first half.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GT(messages, 0);
}

// What a desktop asks for and the translation it should get. An empty language means that the
// window keeps its English texts.
struct LanguageCase
{
    const char* name;
    bool cLocale;
    // In order of preference. For {"uk", "uk-UA", "ru", "ru-RU"} the Ukrainian entries have no
    // translation and are passed over, giving "ru"; for {"en", "en-US", "ru", "ru-RU"} the first
    // entry already decides on English.
    QStringList uiLanguages;
    const char* language;
};

void PrintTo(const LanguageCase& c, std::ostream* out)
{
    *out << c.name;
}

class LanguageChoice : public ::testing::TestWithParam<LanguageCase>
{
};

TEST_P(LanguageChoice, TakesTheFirstWantedLanguageThatIsEnglishOrTranslated)
{
    EXPECT_EQ(WindowTranslation::languageFor(GetParam().cLocale, GetParam().uiLanguages), GetParam().language);
}

INSTANTIATE_TEST_SUITE_P(Desktops, LanguageChoice,
    ::testing::Values(LanguageCase {"Russian", false, {"ru-RU", "ru-Cyrl-RU", "ru"}, "ru"},
        LanguageCase {"RussianOfUkraine", false, {"ru-UA", "ru-Cyrl-UA"}, "ru"},
        LanguageCase {"Underscored", false, {"ru_RU"}, "ru"},
        LanguageCase {"English", false, {"en-US", "en-Latn-US", "en"}, ""},
        LanguageCase {"German", false, {"de-DE", "de-Latn-DE", "de"}, ""},
        // LANGUAGE's list: the first that is English or has a translation decides.
        LanguageCase {"EnglishBeforeRussian", false, {"en", "en-US", "ru", "ru-RU"}, ""},
        LanguageCase {"RussianAfterUntranslated", false, {"uk", "uk-UA", "ru", "ru-RU"}, "ru"},
        LanguageCase {"CLocaleIgnoresLanguage", true, {"ru", "ru-RU"}, ""}, LanguageCase {"Nothing", false, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct EnvironmentCase
{
    const char* name;
    // By position: LC_ALL, LC_MESSAGES, LANG and LANGUAGE, given as values so that the test does
    // not touch the process's environment.
    WindowTranslation::LocaleVariables variables;
    const char* language;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out)
{
    *out << c.name;
}

class LanguageOfEnvironment : public ::testing::TestWithParam<EnvironmentCase>
{
};

TEST_P(LanguageOfEnvironment, ChoosesAsGettextDoes)
{
    // The first of LC_ALL, LC_MESSAGES and LANG that is set gives the locale. Unless that is C or
    // POSIX, LANGUAGE is then gone through from left to right: "de:ru" gives "ru", while in
    // "xx:C:ru" the unknown "xx" is skipped and "C" ends the search in English.
    EXPECT_EQ(WindowTranslation::languageFor(GetParam().variables), GetParam().language);
}

// lcAll, lcMessages, lang, language
INSTANTIATE_TEST_SUITE_P(Variables, LanguageOfEnvironment,
    ::testing::Values(EnvironmentCase {"Lang", {"", "", "ru_RU.UTF-8", ""}, "ru"},
        EnvironmentCase {"Messages", {"", "ru_RU.UTF-8", "C.UTF-8", ""}, "ru"},
        EnvironmentCase {"AllOverLang", {"C.UTF-8", "", "ru_RU.UTF-8", ""}, ""},
        EnvironmentCase {"AllOverMessages", {"en_US.UTF-8", "ru_RU.UTF-8", "", ""}, ""},
        EnvironmentCase {"Nothing", {"", "", "", ""}, ""}, EnvironmentCase {"Posix", {"", "", "POSIX", "ru"}, ""},
        EnvironmentCase {"CIgnoresLanguage", {"", "", "C", "ru"}, ""},
        EnvironmentCase {"LanguageOverLang", {"", "", "ru_RU.UTF-8", "en"}, ""},
        EnvironmentCase {"LanguageWithoutATranslationFirst", {"", "", "en_US.UTF-8", "de:ru"}, "ru"},
        // An entry that names no language is passed over, not taken for the C locale.
        EnvironmentCase {"UnknownFirst", {"", "", "ru_RU.UTF-8", "xx:ru"}, "ru"},
        EnvironmentCase {"InvalidFirst", {"", "", "ru_RU.UTF-8", "bogus!!:ru_RU.UTF-8"}, "ru"},
        EnvironmentCase {"EmptyEntryFirst", {"", "", "ru_RU.UTF-8", ":ru"}, "ru"},
        EnvironmentCase {"OnlyUnknown", {"", "", "ru_RU.UTF-8", "xx"}, ""},
        EnvironmentCase {"CEntryEndsTheList", {"", "", "ru_RU.UTF-8", "xx:C:ru"}, ""},
        EnvironmentCase {"Modifier", {"", "", "en_US.UTF-8", "ru_RU@euro"}, "ru"},
        EnvironmentCase {"ModifierOfLang", {"", "", "ru_RU.UTF-8@euro", ""}, "ru"}),
    [](const auto& info) { return std::string(info.param.name); });

// Run for locales that must leave the window in English. German and French are among them because
// they have no translation, which has to come out the same as asking for English.
class EnglishDesktop : public ::testing::TestWithParam<const char*>
{
};

TEST_P(EnglishDesktop, InstallsNothingAndTheWindowKeepsItsEnglishTexts)
{
    TempDirectory dir;
    // Must be alive while the windows below are made, or they would be in English whatever it had
    // installed.
    const WindowTranslation translation {QLocale(QString::fromLatin1(GetParam()))};
    EXPECT_EQ(translation.language(), "");
    TForm1 form(dir.pathOf("vellora"));
    QStringList bar;
    for (const QAction* menu : form.findChild<QMenuBar*>("MainMenu1")->actions())
        bar << menu->text();
    EXPECT_EQ(bar, QStringList({"&Add", "&Remove", "&Sort", "Title &type", "Title &encoding"}));
    EXPECT_EQ(form.findChild<QAction*>("CopyFileName1")->text(), "Copy FileName");
    EXPECT_EQ(OpenDialog::textFilesFilter(), "Text Files (*.txt) (*.txt)");
    const TForm2 dialog;
    EXPECT_EQ(dialog.windowTitle(), "Add directory");
    EXPECT_EQ(dialog.findChild<QCheckBox*>("CheckBox1")->text(), "Recurcive add");
    QMessageBox box(QMessageBox::Question, "Confirm", "", QMessageBox::Yes | QMessageBox::No);
    // Qt may well have a translation for German or French, so "&Yes" shows that its texts were
    // left alone too and the window does not mix two languages.
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "&Yes");
}

INSTANTIATE_TEST_SUITE_P(Locales, EnglishDesktop, ::testing::Values("en_US", "en_GB", "de_DE", "fr_FR", "C"));

} // namespace
