// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>

class QTranslator;

namespace vellora::app {

// The language the window speaks. Its texts are written in English; a translation (built into the program from
// app/translations) is installed for the first of the desktop's languages that has one, together with Qt's own
// translation for the same language (the standard buttons, the file dialog, an editor's context menu), so the
// window is in one language throughout. English, the C locale and a language without a translation install
// nothing: the texts are then exactly the English ones.
//
// Made after the QApplication and before any window: the windows take their texts as they are built. The
// translations are removed again when this goes.
class WindowTranslation
{
public:
    // The desktop's language, read from the environment as gettext reads it.
    WindowTranslation();
    explicit WindowTranslation(const QLocale& locale);
    ~WindowTranslation();
    WindowTranslation(const WindowTranslation&) = delete;
    WindowTranslation& operator=(const WindowTranslation&) = delete;

    // The language installed ("ru"), or empty for English.
    QString language() const { return m_language; }
    // Whether Qt's own translation for it was found too (Debian: qt6-translations-l10n).
    bool hasQtTranslation() const { return m_qt != nullptr; }

    // The language of the translation chosen for a locale whose languages, most wanted first, are uiLanguages
    // (BCP 47 names, as QLocale::uiLanguages gives them): the first that is English or has a translation decides.
    // Under the C locale nothing is translated, whatever LANGUAGE lists (gettext ignores it there too).
    static QString languageFor(bool cLocale, const QStringList& uiLanguages);
    static QString languageFor(const QLocale& locale);

    // The locale variables gettext reads for messages, as they are set (an unset one is empty).
    struct LocaleVariables
    {
        QString lcAll;
        QString lcMessages;
        QString lang;
        QString language;
        static LocaleVariables current();
    };
    // The messages locale is the first set of LC_ALL, LC_MESSAGES and LANG; under C (or none) nothing is
    // translated. Otherwise LANGUAGE, where set, lists the choices, and a choice without a translation (also one
    // that is no language at all) is passed over, as gettext does. QLocale::system() is not asked: it takes
    // LANGUAGE's first entry for the locale itself, so an entry it does not know ("xx:ru") makes it the C locale.
    static QString languageFor(const LocaleVariables& variables);
    // The languages the program has a translation for.
    static QStringList translatedLanguages();

private:
    void install(const QString& language);

    QString m_language;
    std::unique_ptr<QTranslator> m_own;
    std::unique_ptr<QTranslator> m_qt;
    // The default locale before a translation made its language's the default, for numbers written as it writes
    // them ("50 000"); put back when this goes.
    std::unique_ptr<QLocale> m_previousDefault;
};

} // namespace vellora::app
