#pragma once

#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>

class QObject;
class QTranslator;

namespace kv {

/// Languages offered in the interface, filled with German and English before `main`; start-up
/// appends French. GUI thread.
extern QList<QLocale> supported_languages;

/// Two-letter code of each language the toolkit knows (Korean is "kr"), filled before `main`.
extern QMap<QLocale::Language, QString> language_codes;

/// The language code in force: the value stored under `settings_key` when it is not empty (returned
/// as stored), else the system language's code when that language is offered, else "en".
QString current_language(const QString& settings_key);

/// The code of the locale's language, or an empty string when the language has none.
QString language_code(const QLocale& locale);

/// Creates and installs, as children of `parent`, the translators for `code` in this order: Qt's own
/// catalogue "qt_<code>" from Qt's translations folder, ":/translations/<code>" and
/// ":/translations/toolkit_<code>". A catalogue that is missing leaves its translator empty; it is
/// installed all the same. Returns the three translators in that order. GUI thread.
QList<QTranslator*> install_translators(const QString& code, QObject* parent);

}  // namespace kv
