// SPDX-License-Identifier: GPL-3.0-or-later

#include "PopupMenus.h"

#include <QMainWindow>
#include <QMenu>

#include <gtest/gtest.h>

#include <vector>

namespace {

using vellora::app::PopupMenus;

// Checks the two context menus that PopupMenus puts on a window, once against a written table and
// once through the class's own accessors. Item and MenuCase describe a menu as an ordered list of
// object names and captions, and the first test walks a menu found by name beside its table entry,
// position by position. The second test asks the item accessors for their actions and compares
// object names alone. Together they tie accessor, object name, caption and place, so a renamed or
// moved item has to be changed in both lists.
struct Item
{
    const char* name;
    QString caption; // empty for a separator
};

struct MenuCase
{
    const char* menu;
    std::vector<Item> items;
};

// Separators are listed with their object names too, so their places count: PopupMenu1 has 12
// entries, PopupMenu2 has 5. The same caption may stand in both menus ("Sort all" is Sortall1 and
// Sortall2), so only the object name tells such items apart.
const MenuCase menus[] = {
    {"PopupMenu1",
        {{"Editname1", "Edit name"}, {"Copyname1", "Copy name"}, {"CopyFileName1", "Copy FileName"},
            {"Sortchildren1", "Sort children"}, {"N2", ""}, {"Remove2", "Remove"},
            {"Removechildren2", "Remove children"}, {"Removeall2", "Remove all"}, {"N1", ""}, {"Sortall1", "Sort all"},
            {"Addfile1", "Add file(s)"}, {"Adddir2", "Add dir"}}},
    {"PopupMenu2",
        {{"Sortall2", "Sort all"}, {"Addfiles2", "Add file(s)"}, {"Adddir3", "Add dir"}, {"N5", ""},
            {"RemoveAll3", "Remove All"}}},
};

TEST(PopupMenus, EachMenuHoldsItsItemsAndSeparatorsInOrderAllEnabledWithoutShortcuts)
{
    QMainWindow window;
    // The menus are looked up below as descendants of the window, so it must be the one handed
    // over here. Declared first, it also outlives popups.
    PopupMenus popups(&window);
    EXPECT_EQ(window.findChild<QMenu*>("PopupMenu1"), popups.overNode());
    EXPECT_EQ(window.findChild<QMenu*>("PopupMenu2"), popups.overEmpty());
    for (const MenuCase& expected : menus) {
        SCOPED_TRACE(expected.menu);
        auto* menu = window.findChild<QMenu*>(expected.menu);
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> actions = menu->actions();
        // Fatal on purpose: the loop indexes expected.items by the menu's own count, and a longer
        // menu would read past the table's end.
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.items.size()));
        for (qsizetype i = 0; i < actions.size(); ++i) {
            const Item& item = expected.items[static_cast<std::size_t>(i)];
            SCOPED_TRACE(item.name);
            EXPECT_EQ(actions[i]->objectName(), item.name);
            EXPECT_EQ(actions[i]->isSeparator(), item.caption.isEmpty());
            EXPECT_EQ(actions[i]->text(), item.caption);
            EXPECT_TRUE(actions[i]->isEnabled());
            EXPECT_FALSE(actions[i]->isCheckable());
            EXPECT_EQ(actions[i]->menu(), nullptr);
            EXPECT_TRUE(actions[i]->shortcuts().isEmpty());
        }
    }
}

TEST(PopupMenus, AccessorsNameTheItemsTheWindowConnects)
{
    QMainWindow window;
    PopupMenus popups(&window);
    const std::pair<QAction*, const char*> items[] = {
        {popups.editName(), "Editname1"},
        {popups.copyName(), "Copyname1"},
        {popups.copyFileName(), "CopyFileName1"},
        {popups.sortChildren(), "Sortchildren1"},
        {popups.remove(), "Remove2"},
        {popups.removeChildren(), "Removechildren2"},
        {popups.removeAllOverNode(), "Removeall2"},
        {popups.sortAllOverNode(), "Sortall1"},
        {popups.addFilesOverNode(), "Addfile1"},
        {popups.addDirOverNode(), "Adddir2"},
        {popups.sortAllOverEmpty(), "Sortall2"},
        {popups.addFilesOverEmpty(), "Addfiles2"},
        {popups.addDirOverEmpty(), "Adddir3"},
        {popups.removeAllOverEmpty(), "RemoveAll3"},
    };
    for (const auto& [action, name] : items) {
        // Stops before the null action would be dereferenced; the name tells which accessor gave
        // it.
        ASSERT_NE(action, nullptr) << name;
        EXPECT_EQ(action->objectName(), name);
    }
}

} // namespace
