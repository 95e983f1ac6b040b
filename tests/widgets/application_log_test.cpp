/*
 * Tests the application log through its window and its channels: capture of the standard streams,
 * typed commands and filters, saving, clearing and the network report. A test usually writes to a
 * stream or adds data, calls drain_log, and then reads the channel's text or its view. The
 * streams, the home folder, the commands and the channels outlast a single test, so checks look
 * for text of their own instead of expecting an empty log, and filters are cleared at the end.
 * Message boxes are answered by box_answerer or scripted_prompts, which also keep what was asked.
 */
#include <atomic>
#include <iostream>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <kv/widgets/application_log.h>
#include <kv/widgets/message_handler.h>

#include "app_frame_support.h"
#include "scripted_prompts.h"

namespace {

using kv_test::box_answerer;
using kv_test::drain_log;
using kv_test::frame_log;

const QString app_channel = QStringLiteral("Orvessa");

QLineEdit* filter_line(kv::application_log* log) { return log->window()->findChild<QLineEdit*>(); }

// Matches the whole label and gives null when no button has it; the tests that click rely on the
// layout test's labels.
QPushButton* button(kv::application_log* log, const QString& text) {
    const auto buttons = log->window()->findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

void type_line(kv::application_log* log, const QString& text) {
    QLineEdit* edit = filter_line(log);
    // Key clicks add to what the line holds, so an earlier filter has to go first.
    edit->clear();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

QString read_file(const QString& path) {
    QFile file(path);
    // EXPECT, because ASSERT returns without a value and cannot stand in a function that returns
    // one. A file that fails to open reads as an empty string.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

TEST(application_log, window_layout_and_identity) {
    kv::application_log* log = frame_log();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->window()->windowTitle(), QStringLiteral("Application Log"));
    // With this attribute off, a log window left open does not keep the program running after its
    // last ordinary window closes.
    EXPECT_FALSE(log->window()->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(log->window()->parent(), nullptr);
    EXPECT_EQ(filter_line(log)->placeholderText(), QStringLiteral("Filter..."));
    EXPECT_TRUE(filter_line(log)->isClearButtonEnabled());
    for (const char* text : {"Save to disk", "Clear log", "Network report"}) {
        EXPECT_NE(button(log, QString::fromLatin1(text)), nullptr) << text;
    }
    auto* tabs = log->window()->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(0), app_channel);
    // The tab bar stays hidden while there is only one channel.
    EXPECT_TRUE(tabs->tabBarAutoHide());
}

TEST(application_log, second_create_and_install_change_nothing) {
    kv::application_log* log = frame_log();
    // The buffers are compared by address: a second install that wrapped the streams again would
    // put new ones in place.
    std::streambuf* cout_buffer = std::cout.rdbuf();
    std::streambuf* cerr_buffer = std::cerr.rdbuf();
    kv::application_log::create(qApp);
    log->install();
    EXPECT_EQ(kv::application_log::instance(), log);
    EXPECT_EQ(std::cout.rdbuf(), cout_buffer);
    EXPECT_EQ(std::cerr.rdbuf(), cerr_buffer);
    // Shows that the equal buffers are the capturing ones, and not streams that were never
    // touched.
    EXPECT_NE(dynamic_cast<kv::copy_streambuf<char>*>(std::cout.rdbuf()), nullptr);
    EXPECT_NE(dynamic_cast<kv::copy_streambuf<char>*>(std::cerr.rdbuf()), nullptr);
}

TEST(application_log, handler_line_reaches_standard_output_and_the_capture) {
    kv::application_log* log = frame_log();
    // The message below uses the default category, for which the if-category part prints nothing.
    // The "handler_to_log: " in the expected line is therefore part of the message text.
    qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}"));
    kv::install_message_handler(true, false);
    std::string own_stream;
    {
        kv_test::std_streams_to_file streams;
        qWarning("%s: warning for the log", "handler_to_log");
        std::cerr << "a line on standard error" << std::endl;
        drain_log(log);
        // Read after the drain and while the redirection still lives, so the file has what the
        // capture passed on.
        own_stream = streams.text();
    }
    kv::install_message_handler(false, false);
    const std::regex line(R"(Warning: \d\d:\d\d:\d\d\.\d{3} handler_to_log: warning for the log\n)");
    EXPECT_TRUE(std::regex_search(own_stream, line)) << own_stream;
    const std::string channel = log->channel(app_channel).text.toStdString();
    // The same expression is used on both sides: the line must reach the real stream and the log
    // in the same form.
    EXPECT_TRUE(std::regex_search(channel, line)) << channel;
    EXPECT_NE(channel.find("a line on standard error\n"), std::string::npos);
}

TEST(application_log, hidden_window_keeps_output_until_shown) {
    kv::application_log* log = frame_log();
    // Empties the capture first, so that only the line written below is waiting while the window
    // is hidden.
    drain_log(log);
    log->window()->hide();
    std::cout << "written while hidden" << std::endl;
    // A fixed wait, since absence cannot be polled for: the text must still be missing after
    // refreshes had time to run.
    QTest::qWait(300);
    EXPECT_FALSE(log->channel(app_channel).text.contains(QStringLiteral("written while hidden")));
    log->open_log_window();
    QTRY_VERIFY_WITH_TIMEOUT(log->channel(app_channel).text.contains(QStringLiteral("written while hidden\n")), 2000);
}

TEST(application_log, character_split_between_pieces_arrives_whole) {
    kv::application_log* log = frame_log();
    drain_log(log);
    // The two bytes C3 A9 are one "é" in UTF-8; the flush hands over the first one alone. Decoding
    // each piece by itself would give replacement characters.
    std::cout << "split \xc3" << std::flush;
    QTest::qWait(250);  // at least one refresh sees only the first byte
    // The space after \xa9 also ends the escape, which would otherwise take in any hex digits that
    // follow.
    std::cout << "\xa9 done" << std::endl;
    drain_log(log);
    EXPECT_TRUE(log->channel(app_channel).text.contains(QString::fromUtf8("split \xc3\xa9 done\n")));
}

TEST(application_log, concurrent_writers_lose_no_line) {
    kv::application_log* log = frame_log();
    drain_log(log);
    constexpr int threads = 8;
    // Makes 8 x 300 = 2400 lines. In each thread 100 go to standard error and 200 to standard
    // output, with 6 qInfo messages between them.
    constexpr int lines = 300;
    {
        kv_test::std_streams_to_file streams;
        std::vector<std::thread> writers;
        std::atomic<int> finished{0};
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([t, &finished] {
                for (int i = 0; i < lines; ++i) {
                    // Built whole, newline included, so that each line is a single insertion;
                    // several insertions could mix with those of other threads.
                    const std::string line = "concurrent " + std::to_string(t) + "/" + std::to_string(i) + "\n";
                    if (i % 3 == 0) {
                        std::cerr << line;
                    } else {
                        // Standard error flushes after each insertion by itself; standard output
                        // has to be told to.
                        std::cout << line << std::flush;
                    }
                    // Brings the message handler into the contention. Its text never equals one of
                    // the counted lines.
                    if (i % 50 == 0) qInfo("concurrent info %d/%d", t, i);
                }
                ++finished;
            });
        }
        // The refresh keeps taking the capture on the GUI thread while the writers run.
        while (finished < threads) {
            QTest::qWait(10);
        }
        // The counter is raised just before a thread ends, so each one must still be joined;
        // destroying a joinable thread ends the program.
        for (auto& w : writers) w.join();
        std::cout.flush();
        drain_log(log);
    }
    // Whole lines are compared, so "concurrent 1/2" is not found in "concurrent 1/23". A count of
    // exactly one rules out lost, doubled and torn lines alike.
    const QStringList all = log->channel(app_channel).text.split(QLatin1Char('\n'));
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < lines; ++i) {
            const QString line = QStringLiteral("concurrent %1/%2").arg(t).arg(i);
            ASSERT_EQ(all.count(line), 1) << line.toStdString();
        }
    }
}

TEST(application_log, command_registration_keeps_the_first_and_lowers_names) {
    kv::application_log* log = frame_log();
    int replaced_help_runs = 0;
    // The built-in "help" holds the name already, and case makes no difference, so this
    // registration is refused.
    EXPECT_FALSE(log->add_command(QStringLiteral("Help"), [&](const QString&) { ++replaced_help_runs; }));
    EXPECT_TRUE(log->add_command(QStringLiteral("ZZShown"), [](const QString&) {}));
    EXPECT_FALSE(log->add_command(QStringLiteral("zzshown"), [](const QString&) {}));
    // The last argument keeps the command out of the listing checked below.
    EXPECT_TRUE(log->add_command(
        QStringLiteral("zzhidden"), [](const QString&) {}, true));
    EXPECT_TRUE(log->add_command(QStringLiteral("aardvark"), [](const QString&) {}));
    drain_log(log);
    type_line(log, QStringLiteral("HELP"));
    // An empty line shows that the text was taken as a command and not left standing as a filter.
    EXPECT_EQ(filter_line(log)->text(), QString());
    drain_log(log);
    EXPECT_EQ(replaced_help_runs, 0);
    const QString text = log->channel(app_channel).text;
    // The last listing is the one just asked for; an earlier one may still be in the channel.
    const int at = text.lastIndexOf(QStringLiteral("List of commands:\n"));
    ASSERT_GE(at, 0);
    const QString listing = text.mid(at);
    // The list is sorted by name, and these two must be neighbours: a visible command that sorts
    // between "aardvark" and "help" would break this check.
    EXPECT_TRUE(listing.startsWith(QStringLiteral("List of commands:\n    aardvark\n    help\n")))
        << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("\n    zzshown\n")));
    EXPECT_FALSE(listing.contains(QStringLiteral("zzhidden")));
    EXPECT_FALSE(listing.contains(QStringLiteral("ZZShown")));
}

TEST(application_log, typed_line_runs_the_longest_matching_command) {
    kv::application_log* log = frame_log();
    drain_log(log);
    QStringList calls;
    // "zzrec" is the beginning of "zzrecord", so a line starting with the longer name matches
    // both. Both are registered as hidden and so stay out of the help listing.
    log->add_command(
        QStringLiteral("zzrec"), [&](const QString& arg) { calls << QStringLiteral("zzrec[") + arg + "]"; }, true);
    log->add_command(
        QStringLiteral("zzrecord"), [&](const QString& arg) { calls << QStringLiteral("zzrecord[") + arg + "]"; },
        true);
    struct row {
        const char* typed;
        const char* call;  // empty: no command runs and the line stays as the filter
    };
    // "zzrecordX" matches both names; the longer wins and leaves "X" as the argument. The argument
    // starts right behind the name and keeps its space and its case, so "ZZRECORD Me" passes "
    // Me". "zzre" is shorter than either name and runs nothing.
    const row rows[] = {
        {"zzrec abc", "zzrec[ abc]"},   {"ZZRECORD Me", "zzrecord[ Me]"}, {"zzrecordX", "zzrecord[X]"}, {"zzre", ""},
        {"nothing like a command", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        calls.clear();
        type_line(log, QString::fromLatin1(r.typed));
        if (*r.call) {
            EXPECT_EQ(calls, QStringList{QString::fromLatin1(r.call)});
            EXPECT_EQ(filter_line(log)->text(), QString());
        } else {
            EXPECT_TRUE(calls.isEmpty());
            EXPECT_EQ(filter_line(log)->text(), QString::fromLatin1(r.typed));
        }
    }
    // The last row leaves its text as a filter, which would hide lines from the tests that follow.
    filter_line(log)->clear();
}

TEST(application_log, filter_shows_matching_lines_as_plain_text) {
    kv::application_log* log = frame_log();
    // One insertion holds the cases: a match, a blank line, a line without the word, a match with
    // markup and one in lower case.
    std::cout << "Warning: 10:00:00.000 first filtered line\n\n"
              << "Info: 10:00:00.001 not this one\n"
              << "Warning: 10:00:00.002 <b>bold?</b> & <i>file</i>.jpg\n"
              << "a quiet warning in lower case" << std::endl;
    drain_log(log);
    QTextEdit* view = log->channel(app_channel).view;
    // Text put in as HTML would lose its tags here and show only "bold?".
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("<b>bold?</b> & <i>file</i>.jpg")));

    // No Return is pressed: the filter works while typing, and the capitals show that case is
    // ignored.
    QTest::keyClicks(filter_line(log), QStringLiteral("WARNING"));
    const QString shown = view->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("first filtered line")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Warning: 10:00:00.002 <b>bold?</b> & <i>file</i>.jpg")));
    EXPECT_TRUE(shown.contains(QStringLiteral("a quiet warning in lower case")));
    EXPECT_FALSE(shown.contains(QStringLiteral("not this one")));
    const QStringList shown_lines = shown.split(QLatin1Char('\n'));
    // The last piece is left out, since a text that ends in a newline splits into an empty one
    // there. A blank line anywhere before it fails, so the filter must drop the blank line too.
    for (int i = 0; i + 1 < shown_lines.size(); ++i) {
        EXPECT_TRUE(shown_lines[i].contains(QStringLiteral("warning"), Qt::CaseInsensitive))
            << shown_lines[i].toStdString();
    }

    // New output while a filter is set is filtered as well.
    std::cout << "Warning: later line\nInfo: later other line" << std::endl;
    // Waits for the regular refresh instead of draining. Both lines were written together, so once
    // the first shows, the absence of the second means something.
    QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().contains(QStringLiteral("Warning: later line")), 2000);
    EXPECT_FALSE(view->toPlainText().contains(QStringLiteral("later other line")));

    // Removing the filter must bring back the full text, which the channel keeps apart from its
    // view.
    filter_line(log)->clear();
    EXPECT_EQ(view->toPlainText(), log->channel(app_channel).text);
}

TEST(application_log, add_data_feeds_its_own_channel) {
    kv::application_log* log = frame_log();
    auto* tabs = log->window()->findChild<QTabWidget*>();
    const int before = tabs->count();
    // Calls by name through the meta-object, so add_data must stay known to it. On the object's
    // own thread the call runs at once, which puts "first" ahead of "<second>".
    QMetaObject::invokeMethod(log, "add_data", Q_ARG(QString, QStringLiteral("Companion")),
                              Q_ARG(QString, QStringLiteral("first\n")));
    log->add_data(QStringLiteral("Companion"), QStringLiteral("<second>\n"));
    // Two calls with one name make a single tab.
    EXPECT_EQ(tabs->count(), before + 1);
    const kv::application_log::channel_record& record = log->channel(QStringLiteral("Companion"));
    EXPECT_EQ(record.text, QStringLiteral("first\n<second>\n"));
    EXPECT_EQ(record.view->toPlainText(), QStringLiteral("first\n<second>\n"));
    EXPECT_EQ(tabs->tabText(record.tab), QStringLiteral("Companion"));
}

TEST(application_log, saved_log_layout) {
    kv::application_log* log = frame_log();
    QTemporaryDir home;
    kv_test::set_home(home.path());
    // Added against the alphabet, so that the order of creation cannot pass for the name order
    // expected below.
    log->add_data(QStringLiteral("Zeta channel"), QStringLiteral("zeta text\n"));
    log->add_data(QStringLiteral("Beta channel"), QStringLiteral("beta text\n"));
    drain_log(log);

    // The file name carries the second of saving. Taking the time on both sides allows for a tick
    // in between: with 1000 before and 1001 after, either number is right.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString path = log->save_log();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_FALSE(path.isEmpty());
    const QFileInfo info(path);
    EXPECT_EQ(info.absolutePath(), home.path() + QStringLiteral("/Desktop"));  // created for the log
    const std::regex name(R"(Orvessa Log (\d+)\.log)");
    std::smatch m;
    const std::string file_name = info.fileName().toStdString();
    ASSERT_TRUE(std::regex_match(file_name, m, name)) << file_name;
    EXPECT_GE(std::stoll(m[1]), before);
    EXPECT_LE(std::stoll(m[1]), after);

    const QString sep(80, QLatin1Char('-'));
    QString expected_after_date =
        sep + "\n" + kv::application_log::network_report() + sep + "\n\n" + log->channel(app_channel).text;
    // Every other channel follows in name order.
    QStringList others;
    // The names are read from the tabs because earlier tests may have left channels of their own,
    // which are saved as well.
    auto* tabs = log->window()->findChild<QTabWidget*>();
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) != app_channel) others << tabs->tabText(i);
    }
    others.sort();
    ASSERT_TRUE(others.contains(QStringLiteral("Beta channel")));
    for (const QString& other : others) {
        // Each further channel is set off by a blank line and a separator, then named, then given
        // in full.
        expected_after_date += "\n\n" + sep + "\nApplication: " + other + "\n" + log->channel(other).text;
    }
    const QString text = read_file(path);
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Application: Orvessa (2.6.7)"));
    EXPECT_EQ(lines[1], QStringLiteral("Installed at: ") + QCoreApplication::applicationDirPath());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Date: "))) << lines[2].toStdString();
    // The date cannot be foretold, so the exact comparison starts behind it: the index of the
    // newline that ends the "Date: " line, plus one.
    const int date_end = text.indexOf(QLatin1Char('\n'), text.indexOf(QStringLiteral("Date: "))) + 1;
    EXPECT_EQ(text.mid(date_end), expected_after_date);
    EXPECT_TRUE(text.contains(QStringLiteral("\nApplication: Zeta channel\nzeta text\n")));
}

TEST(application_log, save_falls_back_to_home_when_the_desktop_cannot_be_made) {
    kv::application_log* log = frame_log();
    QTemporaryDir home;
    kv_test::set_home(home.path());
    // A file of that name stops the folder from being made even for root, whom missing permissions
    // would not stop.
    QFile blocker(home.path() + QStringLiteral("/Desktop"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    const QString path = log->save_log();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), home.path());
    EXPECT_TRUE(read_file(path).startsWith(QStringLiteral("Application: Orvessa (2.6.7)\n")));
}

// Occupies the log file names of the coming seconds with `make(path)`.
template <typename F>
void occupy_log_names(const QString& folder, F make) {
    // The second in which the log will be saved is not known yet, so twelve names are taken: for
    // 1000 these are 999 to 1010. The save has to follow within about ten seconds.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (qint64 t = now - 1; t <= now + 10; ++t) {
        make(folder + QStringLiteral("/Orvessa Log %1.log").arg(t));
    }
}

TEST(application_log, save_failures_are_reported_and_never_confirmed) {
    kv::application_log* log = frame_log();
    struct row {
        const char* what;
        bool full_disk;  // else the name is taken by a folder, so the file cannot be opened
        const char* expected_text;
    };
    // In the first row opening fails; in the second it succeeds and the write fails, so the
    // message must give 0 bytes out of the whole size.
    const row rows[] = {
        {"cannot open", false,
         "Can't save the application logs to\n.*Orvessa Log [0-9]+\\.log\n\nYou might not have "
         "write permission or the disk might be full\\."},
        {"disk full", true,
         "Failed to write the complete application logs to\n.*Orvessa Log [0-9]+\\.log\n\nCould "
         "only write 0/[0-9]+ bytes\\. The disk might be full\\."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        QTemporaryDir home;
        kv_test::set_home(home.path());
        const QString desktop = home.path() + QStringLiteral("/Desktop");
        // The folder must be there before the names in it can be taken.
        QDir().mkpath(desktop);
        occupy_log_names(desktop, [&](const QString& path) {
            if (r.full_disk) {
                // /dev/full can be opened but refuses every write for lack of space, so the link
                // acts as a file on a full disk.
                QFile::link(QStringLiteral("/dev/full"), path);
            } else {
                // A folder cannot be opened for writing, not even by root.
                QDir().mkpath(path);
            }
        });
        {
            box_answerer boxes;
            // An empty path is how save_log tells its caller that it failed.
            EXPECT_EQ(log->save_log(), QString());
            ASSERT_EQ(boxes.titles, QStringList{QStringLiteral("Failed to save application logs")});
            // The whole text has to match. A dot does not match a newline, so the path must stay
            // on its own line.
            EXPECT_TRUE(std::regex_match(boxes.texts[0].toStdString(), std::regex(r.expected_text)))
                << boxes.texts[0].toStdString();
        }
        {
            // The button reports the failure only: no "saved" notice follows.
            box_answerer boxes;
            button(log, QStringLiteral("Save to disk"))->click();
            EXPECT_EQ(boxes.titles, QStringList{QStringLiteral("Failed to save application logs")});
        }
    }
}

TEST(application_log, save_button_confirms_a_complete_save) {
    kv::application_log* log = frame_log();
    QTemporaryDir home;
    kv_test::set_home(home.path());
    box_answerer boxes;
    button(log, QStringLiteral("Save to disk"))->click();
    // ASSERT, because the first text is read next. The list of one title also rules out a second
    // box.
    ASSERT_EQ(boxes.titles, QStringList{QStringLiteral("Application logs saved")});
    const QString prefix = QStringLiteral("The application logs were saved to\n");
    ASSERT_TRUE(boxes.texts[0].startsWith(prefix));
    // What follows the prefix is the path itself, so the notice must name a file that exists.
    EXPECT_TRUE(QFileInfo::exists(boxes.texts[0].mid(prefix.size())));
}

TEST(application_log, clear_asks_and_clears_only_on_yes) {
    kv::application_log* log = frame_log();
    log->add_data(QStringLiteral("Clearable"), QStringLiteral("some text\n"));
    // Drained into the channel before the question is asked, so that the last check below has
    // something to lose.
    std::cout << "pending output" << std::endl;
    drain_log(log);
    {
        box_answerer boxes(QMessageBox::No);
        button(log, QStringLiteral("Clear log"))->click();
        EXPECT_EQ(boxes.titles, QStringList{QStringLiteral("Clear application logs")});
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Do you really want to clear the application logs?")});
    }
    // After No, the text must be untouched.
    EXPECT_EQ(log->channel(QStringLiteral("Clearable")).text, QStringLiteral("some text\n"));
    {
        box_answerer boxes(QMessageBox::Yes);
        button(log, QStringLiteral("Clear log"))->click();
    }
    EXPECT_EQ(log->channel(QStringLiteral("Clearable")).text, QString());
    EXPECT_EQ(log->channel(QStringLiteral("Clearable")).view->toPlainText(), QString());
    // Only this line is looked for, since the program's own channel may take in new output after
    // the clearing.
    EXPECT_FALSE(log->channel(app_channel).text.contains(QStringLiteral("pending output")));
}

TEST(application_log, clear_question_goes_through_the_prompt_provider) {
    kv::application_log* log = frame_log();
    log->add_data(QStringLiteral("Scripted"), QStringLiteral("kept\n"));
    kv_test::scripted_prompts prompts;
    // The answers are given out in order: No to the first click, Yes to the second.
    prompts.button(QMessageBox::No).button(QMessageBox::Yes);
    button(log, QStringLiteral("Clear log"))->click();
    EXPECT_EQ(log->channel(QStringLiteral("Scripted")).text, QStringLiteral("kept\n"));
    button(log, QStringLiteral("Clear log"))->click();
    EXPECT_EQ(log->channel(QStringLiteral("Scripted")).text, QString());
    // One question for each click; the size is asserted before the entries are read.
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Clear application logs"));
    EXPECT_EQ(prompts.asked[0].text, QStringLiteral("Do you really want to clear the application logs?"));
    EXPECT_EQ(prompts.asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // The question names no default button.
    EXPECT_EQ(prompts.asked[0].default_button, QMessageBox::NoButton);
}

TEST(application_log, network_report_names_the_loopback_and_opens_as_plain_text) {
    kv::application_log* log = frame_log();
    const QString report = kv::application_log::network_report();
    const std::string text = report.toStdString();
    // Expects a system whose loopback interface is called "lo". The hardware address may be empty,
    // and other flags may stand before IsLoopBack.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(Interface: lo \(lo\) HW: [0-9A-F:]*\n\t[A-Za-z|]*IsLoopBack)")))
        << text;
    EXPECT_NE(text.find("\tAddress: 127.0.0.1/8\n"), std::string::npos) << text;

    button(log, QStringLiteral("Network report"))->click();
    QTextEdit* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The window is searched for by title among the visible top-level ones. The cast gives
        // null for another kind of widget, so the assertion below checks the type as well.
        if (w->windowTitle() == QStringLiteral("Network report") && w->isVisible()) shown = qobject_cast<QTextEdit*>(w);
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isReadOnly());
    EXPECT_EQ(shown->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(shown->wordWrapMode(), QTextOption::NoWrap);
    // Compared with the report taken before the click, so the interfaces must stay the same in
    // between.
    EXPECT_EQ(shown->toPlainText(), report);
    QPointer<QTextEdit> guard(shown);
    shown->close();
    // The pointer turns null when the widget is destroyed, which may need the event loop; the
    // macro runs it while waiting.
    QTRY_VERIFY(guard.isNull());  // deleted on close
}

}  // namespace
