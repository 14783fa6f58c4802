// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vellora::app {

namespace {

// Texts of Qt's own that the file dialog shows in its type column and that Qt's translations (6.4) leave out:
// the program's translations carry them under Qt's context, and answer where Qt's have nothing.
struct QtText
{
    const char* source;
    const char* comment;
};
[[maybe_unused]] constexpr QtText kLeftOutByQt[] = {
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Folder", "All other platforms"),
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Drive", ""),
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Unknown", ""),
};

// Where the build puts the compiled translations among the program's resources.
QString ownTranslationFile(const QString& language)
{
    return QStringLiteral(":/i18n/vellora_%1.qm").arg(language);
}

} // namespace

QStringList WindowTranslation::translatedLanguages()
{
    return {QStringLiteral("ru")};
}

QString WindowTranslation::languageFor(bool cLocale, const QStringList& uiLanguages)
{
    if (cLocale)
        return {};
    const QStringList translated = translatedLanguages();
    for (const QString& wanted : uiLanguages) {
        const QString language = wanted.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        // The texts are English already: a later choice in the list must not win over it. gettext ends its
        // search at a C entry as well.
        if (language == QLatin1String("en") || language == QLatin1String("c") || language == QLatin1String("posix"))
            return {};
        if (translated.contains(language))
            return language;
    }
    return {};
}

QString WindowTranslation::languageFor(const QLocale& locale)
{
    return languageFor(locale.language() == QLocale::C, locale.uiLanguages());
}

WindowTranslation::LocaleVariables WindowTranslation::LocaleVariables::current()
{
    const auto variable = [](const char* name) { return QString::fromLocal8Bit(qgetenv(name)); };
    return {variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG"), variable("LANGUAGE")};
}

QString WindowTranslation::languageFor(const LocaleVariables& variables)
{
    QString messages = variables.lcAll;
    if (messages.isEmpty())
        messages = variables.lcMessages;
    if (messages.isEmpty())
        messages = variables.lang;
    // "C.UTF-8" is the C locale too: its messages are the program's own.
    const QString messagesLanguage = messages.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    const bool cLocale = messagesLanguage.isEmpty() || messagesLanguage == QLatin1String("C")
        || messagesLanguage == QLatin1String("POSIX");
    QStringList wanted;
    for (const QString& choice : (variables.language.isEmpty() ? messages : variables.language).split(QLatin1Char(':')))
        wanted << choice.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    return languageFor(cLocale, wanted);
}

WindowTranslation::WindowTranslation()
{
    install(languageFor(LocaleVariables::current()));
}

WindowTranslation::WindowTranslation(const QLocale& locale)
{
    install(languageFor(locale));
}

void WindowTranslation::install(const QString& language)
{
    if (language.isEmpty())
        return;
    auto own = std::make_unique<QTranslator>();
    if (!own->load(ownTranslationFile(language)))
        return;
    QCoreApplication::installTranslator(own.get());
    m_own = std::move(own);
    m_language = language;
    // Counts in the translated texts are written as the language writes numbers, whatever LANG's own locale is.
    m_previousDefault = std::make_unique<QLocale>();
    QLocale::setDefault(QLocale(language));
    // Qt's own texts come with Qt; without them the standard buttons stay English, nothing else is lost.
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt.get());
        m_qt = std::move(qt);
    }
}

WindowTranslation::~WindowTranslation()
{
    if (m_qt)
        QCoreApplication::removeTranslator(m_qt.get());
    if (m_own)
        QCoreApplication::removeTranslator(m_own.get());
    if (m_previousDefault)
        QLocale::setDefault(*m_previousDefault);
}

} // namespace vellora::app
