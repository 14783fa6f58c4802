// SPDX-License-Identifier: GPL-3.0-or-later

#include "MainMenu.h"

#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vellora {

// Checks a window's main menu from the outside: its tree of items, what clicks do to the marks,
// how the marks are read as recognition settings, and which keys run the remove items. The fixture
// builds a fresh window and menu, and the tests find actions by object name and compare the list
// of marked names, kept in menu order, with an expected list. One recursive helper walks the menu
// tree against a table, and the parameterized suites replay clicks or direct handler calls. The
// expectations assume a menu at its defaults, so a test that needs that state more than once calls
// restart() in between.
void PrintTo(const RecognitionSettings& s, std::ostream* out)
{
    *out << "{order " << int(s.titleOrder) << ", html " << int(s.htmlDetection) << ", encoding " << int(s.titleEncoding)
         << ", htmlAlwaysWindows " << s.htmlAlwaysWindows << "}";
}

} // namespace vellora

namespace {

using vellora::HtmlDetection;
using vellora::RecognitionSettings;
using vellora::TitleEncoding;
using vellora::TitleOrder;
using vellora::app::MainMenu;

// Decides which properties expectItems demands: whether an item has a menu, can be checked,
// belongs to a radio group or is a separator.
enum class Kind
{
    Submenu,
    TickedSubmenu, // a submenu whose own item carries a tick
    Command,
    Separator,
    Radio,
    Check
};

// One expected menu row, nesting its submenu rows in items. The default member values let a plain
// command be written with name, caption and kind alone.
struct Item
{
    std::string name;
    QString caption;
    Kind kind;
    // The state expected in a fresh menu. It is compared for every row, so commands and separators
    // must read as unchecked too.
    bool marked = false;
    // Left empty, it demands that the action has no shortcut at all, so a stray one fails the
    // test.
    QKeySequence shortcut = {};
    std::vector<Item> items = {};
};

const std::vector<Item>& expectedMenuBar()
{
    // Rows are matched by position, so separators need their own row and the order here is the
    // order on screen. A function-local static is built on the first call and handed out by
    // reference afterwards.
    static const std::vector<Item> bar = {
        {"Add1", "&Add", Kind::Submenu, false, {},
            {{"Addfiles1", "Add &file(s)", Kind::Command}, {"Adddir1", "Add &dir", Kind::Command}}},
        {"Remove1", "&Remove", Kind::Submenu, false, {},
            {{"Removefile1", "Remove &selected", Kind::Command, false, QKeySequence(Qt::Key_Delete)},
                {"Removechildren1", "Remove &children", Kind::Command, false, QKeySequence(Qt::ALT | Qt::Key_Delete)},
                {"Removeall1", "Remove &all", Kind::Command, false, QKeySequence(Qt::CTRL | Qt::Key_Delete)}}},
        {"Sort1", "&Sort", Kind::Submenu, false, {},
            {{"AlphaSort1", "&Sort by name", Kind::Command}, {"Sortbyfilename1", "Sort by &filename", Kind::Command}}},
        {"Titletype1", "Title &type", Kind::Submenu, false, {},
            {{"Authorfirst1", "&Author first", Kind::Radio, false}, {"Namefirst1", "&Name first", Kind::Radio, false},
                {"Auto1", "A&utomatic", Kind::Radio, true}, {"Smart1", "&Smart", Kind::Radio, false},
                {"N3", "", Kind::Separator}, {"SiteLayout1", "&Online library layout", Kind::Check, true},
                {"RecHTML1", "&Recognize HTML", Kind::TickedSubmenu, true, {},
                    {{"HTML0", "None", Kind::Radio, false}, {"N6", "", Kind::Separator},
                        {"HTML1", "\"<\"", Kind::Radio, false}, {"HTML2", "\"<HTML\"", Kind::Radio, false},
                        {"HTML3", "\"<HTML>\"", Kind::Radio, true}}}}},
        {"Titleencoding1", "Title &encoding", Kind::Submenu, false, {},
            {{"Enc1", "&DOS", Kind::Radio, true}, {"Enc2", "&Windows", Kind::Radio, false},
                {"Enc3", "&Koi8-r", Kind::Radio, false}, {"Enc4", "&Auto", Kind::Radio, false},
                {"N4", "", Kind::Separator}, {"HTMLWin1", "&HTML always Windows", Kind::Check, true}}},
    };
    return bar;
}

// Every item of the menu bar that carries a mark or a tick, in menu order.
const std::vector<std::string> markable = {"Authorfirst1", "Namefirst1", "Auto1", "Smart1", "SiteLayout1", "RecHTML1",
    "HTML0", "HTML1", "HTML2", "HTML3", "Enc1", "Enc2", "Enc3", "Enc4", "HTMLWin1"};
// Must keep the order of markable, because marks() returns names in that order and the vectors are
// compared element by element. Six of the fifteen markable items start marked.
const std::vector<std::string> defaultMarks = {"Auto1", "SiteLayout1", "RecHTML1", "HTML3", "Enc1", "HTMLWin1"};

class MainMenuTest : public ::testing::Test
{
protected:
    // GoogleTest constructs a new fixture object for each test, so each one starts from a fresh
    // menu.
    MainMenuTest() { restart(); }

    // A new window, as the next start of the program makes one.
    void restart()
    {
        // The new window is built before the assignment destroys the old one. Actions and menus
        // looked up in the old window die with it, so look them up again after a restart.
        m_window = std::make_unique<QMainWindow>();
        m_menu = new MainMenu(m_window.get());
    }

    // Searches all descendants of the window. A submenu and its own action share one object name,
    // so the requested type is what tells them apart. A missing name is recorded with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    QAction* action(const std::string& name) const
    {
        auto* found = m_window->findChild<QAction*>(QString::fromStdString(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Walks markable rather than the menu itself, so the result has a fixed order and can be
    // compared directly with defaultMarks or a literal list.
    std::vector<std::string> marks() const
    {
        std::vector<std::string> marked;
        for (const std::string& name : markable) {
            if (action(name)->isChecked())
                marked.push_back(name);
        }
        return marked;
    }

    // trigger() first flips the check state of a checkable action, except that the checked item of
    // an exclusive group stays checked, and then emits triggered. A handler run this way therefore
    // sees the mark after that change.
    void click(const std::string& name) const { action(name)->trigger(); }

    std::unique_ptr<QMainWindow> m_window;
    MainMenu* m_menu = nullptr;
};

// Compares one menu level and calls itself for submenus, extending where into a path such as
// "MainMenu1 > Titletype1 > RecHTML1" for failure messages.
void expectItems(const QList<QAction*>& actions, const std::vector<Item>& expected, const std::string& where)
{
    // Has to stop this level on a mismatch, because the loop below indexes actions by the expected
    // row number.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size())) << where;
    // Local to one call, so a nested menu starts with its own group and is not held to its
    // parent's.
    QActionGroup* radioGroup = nullptr;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Item& item = expected[i];
        QAction* action = actions[static_cast<qsizetype>(i)];
        // Stays in force during the recursive call, so a failure deep in a submenu also reports
        // the rows above it.
        SCOPED_TRACE(where + " > " + item.name);
        EXPECT_EQ(action->objectName().toStdString(), item.name);
        EXPECT_EQ(action->text(), item.caption);
        EXPECT_TRUE(action->isEnabled());
        EXPECT_TRUE(action->isVisible());
        // Compares the full list, so a second shortcut on an item fails even when the first is
        // right.
        EXPECT_EQ(action->shortcuts(), item.shortcut.isEmpty() ? QList<QKeySequence> {} : QList {item.shortcut});
        EXPECT_EQ(action->isSeparator(), item.kind == Kind::Separator);
        const bool submenu = item.kind == Kind::Submenu || item.kind == Kind::TickedSubmenu;
        EXPECT_EQ(action->menu() != nullptr, submenu);
        const bool checkable = item.kind == Kind::Radio || item.kind == Kind::Check || item.kind == Kind::TickedSubmenu;
        EXPECT_EQ(action->isCheckable(), checkable);
        EXPECT_EQ(action->isChecked(), item.marked);
        if (item.kind == Kind::Radio) {
            ASSERT_NE(action->actionGroup(), nullptr);
            EXPECT_TRUE(action->actionGroup()->isExclusive());
            // One group per menu, holding exactly that menu's radio items.
            if (!radioGroup)
                radioGroup = action->actionGroup();
            EXPECT_EQ(action->actionGroup(), radioGroup);
        } else {
            EXPECT_EQ(action->actionGroup(), nullptr);
        }
        // The menu pointer is tested again because the earlier check uses EXPECT and carries on
        // after a failure.
        if (submenu && action->menu()) {
            EXPECT_EQ(action->menu()->objectName().toStdString(), item.name);
            EXPECT_EQ(action->menu()->title(), item.caption);
            expectItems(action->menu()->actions(), item.items, where + " > " + item.name);
        }
    }
    // The loop proves that the radio items share one group, and this count proves that nothing
    // else is in it. If the four HTML kinds were in the group of Titletype1, it would hold 8
    // actions against 4 radio rows there.
    if (radioGroup) {
        const auto radios = std::count_if(
            expected.begin(), expected.end(), [](const Item& item) { return item.kind == Kind::Radio; });
        EXPECT_EQ(radioGroup->actions().size(), radios) << where;
    }
}

TEST_F(MainMenuTest, MenuBarHoldsEveryItemWithNameCaptionKindDefaultAndShortcut)
{
    QMenuBar* bar = m_window->menuBar();
    EXPECT_EQ(bar->objectName(), "MainMenu1");
    expectItems(bar->actions(), expectedMenuBar(), "MainMenu1");

    // The accessors must return the very actions found by name, so these are pointer comparisons
    // and an equal-looking copy would fail.
    const std::pair<QAction*, const char*> commands[] = {
        {m_menu->addFiles(), "Addfiles1"},
        {m_menu->addDir(), "Adddir1"},
        {m_menu->removeSelected(), "Removefile1"},
        {m_menu->removeChildren(), "Removechildren1"},
        {m_menu->removeAll(), "Removeall1"},
        {m_menu->sortByName(), "AlphaSort1"},
        {m_menu->sortByFileName(), "Sortbyfilename1"},
    };
    for (const auto& [command, name] : commands)
        EXPECT_EQ(command, action(name)) << name;
}

// Each radio item clicked after each item of its group was marked: the clicked one is marked, all others of the
// group are clear, the rest of the menu keeps its defaults.
struct RadioCase
{
    // In menu order. The first entry has a special role: clicking it is what clears the mark named
    // in followsGroup.
    std::vector<std::string> group;
    // Marks that follow the group: set when the clicked item is not the first of the group.
    std::string followsGroup;
};

const std::vector<RadioCase> radioGroups = {
    {{"Authorfirst1", "Namefirst1", "Auto1", "Smart1"}, ""},
    {{"HTML0", "HTML1", "HTML2", "HTML3"}, "RecHTML1"},
    {{"Enc1", "Enc2", "Enc3", "Enc4"}, ""},
};

// Builds the expected marks for a menu that was at its defaults outside this group. For the HTML
// group, clicking HTML1 gives Auto1, SiteLayout1, RecHTML1, HTML1, Enc1, HTMLWin1, while clicking
// HTML0 gives the same list with HTML0 in place of HTML1 and without RecHTML1.
std::vector<std::string> marksAfterRadioClick(const RadioCase& radio, const std::string& clicked)
{
    std::vector<std::string> expected;
    for (const std::string& name : markable) {
        const bool inGroup = std::find(radio.group.begin(), radio.group.end(), name) != radio.group.end();
        if (inGroup || name == radio.followsGroup) {
            if (name == clicked || (name == radio.followsGroup && clicked != radio.group.front()))
                expected.push_back(name);
        } else if (std::find(defaultMarks.begin(), defaultMarks.end(), name) != defaultMarks.end()) {
            // Items outside the group and its follower are expected at their default, which is how
            // a click that disturbs another group gets noticed.
            expected.push_back(name);
        }
    }
    return expected;
}

// The two ways differ in what happens before the handler: a trigger lets QAction change its own
// check state first, a call by name does not. The tests demand the same marks from both.
enum class Path
{
    Trigger, // as a menu click or shortcut runs the item
    Slot // the handler called by its name
};

void PrintTo(Path path, std::ostream* out)
{
    *out << (path == Path::Trigger ? "trigger" : "slot");
}

class RadioHandlerTest : public MainMenuTest, public ::testing::WithParamInterface<Path>
{
protected:
    // The slot name is the item name plus "Click", so Enc3 runs Enc3Click. invokeMethod looks it
    // up at run time and returns false when the menu has no such invokable method, so renaming a
    // handler shows up here and not at compile time.
    void run(const std::string& item)
    {
        if (GetParam() == Path::Trigger) {
            click(item);
        } else {
            const std::string slot = item + "Click";
            // A failed ASSERT leaves run() only, so the calling test goes on to its own checks.
            ASSERT_TRUE(QMetaObject::invokeMethod(m_menu, slot.c_str())) << slot;
        }
    }
};

// Covers each ordered pair within a group, including an item followed by itself: 16 pairs for each
// of three groups of four, or 48 restarts per path.
TEST_P(RadioHandlerTest, EachHandlerSetsEveryMarkOfItsGroupFromAnyStartingMark)
{
    for (const RadioCase& radio : radioGroups) {
        for (const std::string& before : radio.group) {
            for (const std::string& clicked : radio.group) {
                SCOPED_TRACE(before + " then " + clicked);
                // Needed inside the innermost loop because marksAfterRadioClick takes the starting
                // state to be the defaults.
                restart();
                run(before);
                EXPECT_EQ(marks(), marksAfterRadioClick(radio, before));
                run(clicked);
                EXPECT_EQ(marks(), marksAfterRadioClick(radio, clicked));
            }
        }
    }
}

TEST_P(RadioHandlerTest, ClickingTheMarkedItemChangesNoMark)
{
    for (const RadioCase& radio : radioGroups) {
        for (const std::string& marked : radio.group) {
            SCOPED_TRACE(marked);
            run(marked);
            // Created after the first run, which may well change marks, so the spies count only
            // what the second run does.
            std::vector<std::unique_ptr<QSignalSpy>> spies;
            for (const std::string& name : markable)
                spies.push_back(std::make_unique<QSignalSpy>(action(name), &QAction::toggled));
            // Marks pile up from one group to the next because this test does not restart, so the
            // comparison is with the state just before the second run and not with a computed
            // list.
            const auto before = marks();
            run(marked);
            EXPECT_EQ(marks(), before);
            // Comparing marks alone would miss a handler that clears a mark and sets it again.
            // That would leave the same list but emit toggled twice.
            for (std::size_t i = 0; i < spies.size(); ++i)
                EXPECT_EQ(spies[i]->count(), 0) << markable[i] << " flickered";
        }
    }
}

TEST_P(RadioHandlerTest, HtmlAlwaysWindowsTogglesAtEveryClick)
{
    ASSERT_TRUE(action("HTMLWin1")->isChecked());
    // Starts from ticked, so the first run must give false. Reading settings() after each step
    // shows that it follows the current tick.
    for (const bool ticked : {false, true, false, true}) {
        run("HTMLWin1");
        EXPECT_EQ(action("HTMLWin1")->isChecked(), ticked);
        EXPECT_EQ(m_menu->settings().htmlAlwaysWindows, ticked);
    }
}

TEST_P(RadioHandlerTest, SiteLayoutClickOnlyClearsItsTick)
{
    run("SiteLayout1");
    EXPECT_FALSE(action("SiteLayout1")->isChecked());
    // On the trigger path QAction has just ticked the item again by itself, so the handler must
    // clear it. A plain toggle would leave it ticked here.
    run("SiteLayout1");
    EXPECT_FALSE(action("SiteLayout1")->isChecked());
    std::vector<std::string> others = defaultMarks;
    // Removing an element keeps the order of the rest, so the list can still be compared with
    // marks().
    std::erase(others, "SiteLayout1");
    EXPECT_EQ(marks(), others);
    EXPECT_EQ(m_menu->settings(), RecognitionSettings {});
}

// Runs each RadioHandlerTest case twice and puts "Trigger" or "Slot" in the test name instead of
// an index.
INSTANTIATE_TEST_SUITE_P(ByClickAndByName, RadioHandlerTest, ::testing::Values(Path::Trigger, Path::Slot),
    [](const auto& info) { return info.param == Path::Trigger ? "Trigger" : "Slot"; });

// Clicks in the menus as they are drawn, not only QAction::trigger.
TEST_F(MainMenuTest, ClicksInTheShownMenusChangeMarksOnceAndTheHtmlSubmenuItemOnlyOpens)
{
    m_window->show();
    // Mouse positions are taken from the laid-out menus, so the test waits until the window is
    // really on screen before opening them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));

    auto* encoding = m_window->findChild<QMenu*>("Titleencoding1");
    // popup() returns at once, while exec() would block the test until the menu closed.
    encoding->popup(m_window->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(encoding));
    QTest::mouseClick(encoding, Qt::LeftButton, {}, encoding->actionGeometry(action("HTMLWin1")).center());
    // One real click must change the tick once. If QAction and the handler both flipped it, it
    // would end up ticked again and this would fail.
    EXPECT_FALSE(action("HTMLWin1")->isChecked());
    // Choosing an item closes the menu, so it has to be opened again before the next click.
    encoding->popup(m_window->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(encoding));
    QTest::mouseClick(encoding, Qt::LeftButton, {}, encoding->actionGeometry(action("Enc3")).center());
    EXPECT_TRUE(action("Enc3")->isChecked());
    EXPECT_FALSE(action("Enc1")->isChecked());

    auto* titleType = m_window->findChild<QMenu*>("Titletype1");
    titleType->popup(m_window->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(titleType));
    // A click on an item that owns a submenu opens that submenu and does not trigger the item, so
    // its tick must survive.
    QTest::mouseClick(titleType, Qt::LeftButton, {}, titleType->actionGeometry(action("RecHTML1")).center());
    EXPECT_TRUE(action("RecHTML1")->isChecked());
    auto* html = m_window->findChild<QMenu*>("RecHTML1");
    // The submenu may appear after a delay, so its visibility is polled before anything in it is
    // clicked.
    EXPECT_TRUE(QTest::qWaitFor([html] { return html->isVisible(); }));
    QTest::mouseClick(html, Qt::LeftButton, {}, html->actionGeometry(action("HTML0")).center());
    EXPECT_FALSE(action("RecHTML1")->isChecked());
    EXPECT_TRUE(action("HTML0")->isChecked());
    // Choosing an item in the nested menu must close the parent menu as well.
    EXPECT_FALSE(titleType->isVisible());
}

struct SettingsCase
{
    // Becomes part of the test name, so it must be unique in the table and made of letters, digits
    // or underscores.
    const char* name;
    // Handlers clicked in order; an entry "-X" clears X's mark directly, "+X" sets it beside the marks already
    // there (its radio group no longer clearing them), for combinations the handlers never leave.
    std::vector<std::string> steps;
    RecognitionSettings expected;
};

// The values go into RecognitionSettings by position, so the argument order must match the order
// in which it takes them.
RecognitionSettings with(TitleOrder order, HtmlDetection html, TitleEncoding encoding, bool htmlWindows)
{
    return {order, html, encoding, htmlWindows};
}

// This is the automatic title order. The automatic encoding is a different value and is written in
// full as TitleEncoding::Auto in the table.
constexpr auto Auto = TitleOrder::Automatic;
constexpr auto Dos = TitleEncoding::Dos;

// Rows ending in {} expect default-constructed settings. HTMLWin1 toggles, so a single step turns
// it off. In a row like Smart1, +Namefirst1 the normal click comes first, since the "+" step
// switches off the exclusivity of that group for the rest of the case and leaves both marks set.
const SettingsCase settingsCases[] = {
    {"Defaults", {}, {}},
    {"AuthorFirst", {"Authorfirst1"}, with(TitleOrder::AuthorFirst, HtmlDetection::HtmlTag, Dos, true)},
    {"NameFirst", {"Namefirst1"}, with(TitleOrder::NameFirst, HtmlDetection::HtmlTag, Dos, true)},
    {"AutomaticAgain", {"Namefirst1", "Auto1"}, {}},
    {"Smart", {"Smart1"}, with(TitleOrder::Smart, HtmlDetection::HtmlTag, Dos, true)},
    {"AutomaticAfterSmart", {"Smart1", "Auto1"}, {}},
    // The marks are tested in menu order, so either of the first two marked beside Smart wins over it.
    {"NameFirstIsTestedBeforeSmart", {"Smart1", "+Namefirst1"},
        with(TitleOrder::NameFirst, HtmlDetection::HtmlTag, Dos, true)},
    {"SmartWithEveryOtherGroupChanged", {"Smart1", "HTML1", "Enc4", "HTMLWin1"},
        with(TitleOrder::Smart, HtmlDetection::AnyTag, TitleEncoding::Auto, false)},
    {"NoOrderMarkedReadsAutomatic", {"-Auto1"}, {}},
    {"HtmlNone", {"HTML0"}, with(Auto, HtmlDetection::Off, Dos, true)},
    {"HtmlAnyTag", {"HTML1"}, with(Auto, HtmlDetection::AnyTag, Dos, true)},
    {"HtmlPrefix", {"HTML2"}, with(Auto, HtmlDetection::HtmlPrefix, Dos, true)},
    {"HtmlTagAfterNone", {"HTML0", "HTML3"}, {}},
    {"AnyTagAfterNone", {"HTML0", "HTML1"}, with(Auto, HtmlDetection::AnyTag, Dos, true)},
    // The submenu's tick decides whether HTML is looked for; the None item's mark is never read.
    {"UntickedSubmenuIsOffWhateverKindIsMarked", {"HTML2", "-RecHTML1"}, with(Auto, HtmlDetection::Off, Dos, true)},
    {"TickedSubmenuWithNoneMarkedReadsHtmlTag", {"HTML0", "+RecHTML1"}, {}},
    {"EncodingWindows", {"Enc2"}, with(Auto, HtmlDetection::HtmlTag, TitleEncoding::Windows, true)},
    {"EncodingKoi8r", {"Enc3"}, with(Auto, HtmlDetection::HtmlTag, TitleEncoding::Koi8r, true)},
    {"NoEncodingMarkedReadsKoi8r", {"-Enc1"}, with(Auto, HtmlDetection::HtmlTag, TitleEncoding::Koi8r, true)},
    {"EncodingAuto", {"Enc4"}, with(Auto, HtmlDetection::HtmlTag, TitleEncoding::Auto, true)},
    {"AutoAfterKoi8r", {"Enc3", "Enc4"}, with(Auto, HtmlDetection::HtmlTag, TitleEncoding::Auto, true)},
    {"DosAgainAfterAuto", {"Enc4", "Enc1"}, {}},
    // The marks are tested in menu order, so any of the first three marked beside Auto wins over it.
    {"Koi8rIsTestedBeforeAuto", {"Enc4", "+Enc3"}, with(Auto, HtmlDetection::HtmlTag, TitleEncoding::Koi8r, true)},
    {"WindowsIsTestedBeforeAuto", {"Enc4", "+Enc2"}, with(Auto, HtmlDetection::HtmlTag, TitleEncoding::Windows, true)},
    {"AutoWithHtmlNotAlwaysWindows", {"Enc4", "HTMLWin1"},
        with(Auto, HtmlDetection::HtmlTag, TitleEncoding::Auto, false)},
    {"HtmlNotAlwaysWindows", {"HTMLWin1"}, with(Auto, HtmlDetection::HtmlTag, Dos, false)},
    {"SiteLayoutIsNoSetting", {"SiteLayout1"}, {}},
    {"EveryGroupChanged", {"Namefirst1", "HTML1", "Enc3", "HTMLWin1"},
        with(TitleOrder::NameFirst, HtmlDetection::AnyTag, TitleEncoding::Koi8r, false)},
};

// Without this GoogleTest would print the parameter as raw bytes in failure messages.
void PrintTo(const SettingsCase& settingsCase, std::ostream* out)
{
    *out << settingsCase.name;
}

class SettingsTest : public MainMenuTest, public ::testing::WithParamInterface<SettingsCase>
{
};

TEST_P(SettingsTest, SettingsAreReadFromTheMarks)
{
    for (const std::string& step : GetParam().steps) {
        // front() needs at least one character, so a step must not be an empty string.
        if (step.front() == '-' || step.front() == '+') {
            QAction* item = action(step.substr(1));
            // RecHTML1 has no group and skips this. For radio items the group must stop being
            // exclusive, or setting one mark would clear the mark the case wants beside it.
            if (item->actionGroup())
                item->actionGroup()->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
            // setChecked() emits toggled but not triggered, so it changes the mark without passing
            // for a click.
            item->setChecked(step.front() == '+');
        } else {
            click(step);
        }
    }
    EXPECT_EQ(m_menu->settings(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, SettingsTest, ::testing::ValuesIn(settingsCases), [](const auto& info) { return info.param.name; });

TEST_F(MainMenuTest, ARestartBringsBackTheDefaultsWhateverTheLastRunHeld)
{
    EXPECT_EQ(marks(), defaultMarks);
    for (const char* item : {"Authorfirst1", "SiteLayout1", "HTML0", "Enc2", "HTMLWin1"})
        click(item);
    // Five clicks leave three marks: SiteLayout1 and HTMLWin1 lose their ticks, and HTML0 takes
    // the tick of RecHTML1 with it. The list is in menu order, whatever the order of the clicks.
    EXPECT_EQ(marks(), (std::vector<std::string> {"Authorfirst1", "HTML0", "Enc2"}));
    restart();
    EXPECT_EQ(marks(), defaultMarks);
    EXPECT_EQ(m_menu->settings(), RecognitionSettings {});
}

TEST_F(MainMenuTest, DeleteShortcutsRunTheThreeRemoveItemsOnly)
{
    m_window->setCentralWidget(new QWidget);
    // A plain QWidget takes no focus by default, and the key presses below need a focused widget
    // inside the window.
    m_window->centralWidget()->setFocusPolicy(Qt::StrongFocus);
    m_window->show();
    m_window->activateWindow();
    // Shortcuts of a window fire only while it is active, so being visible is not enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    m_window->centralWidget()->setFocus();

    const std::map<std::string, QAction*> removes = {
        {"Removefile1", m_menu->removeSelected()},
        {"Removechildren1", m_menu->removeChildren()},
        {"Removeall1", m_menu->removeAll()},
    };
    // Shift+Delete is the counter-check: with it none of the three actions may fire.
    const std::vector<std::pair<Qt::KeyboardModifiers, std::string>> keys = {
        {Qt::NoModifier, "Removefile1"},
        {Qt::AltModifier, "Removechildren1"},
        {Qt::ControlModifier, "Removeall1"},
        {Qt::ShiftModifier, ""},
    };
    for (const auto& [modifiers, expected] : keys) {
        SCOPED_TRACE(expected);
        // New spies for each key keep the expected count at exactly 1 for the matching action and
        // 0 for the other two, with nothing carried over from the previous key.
        std::map<std::string, std::unique_ptr<QSignalSpy>> spies;
        for (const auto& [name, removeAction] : removes)
            spies[name] = std::make_unique<QSignalSpy>(removeAction, &QAction::triggered);
        QTest::keyClick(m_window->centralWidget(), Qt::Key_Delete, modifiers);
        for (const auto& [name, spy] : spies)
            EXPECT_EQ(spy->count(), name == expected ? 1 : 0) << name;
    }
}

} // namespace
