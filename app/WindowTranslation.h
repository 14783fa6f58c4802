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
    // QLocale::system() follows LC_ALL, LC_MESSAGES and LANG, as gettext does, and lists LANGUAGE's choices first.
    explicit WindowTranslation(const QLocale& locale = QLocale::system());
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
    // The languages the program has a translation for.
    static QStringList translatedLanguages();

private:
    QString m_language;
    std::unique_ptr<QTranslator> m_own;
    std::unique_ptr<QTranslator> m_qt;
};

} // namespace vellora::app
