/*
 * Tests how the interface language is chosen, turned into a code and loaded as catalogues. The
 * choice is tested from outside: probe() starts a small program with a prepared locale and
 * settings directory and hands back the code it prints, so the locale and settings of the test
 * process stay out of the result. The code table and the translators are tested by direct calls,
 * and installed translators are taken out again before the next case.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>

#include <kv/core/language.h>

namespace {

// A null stored leaves the settings directory empty. An empty but non-null one still writes a
// file, with a lang entry that has no value, so the two are different cases.
QString probe(const QString& lang, const QString& stored, bool offer_french) {
    QTemporaryDir config;
    if (!stored.isNull()) {
        QDir().mkpath(config.path() + QStringLiteral("/Zentavo"));
        // The path follows the organization and application names the probe sets. The file is
        // closed at the end of this block, so its content is on disk before the process starts.
        QFile file(config.path() + QStringLiteral("/Zentavo/Orvessa.conf"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nlang=" + stored.toUtf8() + "\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ variables and LANGUAGE take precedence over LANG and would hide the locale under test.
    // keys() returns a list of its own, so removing entries inside the loop is fine.
    for (const QString& key : env.keys()) {
        if (key.startsWith(QStringLiteral("LC_")) || key == QStringLiteral("LANGUAGE")) env.remove(key);
    }
    env.insert(QStringLiteral("LANG"), lang);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    QProcess process;
    process.setProcessEnvironment(env);
    QStringList args;
    if (offer_french) args << QStringLiteral("--offer-french");
    process.start(QStringLiteral(KV_LANGUAGE_PROBE), args);
    // config deletes its directory when the function returns, so the wait also keeps the settings
    // in place while the probe reads them.
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(current_language, follows_the_setting_then_the_offered_system_language) {
    struct row {
        const char* lang;
        QString stored;  // null: no settings file
        bool offer_french;
        const char* expected;
    };
    const row rows[] = {
        {"de_DE.UTF-8", QString(), false, "de"},
        {"en_GB.UTF-8", QString(), false, "en"},
        {"ko_KR.UTF-8", QString(), false, "en"},  // Korean has a code but is not offered
        {"es_ES.UTF-8", QString(), false, "en"},
        {"fr_FR.UTF-8", QString(), false, "en"},  // French only once start-up offers it
        {"fr_FR.UTF-8", QString(), true, "fr"},
        {"C", QString(), false, "en"},
        {"de_DE.UTF-8", QStringLiteral("xx"), false, "xx"},  // a stored code is returned unchecked
        {"de_DE.UTF-8", QStringLiteral("en"), false, "en"},
        {"en_US.UTF-8", QStringLiteral(""), false, "en"},
    };
    // The last row stores an empty value: it has to lead to "en", not come back as an empty code.
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.lang) + " stored=" + r.stored.toStdString());
        EXPECT_EQ(probe(QString::fromLatin1(r.lang), r.stored, r.offer_french), QString::fromLatin1(r.expected));
    }
}

// The country plays no part for Austrian German. Korean maps to "kr", not to the ISO code "ko",
// and a language outside the table gives an empty string.
TEST(language_code, table_of_known_languages) {
    EXPECT_EQ(kv::language_code(QLocale(QLocale::English)), QStringLiteral("en"));
    EXPECT_EQ(kv::language_code(QLocale(QLocale::French)), QStringLiteral("fr"));
    EXPECT_EQ(kv::language_code(QLocale(QLocale::German, QLocale::Austria)), QStringLiteral("de"));
    EXPECT_EQ(kv::language_code(QLocale(QLocale::Korean)), QStringLiteral("kr"));
    EXPECT_EQ(kv::language_code(QLocale(QLocale::Spanish)), QString());
    // Stops the test before the list is indexed. The size is a lower bound because start-up may
    // append a language.
    ASSERT_GE(kv::supported_languages.size(), 2);
    EXPECT_EQ(kv::supported_languages[0].language(), QLocale::German);
    EXPECT_EQ(kv::supported_languages[1].language(), QLocale::English);
}

TEST(install_translators, loads_what_exists_and_installs_all_three) {
    struct row {
        const char* code;
        bool qt_catalogue;
        bool application_catalogue;
        bool toolkit_catalogue;
    };
    for (const row& r : {row{"fr", true, true, true}, row{"de", true, true, true}, row{"xx", false, false, false}}) {
        SCOPED_TRACE(r.code);
        QObject owner;
        // This text comes from Qt's own catalogue, so it changes just when translators[0] has
        // loaded something.
        const QString before = QCoreApplication::translate("QPlatformTheme", "Cancel");
        const QList<QTranslator*> translators = kv::install_translators(QString::fromLatin1(r.code), &owner);
        ASSERT_EQ(translators.size(), 3);
        EXPECT_EQ(!translators[0]->isEmpty(), r.qt_catalogue);
        // The application's bundle comes with the suite's support library; a missing catalogue is empty, not an
        // error.
        EXPECT_EQ(!translators[1]->isEmpty(), r.application_catalogue);
        EXPECT_EQ(!translators[2]->isEmpty(), r.toolkit_catalogue);
        for (QTranslator* t : translators) EXPECT_EQ(t->parent(), &owner);
        const QString after = QCoreApplication::translate("QPlatformTheme", "Cancel");
        EXPECT_EQ(after != before, r.qt_catalogue) << after.toStdString();
        // The next row reads its own text from before the installation, which must not come from
        // this row's catalogue.
        for (QTranslator* t : translators) QCoreApplication::removeTranslator(t);
    }
}

}  // namespace
