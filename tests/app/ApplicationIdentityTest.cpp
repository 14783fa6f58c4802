#include "ApplicationIdentity.h"
#include "Form1.h"
#include "TempDirectory.h"
#include "version/Version.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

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
    EXPECT_EQ(statusBar->toolTip(), QStringLiteral("Vellora ") + QString::fromLatin1(vellora::kVersion));
    const auto menus = form.findChild<QMenuBar*>("MainMenu1")->actions();
    for (const QAction* menu : menus)
        EXPECT_FALSE(menu->text().contains(QString::fromLatin1(vellora::kVersion)));
}

} // namespace
