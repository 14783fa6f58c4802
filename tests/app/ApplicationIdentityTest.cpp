// SPDX-License-Identifier: GPL-3.0-or-later

#include "ApplicationIdentity.h"
#include "Form1.h"
#include "TempDirectory.h"
#include "version/Version.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

TEST(ApplicationIdentity, NamesTheBuildsVersionAndTheInstalledDesktopEntry)
{
    vellora::app::identifyApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), "Vellora");
    EXPECT_EQ(QCoreApplication::applicationVersion(), QString::fromLatin1(vellora::kVersion));
    EXPECT_FALSE(QCoreApplication::applicationVersion().isEmpty());
    // The installed entry is vellora.desktop.
    EXPECT_EQ(QGuiApplication::desktopFileName(), "vellora");
    // Qt adds a display name to every caption once one is set; the caption stays the window's own.
    EXPECT_TRUE(QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName());
}

TEST(ApplicationIdentity, TheWindowShowsTheVersionAsTheStatusBarsTooltipAndKeepsItsCaptionAndMenus)
{
    vellora::app::identifyApplication();
    vellora::test::TempDirectory dir;
    TForm1 form(dir.pathOf("vellora"));
    EXPECT_EQ(form.windowTitle(), "Vellora");
    auto* statusBar = form.findChild<QStatusBar*>("StatusBar1");
    ASSERT_NE(statusBar, nullptr);
    const QString shown = QStringLiteral("Vellora ") + QString::fromLatin1(vellora::kVersion);
    EXPECT_EQ(statusBar->toolTip(), shown);

    // The panel over the bar has no tooltip of its own: resting the pointer on it shows the bar's.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* panel = statusBar->findChild<QLabel*>("StatusBar1Panel0");
    ASSERT_NE(panel, nullptr);
    const QPoint at = panel->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, panel->mapToGlobal(at));
    QApplication::sendEvent(panel, &help);
    EXPECT_EQ(QToolTip::text(), shown);
    QToolTip::hideText();
    const auto menus = form.findChild<QMenuBar*>("MainMenu1")->actions();
    for (const QAction* menu : menus)
        EXPECT_FALSE(menu->text().contains(QString::fromLatin1(vellora::kVersion)));
}

} // namespace
