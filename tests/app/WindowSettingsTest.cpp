// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowSettings.h"
#include "FileContents.h"
#include "Form1.h"
#include "TempDirectory.h"
#include "import_dialog/Form2.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vellora::app::WindowSettings;
using vellora::test::readFile;
using vellora::test::TempDirectory;

// The marks of the option items, by name: what a start shows.
const char* const kOptionItems[] = {"Authorfirst1", "Namefirst1", "Auto1", "Smart1", "RecHTML1", "HTML0", "HTML1",
    "HTML2", "HTML3", "Enc1", "Enc2", "Enc3", "Enc4", "HTMLWin1", "SiteLayout1"};

std::map<std::string, bool> marks(TForm1& form)
{
    std::map<std::string, bool> marked;
    for (const char* name : kOptionItems)
        marked[name] = form.findChild<QAction*>(name)->isChecked();
    return marked;
}

// What a start of the window shows of what is kept: its place and size, the marks, the dialog's controls.
struct Shown
{
    QPoint place;
    QSize size;
    std::map<std::string, bool> marks;
    std::string directory;
    int maskIndex;
    std::string maskText;
    bool recursive;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& shown, std::ostream* out)
{
    *out << shown.place.x() << "," << shown.place.y() << " " << shown.size.width() << "x" << shown.size.height()
         << " dir " << shown.directory << " mask " << shown.maskIndex << " '" << shown.maskText << "' "
         << shown.recursive << " marks";
    for (const auto& [name, on] : shown.marks)
        if (on)
            *out << " " << name;
}

// A window as main makes one: the settings applied, then the dialog made in the directory the program started in.
class WindowSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(dir.pathOf("start").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(dir.pathOf("books").c_str(), 0755), 0);
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.pathOf("start"));
    }
    void TearDown() override { std::filesystem::current_path(m_previous); }

    std::unique_ptr<TForm1> start(const std::optional<std::string>& settingsFile)
    {
        auto form = std::make_unique<TForm1>(dir.pathOf("vellora"));
        if (settingsFile)
            form->applySettings(WindowSettings::load(*settingsFile));
        form->setForm2(new TForm2(form.get()));
        return form;
    }
    static Shown shown(TForm1& form)
    {
        const TForm2* dialog = form.findChild<TForm2*>("Form2");
        return {form.pos(), form.size(), marks(form), dialog->directory(), dialog->maskIndex(), dialog->maskText(),
            dialog->recursive()};
    }

    TempDirectory dir;
    std::filesystem::path m_previous;
};

TEST_F(WindowSettingsTest, WhatWasSetComesBackAtTheNextStart)
{
    const std::string file = dir.pathOf("config/vellora/settings");
    Shown set;
    {
        std::unique_ptr<TForm1> form = start(file);
        // What the reader set: each option off its default, the window moved and made larger, the dialog elsewhere.
        for (const char* item : {"Namefirst1", "HTML1", "Enc2", "HTMLWin1"})
            form->findChild<QAction*>(item)->trigger();
        form->move(300, 250);
        form->resize(620, 480);
        auto* dialog = form->findChild<TForm2*>("Form2");
        TForm2::setNextAnswer([this](TForm2& shownDialog) {
            shownDialog.restore(dir.pathOf("books"), 0, {}, false);
            shownDialog.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(-1);
            shownDialog.findChild<QComboBox*>("ComboBox1")->setEditText("*.fb2");
            shownDialog.findChild<QCheckBox*>("CheckBox1")->setChecked(true);
            return int(QDialog::Rejected);
        });
        dialog->showModal();
        set = shown(*form);
        ASSERT_EQ(set.directory, dir.pathOf("books"));
        ASSERT_EQ(set.maskIndex, -1);
        form->settings().save(file);
    }
    // The file is the program's own, in the place asked for, with no temporary file left beside it.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.pathOf("config/vellora")))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string> {"settings"});
    const std::string text = readFile(file);
    EXPECT_NE(text.find("\ntitle-order=name-first\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntitle-encoding=windows\n"), std::string::npos) << text;

    std::unique_ptr<TForm1> again = start(file);
    EXPECT_EQ(shown(*again), set);
    EXPECT_TRUE(again->findChild<QAction*>("Namefirst1")->isChecked());
    EXPECT_FALSE(again->findChild<QAction*>("HTMLWin1")->isChecked());
    EXPECT_EQ(again->recognitionSettings().titleEncoding, vellora::TitleEncoding::Windows);
}

// Every title order, Smart among them, is kept by its own name and marks its own item at the next start.
TEST_F(WindowSettingsTest, EachTitleOrderComesBackAtTheNextStart)
{
    const struct
    {
        const char* item;
        const char* kept;
        vellora::TitleOrder order;
    } orders[] = {
        {"Smart1", "smart", vellora::TitleOrder::Smart},
        {"Authorfirst1", "author-first", vellora::TitleOrder::AuthorFirst},
        {"Namefirst1", "name-first", vellora::TitleOrder::NameFirst},
        {"Auto1", "automatic", vellora::TitleOrder::Automatic},
    };
    const std::string file = dir.pathOf("config/vellora/settings");
    for (const auto& order : orders) {
        SCOPED_TRACE(order.item);
        {
            std::unique_ptr<TForm1> form = start(file);
            form->findChild<QAction*>(order.item)->trigger();
            form->settings().save(file);
        }
        const std::string text = readFile(file);
        EXPECT_NE(text.find(std::string("\ntitle-order=") + order.kept + "\n"), std::string::npos) << text;
        std::unique_ptr<TForm1> again = start(file);
        for (const auto& other : orders)
            EXPECT_EQ(again->findChild<QAction*>(other.item)->isChecked(), &other == &order) << other.item;
        EXPECT_EQ(again->recognitionSettings().titleOrder, order.order);
    }
}

// No file, a damaged one, one cut off by a failed write, or one with nothing of this program's: the start is
// the first start's, exactly.
TEST_F(WindowSettingsTest, AMissingOrDamagedFileGivesTheFirstStart)
{
    const Shown first = shown(*start(std::nullopt));
    EXPECT_EQ(first.place, QPoint(194, 189));
    EXPECT_EQ(first.directory, dir.pathOf("start"));
    EXPECT_EQ(first.maskIndex, 0);
    EXPECT_FALSE(first.recursive);

    const struct
    {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"NotKeyValue", "title-order=name-first\nthis is not a setting\n"},
        {"CutOff", "title-order=name-first\nwindow-x=3"},
        {"BadEscape", "title-order=name-first\nadd-directory-folder=/a\\qb\n"},
        {"BadKey", "title order=name-first\n"},
        {"Binary", std::string("title-order=name-first\n\0\xff\xfe=\n", 24)},
        {"TooLarge", "title-order=name-first\n" + std::string(WindowSettings::kMaximumSize, '#') + "\n"},
        {"Empty", ""},
    };
    EXPECT_EQ(shown(*start(dir.pathOf("none"))), first) << "no file";
    for (const auto& file : damaged) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(shown(*start(dir.write(file.name, file.bytes))), first);
    }
}

// Each key on its own: a value not understood leaves that key's default and takes the others.
TEST_F(WindowSettingsTest, AValueNotUnderstoodLeavesItsDefaultAlone)
{
    const std::string file = dir.write("settings",
        "title-order=smart-guess\ntitle-encoding=koi8-r\nhtml-always-windows=maybe\nwindow-width=12\n"
        "window-height=999999999999\nwindow-x=-50000\nwindow-y=-50000\nadd-directory-folder=relative/dir\n"
        "add-directory-mask-index=7\nadd-directory-recursive=true\nkey-of-a-later-version=kept\n");
    std::unique_ptr<TForm1> form = start(file);
    const Shown first = shown(*start(std::nullopt));
    const Shown now = shown(*form);
    EXPECT_EQ(now.place, first.place);
    EXPECT_EQ(now.size, first.size);
    EXPECT_EQ(now.directory, first.directory);
    EXPECT_EQ(now.maskIndex, 0);
    EXPECT_TRUE(now.recursive);
    EXPECT_TRUE(form->findChild<QAction*>("Auto1")->isChecked());
    EXPECT_TRUE(form->findChild<QAction*>("Enc3")->isChecked());
    EXPECT_TRUE(form->findChild<QAction*>("HTMLWin1")->isChecked());
    // What this version does not know is written back as it was read.
    EXPECT_EQ(form->settings().text("key-of-a-later-version"), "kept");
}

TEST(WindowSettingsFile, ValuesOfAnyBytesComeBackAsTheyWere)
{
    TempDirectory dir;
    WindowSettings settings;
    const std::string odd("/a\\b\nc\rd=e #f \xff", 15);
    settings.setText("add-directory-folder", odd);
    settings.setInteger("window-x", -20);
    settings.setBoolean("window-maximized", true);
    settings.setText("not a key", "dropped");
    const std::string file = dir.pathOf("deeper/still/settings");
    settings.save(file);
    const WindowSettings loaded = WindowSettings::load(file);
    EXPECT_EQ(loaded.text("add-directory-folder"), odd);
    EXPECT_EQ(loaded.integer("window-x"), -20);
    EXPECT_EQ(loaded.boolean("window-maximized"), true);
    EXPECT_EQ(loaded.text("not a key"), std::nullopt);
    EXPECT_EQ(loaded.serialized(), settings.serialized());

    // A second save replaces the file whole.
    WindowSettings fewer;
    fewer.setInteger("window-y", 5);
    fewer.save(file);
    EXPECT_EQ(WindowSettings::load(file).text("add-directory-folder"), std::nullopt);
    EXPECT_EQ(WindowSettings::load(file).integer("window-y"), 5);
}

// A save that cannot be made throws and leaves what was there, with no temporary file beside it: a file where the
// directory should be, and a directory where the file should be (root is refused both too).
TEST(WindowSettingsFile, ASaveThatCannotBeMadeThrowsAndLeavesWhatWasThere)
{
    TempDirectory dir;
    WindowSettings fresh;
    fresh.setInteger("window-x", 2);
    const std::string plain = dir.write("plain", "not a directory");
    EXPECT_THROW(fresh.save(plain + "/settings"), std::system_error);
    EXPECT_EQ(readFile(plain), "not a directory");

    const std::string taken = dir.pathOf("taken");
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
    dir.write("taken/inside", "x");
    EXPECT_THROW(fresh.save(taken), std::system_error);
    EXPECT_EQ(readFile(taken + "/inside"), "x");

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> {"plain", "taken"}));
}

TEST(WindowSettingsFile, TheFileIsUnderTheUsersConfigDirectory)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string savedConfig = config ? config : "";
    const std::string savedHome = home ? home : "";
    const struct
    {
        const char* config;
        const char* home;
        const char* path;
    } cases[] = {
        {"/x/conf", "/home/u", "/x/conf/vellora/settings"},
        {nullptr, "/home/u", "/home/u/.config/vellora/settings"},
        // Relative or empty: an XDG base directory is absolute, so this names none.
        {"relative", "/home/u", "/home/u/.config/vellora/settings"},
        {"", "/home/u", "/home/u/.config/vellora/settings"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        c.config ? ::setenv("XDG_CONFIG_HOME", c.config, 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(WindowSettings::defaultPath(), c.path);
    }
    config ? ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    home ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
}

} // namespace
