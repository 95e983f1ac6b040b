/*
 * Shared helpers that put a test into a controlled process: application identity and log, home
 * folder, standard streams and modal message boxes. The stream and box helpers act for the life of
 * their object, so their scope has to enclose the code under test. drain_log and box_answerer
 * depend on a running Qt event loop.
 */
#include "app_frame_support.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <kv/widgets/application_log.h>

#include <fcntl.h>
#include <unistd.h>

namespace kv_test {

kv::application_log* frame_log() {
    QCoreApplication::setOrganizationName(QStringLiteral("Zentavo"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvessa"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.6.7"));
    kv::application_log::create(qApp);
    return kv::application_log::instance();
}

void drain_log(kv::application_log* log) {
    static std::atomic<int> counter{0};
    // A new number per call, so that a marker left by an earlier drain cannot end this wait.
    const QString marker = QStringLiteral("drain-marker-%1").arg(++counter);
    log->open_log_window();
    std::cout << marker << std::endl;
    QTRY_VERIFY_WITH_TIMEOUT(log->channel(QCoreApplication::applicationName()).text.contains(marker), 5000);
}

void set_home(const QString& folder) {
    QDir().mkpath(folder + QStringLiteral("/.config"));
    qputenv("HOME", QFile::encodeName(folder));
    // XDG_CONFIG_HOME takes precedence over HOME for settings, so changing HOME alone could leave
    // an inherited value in force.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder + QStringLiteral("/.config")));
}

std_streams_to_file::std_streams_to_file() {
    // mkstemp fills in the X's in place, which needs a writable array.
    char name[] = "/tmp/kv_streams_XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    // Text still buffered goes to the old destination before the descriptors change; the
    // destructor flushes first for the same reason, so that late text ends in the file.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    // Both descriptors share one file offset, so output and errors follow each other instead of
    // overwriting.
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
}

std_streams_to_file::~std_streams_to_file() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
    unlink(path_.c_str());
}

std::string std_streams_to_file::text() const {
    std::fflush(stdout);
    std::fflush(stderr);
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

box_answerer::box_answerer(QMessageBox::StandardButton answer_with) : answer(answer_with) {
    timer_.setInterval(10);
    // A modal box keeps its caller in a nested event loop; the timer still fires there and can
    // press the button.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            return;
        }
        titles << box->windowTitle();
        texts << box->text();
        button_texts.clear();
        const auto* button_box = box->findChild<QDialogButtonBox*>();
        const auto buttons = button_box->buttons();
        for (QAbstractButton* b : buttons) {
            button_texts << b->text();
        }
        default_button_text = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (QAbstractButton* b = box->button(answer)) {
            b->click();
        } else {
            // Without this a box lacking the wanted button would stay open and block the test.
            box->reject();
        }
    });
    timer_.start();
}

}  // namespace kv_test
