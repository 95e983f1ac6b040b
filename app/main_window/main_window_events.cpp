// The window's own events.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileOpenEvent>
#include <QKeyEvent>
#include <QSettings>
#include <QTimer>

#include <kv/core/profiling_timer.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/message_box.h>

#include "main_window/dialogs/dz_dialog_saving.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"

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

void MainWindow::keyPressEvent(QKeyEvent* event) {
    kv::main_window::keyPressEvent(event);
    if (view && view->underMouse()) view->viewport()->update();
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    kv::main_window::keyReleaseEvent(event);
    if (view && view->underMouse()) view->viewport()->update();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    kv::main_window::moveEvent(event);
    main_monitor_profile.check_screen(this);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    kv::main_window::resizeEvent(event);
    refresh_views(false);
}

MainWindow::load_scope::load_scope(MainWindow& window) : window_(window) { ++window_.loads_on_stack_; }

MainWindow::load_scope::~load_scope() {
    if (--window_.loads_on_stack_ > 0 || !(window_.close_held_ || window_.quit_held_)) return;
    // Run from the event loop once this load's caller has gone on, in the order they came: close, then quit. A
    // load that begins before then holds them again.
    QTimer::singleShot(0, &window_, [w = &window_] {
        if (w->loads_on_stack_ > 0) return;
        const bool quit = w->quit_held_;
        w->quit_held_ = false;
        if (w->close_held_) {
            w->close_held_ = false;
            w->close();
        }
        if (quit) QTimer::singleShot(50, qApp, [] { QCoreApplication::quit(); });
    });
}

void MainWindow::quit_when_no_load() {
    if (loads_on_stack_ > 0) {
        quit_held_ = true;
        return;
    }
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A close that arrives while a photo loads (the remote Quit, a timer run by the load's wait) would delete the
    // window under the load: it is held and runs once the load has returned.
    if (loads_on_stack_ > 0) {
        close_held_ = true;
        event->ignore();
        return;
    }
    // A folder run's result still being written is finished, and announced, while the window is whole.
    finish_folder_write();
    if (cb_auto_save && cb_auto_save->isChecked() &&
        !settings.value(settings_keys::auto_save_only_when_loading, false).toBool()) {
        const int answer = kv::message_box::question(
            this, tr("Save current image?"),
            tr("You have activated the \"auto save\" function and the current image was not saved so far.\nDo you "
               "want to save it before closing Orvessa?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort, QMessageBox::Yes);
        if (answer == QMessageBox::Abort) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Yes && !settings.value(settings_keys::auto_save_only_when_loading, false).toBool())
            auto_save();
    }
    settings.setValue(settings_keys::window_geometry, saveGeometry());
    if (external_view) external_view->close();
    kv::main_window::closeEvent(event);
}

void MainWindow::apply_d50_fallback_profile_setting() {
    const QString value =
        QSettings().value(QString::fromLatin1(settings_keys::d50_fallback_profile), QStringLiteral("srgb")).toString();
    if (value == QLatin1String("srgb")) {
        kv::image_freeimage::d50_fallback_profile = 0;
    } else if (value == QLatin1String("adobe")) {
        kv::image_freeimage::d50_fallback_profile = 1;
    }
}

void MainWindow::auto_save() {
    if (!cb_auto_save || !cb_auto_save->isChecked()) return;
    dz_dialog_saving& dialog = saving();
    // A save in progress shows the dialog: no automatic save starts inside another save.
    if (dialog.isVisible()) return;
    kv::profiling_timer timer("void MainWindow::auto_save()");
    dialog.start(false);
    dialog.raise();
    QCoreApplication::processEvents();
    begin_identity_lut();
    QCoreApplication::processEvents();
    if (image_input.is_valid() && !dialog.canceled) {
        QString name;
        save(name);
    }
    QCoreApplication::processEvents();
    end_identity_lut();
    QCoreApplication::processEvents();
    dialog.hide();
}

bool MainWindow::fallback_brush_exists() const {
    const QString path = settings.value(settings_keys::settings_fallback_brush).toString();
    return !path.isEmpty() && QFile::exists(path);
}
