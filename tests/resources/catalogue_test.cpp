// The application's catalogues as translators and users meet them: every text of the code is in the
// checked-in German and French catalogues, translated, with its placeholders, tags and links intact,
// and the compiled catalogues in the bundle give those translations at run time.
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

#include <kv/core/language.h>

namespace {

const char* const application_languages[] = {"de", "fr"};

struct message {
    QString context;
    QString source;
    QString comment;
    QStringList translations;  // one entry, or one per plural form
    QString type;              // the translation's type attribute: "", "unfinished", "vanished", "obsolete"

    std::string name() const {
        std::string text = context.toStdString() + ": \"" + source.toStdString() + "\"";
        if (!comment.isEmpty()) text += " (" + comment.toStdString() + ")";
        return text;
    }
    std::tuple<QString, QString, QString> key() const { return {context, source, comment}; }
};

// Reads a Qt Linguist catalogue; a file that cannot be read or parsed fails the calling test.
std::vector<message> read_catalogue(const QString& path) {
    std::vector<message> messages;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    QString context;
    message current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                current = message{context, {}, {}, {}, {}};
            } else if (name == QLatin1String("source")) {
                current.source = xml.readElementText();
            } else if (name == QLatin1String("comment")) {
                current.comment = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                current.type = xml.attributes().value(QLatin1String("type")).toString();
                // A plural message holds its forms in child elements, a plain one its text directly.
                QString text;
                while (!xml.atEnd()) {
                    xml.readNext();
                    if (xml.isCharacters()) text += xml.text();
                    if (xml.isStartElement() && xml.name() == QLatin1String("numerusform")) {
                        current.translations << xml.readElementText();
                    }
                    if (xml.isEndElement() && xml.name() == QLatin1String("translation")) break;
                }
                if (current.translations.isEmpty()) current.translations << text;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            messages.push_back(current);
        }
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return messages;
}

QString checked_in(const char* code) {
    return QStringLiteral(KV_SOURCE_DIR "/resources/translations/") + QString::fromLatin1(code) + QStringLiteral(".ts");
}

// The sorted matches of `pattern` in `text`, each once when `distinct`: a translation may reorder the
// placeholders, tags and links and may name a placeholder or link twice, but keeps each of them and
// every tag as often as the source has it.
std::string sorted_matches(const QString& text, const QRegularExpression& pattern, bool distinct) {
    QStringList found;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) found << it.next().captured(1);
    found.sort();
    if (distinct) found.removeDuplicates();
    return found.join(QLatin1Char(' ')).toStdString();
}

TEST(catalogues, every_text_is_translated_with_its_placeholders_tags_and_links) {
    // %1 … %99 as QString::arg numbers them, also in the localised form %L1.
    const QRegularExpression placeholder(QStringLiteral("(%L?\\d{1,2})"));
    const QRegularExpression tag(QStringLiteral("(<[^>]*>)"));
    const QRegularExpression link(QStringLiteral("(https?://[^\\s\"<>]*[^\\s\"<>.,;:!?)])"));
    const struct {
        const char* what;
        const QRegularExpression& pattern;
        bool distinct;
    } kept[] = {{"placeholders", placeholder, true}, {"tags", tag, false}, {"links", link, true}};

    const QString catalogues[] = {checked_in("de"),         checked_in("fr"),         checked_in("en"),
                                  checked_in("toolkit_de"), checked_in("toolkit_fr"), checked_in("toolkit_es"),
                                  checked_in("toolkit_it")};
    for (const QString& path : catalogues) {
        SCOPED_TRACE(path.toStdString());
        const std::vector<message> messages = read_catalogue(path);
        EXPECT_FALSE(messages.empty());
        for (const message& m : messages) {
            if (m.type == QLatin1String("vanished") || m.type == QLatin1String("obsolete")) continue;
            EXPECT_TRUE(m.type != QLatin1String("unfinished")) << "unfinished: " << m.name();
            for (const QString& translation : m.translations) {
                EXPECT_FALSE(translation.trimmed().isEmpty()) << "empty translation: " << m.name();
                if (translation.trimmed().isEmpty()) continue;
                for (const auto& k : kept) {
                    EXPECT_EQ(sorted_matches(translation, k.pattern, k.distinct),
                              sorted_matches(m.source, k.pattern, k.distinct))
                        << k.what << " differ: " << m.name() << " -> \"" << translation.toStdString() << "\"";
                }
            }
        }
    }
}

// The toolkit's own catalogue is installed last and wins, so a text that both catalogues hold must read
// the same in both: otherwise an edit of the application's catalogue would never show.
TEST(catalogues, agree_with_the_toolkit_catalogue_of_their_language) {
    for (const char* code : application_languages) {
        SCOPED_TRACE(code);
        std::map<std::tuple<QString, QString, QString>, QStringList> toolkit;
        for (const message& m : read_catalogue(checked_in((std::string("toolkit_") + code).c_str()))) {
            toolkit[m.key()] = m.translations;
        }
        int shared = 0;
        for (const message& m : read_catalogue(checked_in(code))) {
            const auto found = toolkit.find(m.key());
            if (found == toolkit.end()) continue;
            ++shared;
            EXPECT_EQ(m.translations.join(QLatin1Char('|')).toStdString(),
                      found->second.join(QLatin1Char('|')).toStdString())
                << m.name();
        }
        EXPECT_GT(shared, 0);  // the frame's texts are in both
    }
}

// The update script run into a scratch folder leaves the checked-in catalogues alone; what it adds or
// drops there is a text of the code that the checked-in catalogue lacks or no longer needs.
TEST(catalogues, hold_exactly_the_texts_of_the_code) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUPDATE"), QStringLiteral(KV_LUPDATE));
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), {QStringLiteral(KV_SOURCE_DIR "/tools/update_catalogues.sh"), scratch.path()});
    ASSERT_TRUE(script.waitForFinished(120000));
    const std::string output = script.readAll().toStdString();
    ASSERT_EQ(script.exitStatus(), QProcess::NormalExit) << output;
    ASSERT_EQ(script.exitCode(), 0) << output;

    for (const char* code : application_languages) {
        SCOPED_TRACE(code);
        std::map<std::tuple<QString, QString, QString>, std::string> in_code, in_catalogue;
        for (const message& m : read_catalogue(scratch.filePath(QString::fromLatin1(code) + QStringLiteral(".ts")))) {
            in_code[m.key()] = m.name();
        }
        for (const message& m : read_catalogue(checked_in(code))) in_catalogue[m.key()] = m.name();
        for (const auto& [key, name] : in_code) {
            EXPECT_TRUE(in_catalogue.count(key))
                << "a text of the code is missing from the catalogue (run tools/update_catalogues.sh and translate "
                   "it): "
                << name;
        }
        for (const auto& [key, name] : in_catalogue) {
            EXPECT_TRUE(in_code.count(key))
                << "the catalogue holds a text the code no longer has (run tools/update_catalogues.sh): " << name;
        }
    }
}

// The compiled catalogue in the application's bundle gives every finished translation of its source.
TEST(catalogues, compiled_catalogues_translate_every_text) {
    for (const char* code : application_languages) {
        SCOPED_TRACE(code);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(":/translations/") + QString::fromLatin1(code)));
        for (const message& m : read_catalogue(checked_in(code))) {
            if (!m.type.isEmpty() || m.translations.size() != 1) continue;
            const QByteArray context = m.context.toUtf8();
            const QByteArray source = m.source.toUtf8();
            const QByteArray comment = m.comment.toUtf8();
            EXPECT_EQ(translator.translate(context.constData(), source.constData(),
                                           m.comment.isEmpty() ? nullptr : comment.constData()),
                      m.translations.front())
                << m.name();
        }
    }
}

// Start-up's own path: the three translators for "de" make the window's texts German, telling apart
// the two captions that share a source through their notes.
TEST(catalogues, installed_german_translators_translate_window_texts) {
    QObject owner;
    const QList<QTranslator*> translators = kv::install_translators(QStringLiteral("de"), &owner);
    const struct {
        const char* context;
        const char* source;
        const char* note;
        const char* german;
    } rows[] = {
        {"MainWindow", "Open the settings dialog", nullptr, "Einstellungsdialog öffnen"},
        {"MainWindow", "Navigator", nullptr, "Navigator"},
        {"MainWindow", "Mask", nullptr, "Maske"},
        {"MainWindow", "Fit", "Button in Navigator panel", "Einpassen"},
        {"MainWindow", "Fill", "Mode in Save panel", "Füllen"},
        {"dz_dialog_settings", "Settings", nullptr, "Einstellungen"},
        {"kv::dialog_about", "Webseite:", nullptr, "Webseite:"},
        {"QObject", "Application language changed", nullptr, "Sprache der Anwendung geändert"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(QCoreApplication::translate(r.context, r.source, r.note), QString::fromUtf8(r.german)) << r.source;
    }
    for (QTranslator* t : translators) QCoreApplication::removeTranslator(t);
    EXPECT_EQ(QCoreApplication::translate("MainWindow", "Open the settings dialog"),
              QStringLiteral("Open the settings dialog"));
}

}  // namespace
