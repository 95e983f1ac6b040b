// Runs under its own main: the process's application object is a kv::application, built the way
// start-up builds it.
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileOpenEvent>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <kv/core/global_flags.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/widgets/application.h>
#include <kv/widgets/application_log.h>
#include <kv/widgets/proxy_style.h>

#include "app_frame_support.h"
#include "main_window/main_window.h"
#include "program_session.h"

namespace {

// The main window with its file handlers recording instead of loading; it accepts file-open events,
// which the application object alone does not.
class probe_window : public MainWindow {
public:
    // Handler calls in the order they ran, as "photo <path>", "mask <path>" or a bare "brush".
    // Entries pile up across tests, so a test clears the list before it compares.
    QStringList calls;
    // MainWindow handles the event first, so the recording handlers have run by the time this
    // returns. A file-open event is then reported as accepted whatever MainWindow answered; other
    // events keep its answer.
    bool event(QEvent* e) override {
        const bool result = MainWindow::event(e);
        return e->type() == QEvent::FileOpen ? true : result;
    }

protected:
    void load_photo(const QString& path) override { calls << QStringLiteral("photo ") + path; }
    void load_mask(const QString& path) override { calls << QStringLiteral("mask ") + path; }
    // A call without a name is only recorded and reports done, so the caller carries on as after a
    // successful save. A call with a name still does the real write.
    brush_write write_brush(const QString& file_name = QString()) override {
        if (!file_name.isEmpty()) return MainWindow::write_brush(file_name);
        calls << QStringLiteral("brush");
        return brush_write::done;
    }
};

// Both pointers refer to locals of main and stay valid while RUN_ALL_TESTS runs.
kv::application<probe_window>* the_app = nullptr;
probe_window* the_window = nullptr;
// The platform style's own fall-asleep delay, read in main before the proxy style is installed; -1
// until then.
int platform_cooldown = -1;

// sendEvent delivers synchronously, so the calls list can be checked right after this returns. The
// result is what the application object's event handling answered.
bool open_file(const QString& path) {
    QFileOpenEvent e(path);
    return QCoreApplication::sendEvent(the_app, &e);
}

TEST(application, forwards_events_only_to_an_existing_visible_window) {
    the_window->calls.clear();
    the_app->window = nullptr;
    EXPECT_FALSE(open_file(QStringLiteral("/photos/no_window.jpg")));

    the_app->window = the_window;
    the_window->hide();
    EXPECT_FALSE(open_file(QStringLiteral("/photos/hidden.jpg")));
    EXPECT_TRUE(the_window->calls.isEmpty());

    the_window->show();
    EXPECT_TRUE(open_file(QStringLiteral("/photos/shown.jpg")));  // the window's answer wins
    // The brush is written before the photo is replaced, so "brush" has to come first. The hidden
    // and missing window cases above left no entry.
    EXPECT_EQ(the_window->calls, (QStringList{"brush", "photo /photos/shown.jpg"}));

    {
        auto* other = new probe_window;
        the_app->window = other;
        other->show();
        EXPECT_TRUE(open_file(QStringLiteral("/photos/other.jpg")));
        delete other;
        // The application's window pointer is guarded: deleting the window nulls it, so the next
        // event finds no window instead of a dangling one.
        EXPECT_TRUE(the_app->window.isNull());
        EXPECT_FALSE(open_file(QStringLiteral("/photos/deleted.jpg")));
    }
    // Later tests use the shared window again, and the pointer is null at this point.
    the_app->window = the_window;
}

TEST(main_window, file_open_within_a_second_opens_the_mask) {
    the_app->window = the_window;
    the_window->show();
    the_window->calls.clear();
    // Waits out the one-second span, so that a file opened by an earlier test can't turn a.jpg
    // into the second of a pair.
    QTest::qWait(1100);
    open_file(QStringLiteral("/photos/a.jpg"));
    // Arrives right after a.jpg and so counts as its mask. No second "brush" is expected, since
    // opening a mask does not write the brush.
    open_file(QStringLiteral("/photos/a_mask.png"));
    EXPECT_EQ(the_window->calls, (QStringList{"brush", "photo /photos/a.jpg", "mask /photos/a_mask.png"}));
    // After 1.1 seconds the pair is over, so b.jpg is expected as a photo again, with its own
    // "brush" before it.
    QTest::qWait(1100);
    the_window->calls.clear();
    open_file(QStringLiteral("/photos/b.jpg"));
    EXPECT_EQ(the_window->calls, (QStringList{"brush", "photo /photos/b.jpg"}));
}

TEST(main_window, multithreading_command_toggles_the_core_override) {
    kv::application_log* log = kv::application_log::instance();
    auto* edit = log->window()->findChild<QLineEdit*>();
    ASSERT_TRUE(the_window->multithreading());
    // Starts from no override, which the reads below see as their default of -1.
    kv::global_ints::erase("custom_core_count");
    kv_test::drain_log(log);

    struct row {
        const char* typed;
        int core_count;  // -1: no override
        const char* message;
    };
    // The rows build on each other. The bare command toggles: no override becomes 1, and 1 becomes
    // none. "on" in the second row removes the override set by the first, and its mixed case shows
    // that case is ignored. The last row leaves no override behind for later tests.
    const row rows[] = {
        {"multithreading", 1, "Multithreading mode has been disabled.\n"},
        {"MultiThreading on", -1, "Multithreading mode has been enabled.\n"},
        {"multithreading", 1, "Multithreading mode has been disabled.\n"},
        {"multithreading", -1, "Multithreading mode has been enabled.\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        // Each message occurs in two rows and the channel text accumulates, so the check is for
        // one more occurrence than before, not for a total.
        const int before = log->channel(QStringLiteral("Orvessa")).text.count(QString::fromLatin1(r.message));
        QTest::keyClicks(edit, QString::fromLatin1(r.typed));
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(edit->text(), QString());
        EXPECT_EQ(kv::global_ints::get("custom_core_count", -1), r.core_count);
        kv_test::drain_log(log);
        EXPECT_EQ(log->channel(QStringLiteral("Orvessa")).text.count(QString::fromLatin1(r.message)), before + 1);
    }

    // "help" lists the command next to itself.
    QTest::keyClicks(edit, QStringLiteral("help"));
    QTest::keyClick(edit, Qt::Key_Return);
    kv_test::drain_log(log);
    EXPECT_TRUE(log->channel(QStringLiteral("Orvessa"))
                    .text.contains(QStringLiteral("List of commands:\n    help\n    multithreading\n")));
    log->window()->hide();
}

TEST(main_window, shortcuts_open_the_log_window) {
    kv::application_log* log = kv::application_log::instance();
    for (const Qt::Key key : {Qt::Key_L, Qt::Key_R}) {
        // Hidden before each key, so that the second pass can't succeed on the window the first
        // one opened.
        log->window()->hide();
        the_window->show();
        the_window->activateWindow();
        // Shortcuts fire only in the active window, so the test stops here if activation fails.
        ASSERT_TRUE(QTest::qWaitForWindowActive(the_window));
        QTest::keyClick(the_window, key, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(log->window()->isVisible()) << key;
    }
    log->window()->hide();
}

TEST(main_window, d50_fallback_profile_follows_the_setting) {
    struct row {
        const char* stored;  // null: no value stored
        int expected;
    };
    kv::image_freeimage::d50_fallback_profile = 0;
    // Order matters, as an unknown value keeps the current profile: "bogus" stays at 1 after
    // "adobe", while "Adobe" stays at 0 after "srgb", which also shows that the match is
    // case-sensitive. A missing value resets 1 to 0.
    const row rows[] = {{"adobe", 1}, {"bogus", 1}, {nullptr, 0}, {"adobe", 1}, {"srgb", 0}, {"Adobe", 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.stored ? r.stored : "(none)");
        // The default constructor finds its store through the organization and application names
        // set in main, inside the temporary home.
        QSettings settings;
        if (r.stored) {
            settings.setValue(QStringLiteral("d50_fallback_profile"), QString::fromLatin1(r.stored));
        } else {
            settings.remove(QStringLiteral("d50_fallback_profile"));
        }
        settings.sync();
        the_window->apply_d50_fallback_profile_setting();
        EXPECT_EQ(kv::image_freeimage::d50_fallback_profile, r.expected);
    }
}

TEST(proxy_style, slider_jumps_and_tooltip_delays) {
    QStyle* style = QApplication::style();
    ASSERT_NE(qobject_cast<kv::proxy_style*>(style), nullptr);
    EXPECT_EQ(style->styleHint(QStyle::SH_Slider_AbsoluteSetButtons), int(Qt::LeftButton));
    EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 2000);
    // With only the wake-up delay set in main, the proxy still passes on the platform's cooldown.
    EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_FallAsleepDelay), platform_cooldown);
    // The call goes by name through the meta-object, so a renamed method or changed argument type
    // still compiles and shows up only in the next check.
    QMetaObject::invokeMethod(style, "set_tooltip_cooldown", Q_ARG(int, 321));
    EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_FallAsleepDelay), 321);
    QMetaObject::invokeMethod(style, "set_tooltip_cooldown", Q_ARG(int, platform_cooldown));

    // A left click on the groove moves the handle to the clicked place.
    QSlider slider(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.resize(400, 30);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    // x = 300 of 400 is about 75 on the 0 to 100 range. A page step from 0 would reach only 10, so
    // a value above 60 proves the jump and leaves room for the handle's width.
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(300, 15));
    EXPECT_GT(slider.value(), 60);
}

// Starts the built program on the given platform with its home and settings in `home`, in a session that ends with the
// test.
void start_program(kv_test::program_session& program, const QTemporaryDir& home, const QString& platform,
                   const QStringList& arguments = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables go, or an inherited display would let the "xcb" start succeed.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("HOME"), home.path());
    // Set beside HOME because an inherited XDG_CONFIG_HOME would take precedence and lead the
    // program to the user's real settings.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KV_ORVESSA_EXECUTABLE), arguments);
}

TEST(orvessa, starts_with_its_identity_and_keeps_running) {
    QTemporaryDir home;
    kv_test::program_session program;
    start_program(program, home, QStringLiteral("offscreen"));
    ASSERT_TRUE(program.waitForStarted(10000));
    // Running into the timeout is the success case: the program is still alive after two seconds.
    // The streamed read happens only on failure, so otherwise the output is left for the checks
    // below.
    EXPECT_FALSE(program.waitForFinished(2000)) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
    const QByteArray err = program.readAllStandardError();
    EXPECT_FALSE(err.contains("Critical: ")) << err.toStdString();
    EXPECT_FALSE(err.contains("Fatal: ")) << err.toStdString();
}

// A photo named on the command line that is not there opens nothing, and the log names it once with the cause.
TEST(orvessa, a_missing_photo_named_on_the_command_line_is_named_once) {
    QTemporaryDir home;
    const QString missing = home.path() + QStringLiteral("/gone.jpg");
    kv_test::program_session program;
    // waitForReadyRead watches only the current read channel, which is standard output by default.
    program.setReadChannel(QProcess::StandardError);
    start_program(program, home, QStringLiteral("offscreen"), {missing});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QByteArray line = "Can't load " + missing.toUtf8() + ". No such file or directory\n";
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    // Output is gathered across reads because the line may arrive in pieces. The loop also ends
    // when the program exits or after 20 seconds, and the checks below then report what was
    // received.
    while (!err.contains(line) && program.state() == QProcess::Running && clock.elapsed() < 20000) {
        program.waitForReadyRead(100);
        err += program.readAllStandardError();
    }
    EXPECT_EQ(program.state(), QProcess::Running) << err.toStdString();
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
    // Picks up what was printed until the exit, so that a late repeat is counted too.
    err += program.readAllStandardError();
    // The two counts work together: one "Can't load " of any kind, and that one is the full line
    // with path and cause.
    EXPECT_EQ(err.count("Can't load "), 1) << err.toStdString();
    EXPECT_EQ(err.count(line), 1) << err.toStdString();
}

// Without a display to reach, Qt ends the start-up with a fatal message: the program prints it and ends with a
// non-zero code, without trying to show a box (which needs the display it has not got) and without a crash.
TEST(orvessa, without_a_display_prints_the_fatal_message_and_ends_non_zero) {
    QTemporaryDir home;
    kv_test::program_session program;
    start_program(program, home, QStringLiteral("xcb"));  // and no display to reach
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForFinished(30000));
    const QByteArray err = program.readAllStandardError();
    // Tells an orderly exit from a crash; the exit code below means something only in the first
    // case.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_NE(program.exitCode(), 0);
    EXPECT_TRUE(err.contains("Fatal: ")) << err.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The listing ctest reads the cases from holds nothing else: the window below prints its timings.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // A platform chosen by the caller is kept; offscreen is just the default, and it has to be set
    // before the application object is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Declared before the application and the window, so the directory is removed only after both
    // are destroyed.
    QTemporaryDir home;
    kv_test::set_home(home.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Zentavo"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvessa"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.6.7"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zentavo - Orvessa"));
    kv::application<probe_window> app(argc, argv);
    the_app = &app;
    // Has to come before setStyle, after which the application's style is the proxy.
    platform_cooldown = QApplication::style()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay);
    auto* style = new kv::proxy_style;
    style->set_tooltip_delay(2000);
    // The application takes ownership of the style, so nothing here deletes it.
    QApplication::setStyle(style);
    kv::application_log::create(&app);
    // Declared after the application so that it is destroyed first, as widgets must not outlive
    // the application object.
    probe_window window;
    the_window = &window;
    app.window = &window;
    return RUN_ALL_TESTS();
}
