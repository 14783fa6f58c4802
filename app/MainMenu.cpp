// SPDX-License-Identifier: GPL-3.0-or-later

#include "MainMenu.h"

#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace vellora::app {

namespace {

// The parent owns the menu but does not list it: it appears once the caller passes it to
// addMenu(), and the order of those calls is the order on screen. The menu and the action that
// stands for it get the same object name, so a lookup by name has to say which of the two types it
// wants.
QMenu* addSubmenu(QWidget* parent, const char* name, const QString& caption)
{
    auto* menu = new QMenu(caption, parent);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    return menu;
}

void addSeparator(QMenu* menu, const char* name)
{
    menu->addSeparator()->setObjectName(name);
}

// A group whose dots are drawn as radio bullets; which one is marked is still set by the handlers.
QActionGroup* radioGroup(QObject* parent)
{
    auto* group = new QActionGroup(parent);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    return group;
}

} // namespace

MainMenu::MainMenu(QMainWindow* window)
    : QObject(window)
{
    QMenuBar* bar = window->menuBar();
    bar->setObjectName("MainMenu1");

    QMenu* add = addSubmenu(bar, "Add1", tr("&Add"));
    m_addFiles = addCommand(add, "Addfiles1", tr("Add &file(s)"));
    m_addDir = addCommand(add, "Adddir1", tr("Add &dir"));
    bar->addMenu(add);

    QMenu* remove = addSubmenu(bar, "Remove1", tr("&Remove"));
    m_removeSelected = addCommand(remove, "Removefile1", tr("Remove &selected"));
    m_removeChildren = addCommand(remove, "Removechildren1", tr("Remove &children"));
    m_removeAll = addCommand(remove, "Removeall1", tr("Remove &all"));
    m_removeSelected->setShortcut(QKeySequence(Qt::Key_Delete));
    m_removeChildren->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Delete));
    m_removeAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    bar->addMenu(remove);

    QMenu* sort = addSubmenu(bar, "Sort1", tr("&Sort"));
    m_sortByName = addCommand(sort, "AlphaSort1", tr("&Sort by name"));
    m_sortByFileName = addCommand(sort, "Sortbyfilename1", tr("Sort by &filename"));
    bar->addMenu(sort);

    QMenu* titleType = addSubmenu(bar, "Titletype1", tr("Title &type"));
    QActionGroup* order = radioGroup(titleType);
    m_authorFirst
        = addRadio(titleType, order, "Authorfirst1", tr("&Author first"), false, &MainMenu::Authorfirst1Click);
    m_nameFirst = addRadio(titleType, order, "Namefirst1", tr("&Name first"), false, &MainMenu::Namefirst1Click);
    m_automatic = addRadio(titleType, order, "Auto1", tr("A&utomatic"), true, &MainMenu::Auto1Click);
    //: As Automatic, and also initials in the author's name, "Author - Title", and a binary file's name.
    m_smart = addRadio(titleType, order, "Smart1", tr("&Smart"), false, &MainMenu::Smart1Click);
    addSeparator(titleType, "N3");
    //: Files laid out as the books of a large online library of Russian texts are.
    m_siteLayout = addCheck(titleType, "SiteLayout1", tr("&Online library layout"), true, &MainMenu::SiteLayout1Click);

    QMenu* recognizeHtml = addSubmenu(titleType, "RecHTML1", tr("&Recognize HTML"));
    m_recognizeHtml = recognizeHtml->menuAction();
    m_recognizeHtml->setCheckable(true);
    m_recognizeHtml->setChecked(true);
    QActionGroup* html = radioGroup(recognizeHtml);
    //: No file is taken as HTML.
    m_htmlNone = addRadio(recognizeHtml, html, "HTML0", tr("None"), false, &MainMenu::HTML0Click);
    addSeparator(recognizeHtml, "N6");
    // The markers are what a file must begin with, and the code pages below go by their names: the same in
    // every language.
    m_htmlAnyTag = addRadio(recognizeHtml, html, "HTML1", QStringLiteral("\"<\""), false, &MainMenu::HTML1Click);
    m_htmlPrefix = addRadio(recognizeHtml, html, "HTML2", QStringLiteral("\"<HTML\""), false, &MainMenu::HTML2Click);
    m_htmlTag = addRadio(recognizeHtml, html, "HTML3", QStringLiteral("\"<HTML>\""), true, &MainMenu::HTML3Click);
    titleType->addMenu(recognizeHtml);
    bar->addMenu(titleType);

    QMenu* encoding = addSubmenu(bar, "Titleencoding1", tr("Title &encoding"));
    QActionGroup* code = radioGroup(encoding);
    // The code pages' names are the same in every language, but a translation gives them access keys its own
    // keyboard layout has.
    //: Code page 866. Keep the name; the access key must be on the language's keyboard (a digit will do).
    m_encDos = addRadio(encoding, code, "Enc1", tr("&DOS"), true, &MainMenu::Enc1Click);
    //: Code page 1251. Keep the name; the access key must be on the language's keyboard (a digit will do).
    m_encWindows = addRadio(encoding, code, "Enc2", tr("&Windows"), false, &MainMenu::Enc2Click);
    //: Code page KOI8-R. Keep the name; the access key must be on the language's keyboard.
    m_encKoi8r = addRadio(encoding, code, "Enc3", tr("&Koi8-r"), false, &MainMenu::Enc3Click);
    //: The code page is guessed for each file.
    m_encAuto = addRadio(encoding, code, "Enc4", tr("&Auto"), false, &MainMenu::Enc4Click);
    addSeparator(encoding, "N4");
    m_htmlAlwaysWindows = addCheck(encoding, "HTMLWin1", tr("&HTML always Windows"), true, &MainMenu::HTMLWin1Click);
    bar->addMenu(encoding);
}

RecognitionSettings MainMenu::settings() const
{
    RecognitionSettings settings;
    settings.titleOrder = m_authorFirst->isChecked() ? TitleOrder::AuthorFirst
        : m_nameFirst->isChecked()                   ? TitleOrder::NameFirst
        : m_smart->isChecked()                       ? TitleOrder::Smart
                                                     : TitleOrder::Automatic;
    // The submenu's own tick says whether HTML is looked for at all; the None item's mark is never read.
    settings.htmlDetection = !m_recognizeHtml->isChecked() ? HtmlDetection::Off
        : m_htmlAnyTag->isChecked()                        ? HtmlDetection::AnyTag
        : m_htmlPrefix->isChecked()                        ? HtmlDetection::HtmlPrefix
                                                           : HtmlDetection::HtmlTag;
    // Enc4 is tested after Enc3, so that no mark at all still reads as KOI8-R, as it did before Auto was there.
    settings.titleEncoding = m_encDos->isChecked() ? TitleEncoding::Dos
        : m_encWindows->isChecked()                ? TitleEncoding::Windows
        : m_encKoi8r->isChecked()                  ? TitleEncoding::Koi8r
        : m_encAuto->isChecked()                   ? TitleEncoding::Auto
                                                   : TitleEncoding::Koi8r;
    settings.htmlAlwaysWindows = m_htmlAlwaysWindows->isChecked();
    return settings;
}

namespace {

// A caption as shown: a lone "&" marks the access key and goes, "&&" is a plain ampersand.
QString shownCaption(QString caption)
{
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    return caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

} // namespace

QString MainMenu::autoEncodingCommand() const
{
    return commandName(m_encAuto);
}

QString MainMenu::commandName(const QAction* item)
{
    const auto* menu = qobject_cast<const QMenu*>(item->parent());
    const QString name = shownCaption(item->text());
    return menu ? shownCaption(menu->title()) + QStringLiteral(" > ") + name : name;
}

void MainMenu::apply(const RecognitionSettings& settings)
{
    switch (settings.titleOrder) {
    case TitleOrder::AuthorFirst:
        Authorfirst1Click();
        break;
    case TitleOrder::NameFirst:
        Namefirst1Click();
        break;
    case TitleOrder::Automatic:
        Auto1Click();
        break;
    case TitleOrder::Smart:
        Smart1Click();
        break;
    }
    switch (settings.htmlDetection) {
    case HtmlDetection::Off:
        HTML0Click();
        break;
    case HtmlDetection::AnyTag:
        HTML1Click();
        break;
    case HtmlDetection::HtmlPrefix:
        HTML2Click();
        break;
    case HtmlDetection::HtmlTag:
        HTML3Click();
        break;
    }
    switch (settings.titleEncoding) {
    case TitleEncoding::Dos:
        Enc1Click();
        break;
    case TitleEncoding::Windows:
        Enc2Click();
        break;
    case TitleEncoding::Koi8r:
        Enc3Click();
        break;
    case TitleEncoding::Auto:
        Enc4Click();
        break;
    }
    if (m_htmlAlwaysWindows->isChecked() != settings.htmlAlwaysWindows)
        HTMLWin1Click();
}

void MainMenu::Authorfirst1Click()
{
    markOrder(m_authorFirst);
}

void MainMenu::Namefirst1Click()
{
    markOrder(m_nameFirst);
}

void MainMenu::Auto1Click()
{
    markOrder(m_automatic);
}

void MainMenu::Smart1Click()
{
    markOrder(m_smart);
}

void MainMenu::SiteLayout1Click()
{
    m_siteLayout->setChecked(false);
}

// Turns detection off through the submenu's tick, which settings() tests before the kinds. The
// kinds lose their marks too, so the one chosen earlier is not remembered; picking a kind again
// goes through markHtml(), which restores the tick.
void MainMenu::HTML0Click()
{
    m_htmlNone->setChecked(true);
    m_recognizeHtml->setChecked(false);
    m_htmlAnyTag->setChecked(false);
    m_htmlPrefix->setChecked(false);
    m_htmlTag->setChecked(false);
}

void MainMenu::HTML1Click()
{
    markHtml(m_htmlAnyTag);
}

void MainMenu::HTML2Click()
{
    markHtml(m_htmlPrefix);
}

void MainMenu::HTML3Click()
{
    markHtml(m_htmlTag);
}

void MainMenu::Enc1Click()
{
    markEncoding(m_encDos);
}

void MainMenu::Enc2Click()
{
    markEncoding(m_encWindows);
}

void MainMenu::Enc3Click()
{
    markEncoding(m_encKoi8r);
}

void MainMenu::Enc4Click()
{
    markEncoding(m_encAuto);
}

// Turns over the tick it finds. On a click that works only because addCheck has first put back the
// tick from before it.
void MainMenu::HTMLWin1Click()
{
    m_htmlAlwaysWindows->setChecked(!m_htmlAlwaysWindows->isChecked());
}

// Leaves triggered() unconnected: addRadio and addCheck connect their own actions, and the plain
// commands are handed out by the accessors.
QAction* MainMenu::addCommand(QMenu* menu, const char* name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

QAction* MainMenu::addRadio(QMenu* menu, QActionGroup* group, const char* name, const QString& caption, bool marked,
    void (MainMenu::*handler)())
{
    QAction* action = addCommand(menu, name, caption);
    action->setCheckable(true);
    // Set before the action joins the group, which takes an action already checked as its current
    // one.
    action->setChecked(marked);
    group->addAction(action);
    // The group has already moved the mark to a newly clicked item (and left an already marked one alone),
    // which is what the handler sets too.
    connect(action, &QAction::triggered, this, handler);
    return action;
}

QAction* MainMenu::addCheck(
    QMenu* menu, const char* name, const QString& caption, bool ticked, void (MainMenu::*handler)())
{
    QAction* action = addCommand(menu, name, caption);
    action->setCheckable(true);
    action->setChecked(ticked);
    // A checkable action flips its own tick before triggered() is emitted; the handler decides the tick from the
    // state before the click, so that state is put back first.
    connect(action, &QAction::triggered, this, [this, action, handler](bool checked) {
        // With the tick on, a click arrives here with checked false: true is put back, and
        // HTMLWin1Click() then turns it to false. setChecked() emits toggled(), not triggered(),
        // so this does not run itself again.
        action->setChecked(!checked);
        (this->*handler)();
    });
    return action;
}

void MainMenu::markOrder(QAction* marked)
{
    marked->setChecked(true);
    for (QAction* order : {m_authorFirst, m_nameFirst, m_automatic, m_smart}) {
        if (order != marked)
            order->setChecked(false);
    }
}

// The list below has to name every encoding item; one left out would depend on the group alone to
// lose its mark.
void MainMenu::markEncoding(QAction* marked)
{
    marked->setChecked(true);
    for (QAction* encoding : {m_encDos, m_encWindows, m_encKoi8r, m_encAuto}) {
        if (encoding != marked)
            encoding->setChecked(false);
    }
}

// The submenu's tick comes back as well, since without it settings() returns Off whatever kind is
// marked. From None, HTML2Click() thus sets the tick, marks HTML2 and clears HTML0, and settings()
// gives HtmlPrefix.
void MainMenu::markHtml(QAction* marked)
{
    m_recognizeHtml->setChecked(true);
    marked->setChecked(true);
    for (QAction* kind : {m_htmlNone, m_htmlAnyTag, m_htmlPrefix, m_htmlTag}) {
        if (kind != marked)
            kind->setChecked(false);
    }
}

} // namespace vellora::app
