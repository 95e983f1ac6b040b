#include "main_window/main_window.h"

#include <iostream>

#include <QFileOpenEvent>
#include <QKeySequence>
#include <QPointer>
#include <QSettings>
#include <QShortcut>

#include <kv/application_log.h>
#include <kv/global_flags.h>
#include <kv/image_freeimage.h>

MainWindow::MainWindow(QWidget* parent) : kv::main_window(parent) {
    kv::application_log* log = kv::application_log::instance();
    for (const char* keys : {"Ctrl+Shift+L", "Ctrl+Shift+R"}) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        connect(shortcut, &QShortcut::activated, log, &kv::application_log::open_log_window);
    }
    // The command outlives no window in the program, but a guarded pointer keeps a stale
    // registration harmless.
    QPointer<MainWindow> self(this);
    log->add_command(QStringLiteral("multithreading"), [self](const QString&) {
        if (self) {
            self->toggle_multithreading();
        }
    });
}

MainWindow::~MainWindow() = default;

void MainWindow::toggle_multithreading() {
    multithreading_ = !multithreading_;
    if (multithreading_) {
        kv::global_ints::erase("custom_core_count");
        std::cout << "Multithreading mode has been enabled." << std::endl;
    } else {
        kv::global_ints::set("custom_core_count", 1);
        std::cout << "Multithreading mode has been disabled." << std::endl;
    }
}

bool MainWindow::event(QEvent* e) {
    if (e->type() == QEvent::FileOpen) {
        const QString path = static_cast<QFileOpenEvent*>(e)->file();
        // Two files opened within a second (a photo and its mask dropped together) pair up.
        if (!last_file_open_.isValid() || last_file_open_.elapsed() > 1000) {
            save_brush();
            load_photo(path);
        } else {
            load_mask(path);
        }
        last_file_open_.start();
    }
    return kv::main_window::event(e);
}

void MainWindow::apply_d50_fallback_profile_setting() {
    const QString value = QSettings().value(QStringLiteral("d50_fallback_profile"), QStringLiteral("srgb")).toString();
    if (value == QLatin1String("srgb")) {
        kv::image_freeimage::d50_fallback_profile = 0;
    } else if (value == QLatin1String("adobe")) {
        kv::image_freeimage::d50_fallback_profile = 1;
    }
}

void MainWindow::load_photo(const QString&) {}

void MainWindow::load_mask(const QString&) {}

void MainWindow::save_brush() {}
