// The window's own events.
#include <QCloseEvent>
#include <QFileOpenEvent>
#include <QKeyEvent>
#include <QSettings>

#include <kv/image_freeimage.h>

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

void MainWindow::closeEvent(QCloseEvent* event) {
    // Asking whether to save comes with automatic saving.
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
