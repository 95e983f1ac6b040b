/*
 * Picks the interface language code from a stored setting or the system locale, and loads and
 * installs the Qt translators for a given code.
 */
#include "kv/core/language.h"

#include <algorithm>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace kv {

QList<QLocale> supported_languages{QLocale(QLocale::German), QLocale(QLocale::English)};

QMap<QLocale::Language, QString> language_codes{
    {QLocale::English, QStringLiteral("en")},
    {QLocale::French, QStringLiteral("fr")},
    {QLocale::German, QStringLiteral("de")},
    {QLocale::Korean, QStringLiteral("kr")},
};

QString current_language(const QString& settings_key) {
    const QString stored = QSettings().value(settings_key).toString();
    if (!stored.isEmpty()) {
        return stored;
    }
    // A system language must be both offered and mapped to a code: French has the code "fr" but is
    // not in the offered list, so a French system gets "en".
    const QLocale::Language system = QLocale::system().language();
    const bool offered = std::any_of(supported_languages.cbegin(), supported_languages.cend(),
                                     [system](const QLocale& locale) { return locale.language() == system; });
    if (offered && language_codes.contains(system)) {
        return language_codes.value(system);
    }
    return language_codes.value(QLocale::English);
}

// A language without an entry in the map gives an empty string.
QString language_code(const QLocale& locale) { return language_codes.value(locale.language()); }

QList<QTranslator*> install_translators(const QString& code, QObject* parent) {
    const QString names[] = {
        QStringLiteral("qt_") + code,
        QStringLiteral(":/translations/") + code,
        QStringLiteral(":/translations/toolkit_") + code,
    };
    const QString folders[] = {QLibraryInfo::location(QLibraryInfo::TranslationsPath), QString(), QString()};
    QList<QTranslator*> translators;
    // Qt asks the most recently installed translator first, so this order lets toolkit_ texts
    // override the application's, and those override Qt's own.
    for (int i = 0; i < 3; ++i) {
        auto* translator = new QTranslator(parent);
        translator->load(names[i], folders[i]);
        QCoreApplication::installTranslator(translator);
        // Added whatever load returned, so the list has three entries, owned by parent if one is
        // given.
        translators << translator;
    }
    return translators;
}

}  // namespace kv
