// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/RecognitionSettings.h"

#include <QObject>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;

namespace vellora::app {

// The window's menu bar MainMenu1: the Add, Remove and Sort commands, whose handlers belong to the window, and
// the recognition options, whose check marks are the only store of the RecognitionSettings.
class MainMenu : public QObject
{
    Q_OBJECT

public:
    // Builds every menu onto window's menu bar, which it names MainMenu1; the marks start at their defaults.
    explicit MainMenu(QMainWindow* window);

    // The options as the marks stand now: read afresh for every file recognised.
    RecognitionSettings settings() const;
    // "Title encoding > Auto" as the menus name it, access keys left out.
    QString autoEncodingCommand() const;
    // The same for an item of the menu bar's menus: "Add > Add file(s)".
    static QString commandName(const QAction* item);
    // Marks the options as settings has them, through the items' own handlers.
    void apply(const RecognitionSettings& settings);

    QAction* addFiles() const { return m_addFiles; }
    QAction* addDir() const { return m_addDir; }
    QAction* removeSelected() const { return m_removeSelected; }
    QAction* removeChildren() const { return m_removeChildren; }
    QAction* removeAll() const { return m_removeAll; }
    QAction* sortByName() const { return m_sortByName; }
    QAction* sortByFileName() const { return m_sortByFileName; }

public slots:
    // Each handler sets every mark of its group itself, so none relies on the group's own exclusivity.
    void Authorfirst1Click();
    void Namefirst1Click();
    void Auto1Click();
    void Smart1Click();
    void SiteLayout1Click();
    void HTML0Click();
    void HTML1Click();
    void HTML2Click();
    void HTML3Click();
    void Enc1Click();
    void Enc2Click();
    void Enc3Click();
    void Enc4Click();
    void HTMLWin1Click();

private:
    QAction* addCommand(QMenu* menu, const char* name, const QString& caption);
    QAction* addRadio(QMenu* menu, QActionGroup* group, const char* name, const QString& caption, bool marked,
        void (MainMenu::*handler)());
    QAction* addCheck(QMenu* menu, const char* name, const QString& caption, bool ticked, void (MainMenu::*handler)());
    void markOrder(QAction* marked);
    void markHtml(QAction* marked);
    void markEncoding(QAction* marked);

    QAction* m_addFiles = nullptr;
    QAction* m_addDir = nullptr;
    QAction* m_removeSelected = nullptr;
    QAction* m_removeChildren = nullptr;
    QAction* m_removeAll = nullptr;
    QAction* m_sortByName = nullptr;
    QAction* m_sortByFileName = nullptr;

    QAction* m_authorFirst = nullptr;
    QAction* m_nameFirst = nullptr;
    QAction* m_automatic = nullptr;
    QAction* m_smart = nullptr;
    QAction* m_siteLayout = nullptr;
    QAction* m_recognizeHtml = nullptr; // the tick of the RecHTML1 submenu itself
    QAction* m_htmlNone = nullptr;
    QAction* m_htmlAnyTag = nullptr;
    QAction* m_htmlPrefix = nullptr;
    QAction* m_htmlTag = nullptr;
    QAction* m_encDos = nullptr;
    QAction* m_encWindows = nullptr;
    QAction* m_encKoi8r = nullptr;
    QAction* m_encAuto = nullptr;
    QAction* m_htmlAlwaysWindows = nullptr;
};

} // namespace vellora::app
