/*
 * Calls kv::show_help with page templates and checks what reaches the desktop's URL opener and the
 * warning log. A recorder takes the place of the browser for "file" URLs and a message handler
 * collects warnings in a global list, so the tests read their results from browser_.opened and
 * warnings. The suite shares one temporary home, which must be in place before the first call,
 * because the help folder is made under it and later calls go on using that folder. Covered are
 * the choice of language, the fallback to English, and pages that are missing or cannot be
 * written.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <kv/widgets/help.h>

#include "app_frame_support.h"
#include "url_recorder.h"
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Global because a Qt message handler is a plain function without a context pointer; SetUp empties
// it for each test.
QStringList warnings;

// Messages of other types are dropped, so while this is installed debug output neither counts nor
// prints.
void keep_warnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) warnings << text;
}

class show_help_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new QTemporaryDir;
        kv_test::set_home(home_->path());
        // The help folder is made under the temporary folder of the first call: ours, not the shared one.
        qputenv("TMPDIR", QFile::encodeName(home_->path()));
        QCoreApplication::setOrganizationName(QStringLiteral("Zentavo"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvessa"));
    }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }
    void SetUp() override {
        // browser_ belongs to the fixture object, so TearDown has to take the handler away before
        // that object is gone.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser_, "open");
        warnings.clear();
        previous_ = qInstallMessageHandler(keep_warnings);
    }
    void TearDown() override {
        qInstallMessageHandler(previous_);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
    // A QSettings without arguments finds its file through the organization and application names,
    // so this works only after SetUpTestSuite has set them.
    static void set_language(const QString& code) { QSettings().setValue(QStringLiteral("lang"), code); }

    kv_test::url_recorder browser_;
    QtMessageHandler previous_ = nullptr;
    static QTemporaryDir* home_;
};

QTemporaryDir* show_help_test::home_ = nullptr;

TEST_F(show_help_test, opens_the_page_of_the_language_or_english_with_the_key_names_filled_in) {
    struct row {
        const char* code;
        const char* file;
        const char* title;
        const char* key;
        const char* marker;
    };
    const row rows[] = {
        {"de", "orvessa_help_de.html", "Hilfe - Orvessa", "Strg+", "StXrg"},
        {"en", "orvessa_help_en.html", "Help - Orvessa", "Ctrl+", "CtXrl"},
        {"fr", "orvessa_help_en.html", "Help - Orvessa", "Ctrl+", "CtXrl"},  // no French page
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        set_language(QString::fromLatin1(r.code));
        // Emptied per row, so that the size of 1 below counts this row's call alone.
        browser_.opened.clear();
        kv::show_help(QStringLiteral(":/help/index_%1.html"));
        ASSERT_EQ(browser_.opened.size(), 1);
        const QUrl url = browser_.opened.first();
        ASSERT_TRUE(url.isLocalFile());
        const QFileInfo page(url.toLocalFile());
        EXPECT_EQ(page.fileName(), QString::fromLatin1(r.file));
        QFile file(page.filePath());
        // Opened without QIODevice::Text, which would turn "\r\n" into "\n" on reading and defeat
        // the line end check below.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(QString::fromLatin1(r.title)));
        EXPECT_TRUE(text.contains(QString::fromLatin1(r.key)));
        EXPECT_FALSE(text.contains(QString::fromLatin1(r.marker)));
        EXPECT_TRUE(text.contains(QStringLiteral("\r\n")));

        // A folder of its own that only this user can enter, inside the temporary folder in force.
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(page.absolutePath()).constData(), &st), 0);
        // The mask keeps the nine permission bits and drops the file type; 0700 leaves group and
        // others no access.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_NE(QDir(page.absolutePath()), QDir(QDir::tempPath()));
        EXPECT_EQ(QFileInfo(page.absolutePath()).absolutePath(), QFileInfo(home_->path()).absoluteFilePath());
    }
    // Checked after the last row, so the fallback from "fr" to the English page must pass without
    // a warning too.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(show_help_test, a_missing_page_is_reported_and_opens_nothing) {
    set_language(QStringLiteral("de"));
    kv::show_help(QStringLiteral(":/help/missing_%1.html"));
    EXPECT_TRUE(browser_.opened.isEmpty());
    // The setting is "de" but the single warning names "en": the failure is reported for the
    // fallback page, not once per language.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.first(), QStringLiteral("Could not open help file for language \"en\" with template "
                                               "\":/help/missing_%1.html\" resulting in \":/help/missing_en.html\""));
}

TEST_F(show_help_test, a_page_that_cannot_be_written_is_reported_and_opens_nothing) {
    set_language(QStringLiteral("en"));
    // This first call has to succeed, since it yields the path at which the obstacles below are
    // placed.
    kv::show_help(QStringLiteral(":/help/index_%1.html"));
    ASSERT_EQ(browser_.opened.size(), 1);
    const QString folder = QFileInfo(browser_.opened.first().toLocalFile()).absolutePath();
    const QString page = browser_.opened.first().toLocalFile();

    // Something in the page's place stops even a process that ignores file permissions (tests may run
    // as root); a folder without write permission stops everybody else.
    ASSERT_TRUE(QFile::remove(page));
    ASSERT_TRUE(QDir().mkdir(page));
    browser_.opened.clear();
    kv::show_help(QStringLiteral(":/help/index_%1.html"));
    EXPECT_TRUE(browser_.opened.isEmpty());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Could not write the help page")))
        << warnings.first().toStdString();
    // rmdir removes only an empty directory, so this also shows that the failed call left nothing
    // inside.
    ASSERT_TRUE(QDir().rmdir(page));

    if (geteuid() != 0) {
        warnings.clear();
        // Mode 0500 lets the owner list and enter the folder but not create the page, which no
        // longer exists at this point.
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        kv::show_help(QStringLiteral(":/help/index_%1.html"));
        // Given back before the checks, since the last call below must be able to write here.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_TRUE(browser_.opened.isEmpty());
        EXPECT_EQ(warnings.size(), 1);
    }

    // Once the way is clear again the page opens from the same folder.
    warnings.clear();
    kv::show_help(QStringLiteral(":/help/index_%1.html"));
    ASSERT_EQ(browser_.opened.size(), 1);
    EXPECT_EQ(browser_.opened.first().toLocalFile(), page);
    EXPECT_TRUE(warnings.isEmpty());
}

}  // namespace
