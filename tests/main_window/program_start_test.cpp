// The program's own start-up, app/main.cpp with its entry renamed for this suite, run inside the test process with
// the real metadata tool: what the tool's start reports reaches the application log, not only the terminal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <kv/widgets/application_log.h>

#include "main_window/main_window.h"

int orvessa_main(int argc, char** argv);

namespace {

QString logged_at_start;
bool window_seen = false;

// Watches the running program from its event loop: once the window is shown, the log window is opened (the log
// takes in what was written while it is shown) until the tool's start line is there or 20 s have passed; then the
// window is closed, which ends the program.
void watch_the_start() {
    auto* timer = new QTimer(QCoreApplication::instance());
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock] {
        kv::application_log* log = kv::application_log::instance();
        MainWindow* window = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* w = qobject_cast<MainWindow*>(top); w && w->isVisible()) window = w;
        if (!log || !window) return;
        window_seen = true;
        if (!log->window()->isVisible()) log->open_log_window();
        logged_at_start = log->channel(QCoreApplication::applicationName()).text;
        if (!logged_at_start.contains(QStringLiteral("Worker started")) && clock->elapsed() < 20000) return;
        timer->stop();
        delete clock;
        log->window()->hide();
        window->close();
    });
    timer->start(50);
}

// Runs in the application object's constructor, before the program's own next step.
void when_the_application_exists() { watch_the_start(); }

TEST(program_start, the_metadata_tool_start_lines_reach_the_application_log) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qAddPreRoutine(when_the_application_exists);
    char name[] = "orvessa";
    char* args[] = {name, nullptr};
    EXPECT_EQ(orvessa_main(1, args), 0);
    EXPECT_TRUE(window_seen);
    EXPECT_TRUE(logged_at_start.contains(QStringLiteral("void kv::exiftool_worker_init(): Worker started: Ok")))
        << logged_at_start.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
