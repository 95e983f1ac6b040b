// Monitor profiles: the display colour management follows the monitors under the main window and the external
// view.
#include <iostream>

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "main_window/main_window.h"
#include "views/kv_graphics_view_external.h"

namespace {

// Runs on_change whenever the native window of a top-level widget changes its screen. The native window is
// made when the widget is first shown (and made anew after some platform changes), so it is hooked from the
// widget's own show and window-id events.
class screen_follower : public QObject {
public:
    screen_follower(QWidget* widget, std::function<void()> on_change)
        : QObject(widget), widget_(widget), on_change_(std::move(on_change)) {
        widget->installEventFilter(this);
        hook();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)) hook();
        return false;
    }

private:
    void hook() {
        QWindow* window = widget_->windowHandle();
        if (!window || window == hooked_) return;
        hooked_ = window;
        connect(window, &QWindow::screenChanged, this, [this] { on_change_(); });
    }

    QWidget* widget_;
    std::function<void()> on_change_;
    QPointer<QWindow> hooked_;
};

}  // namespace

void MainWindow::follow_screens() {
    new screen_follower(this, [this] { main_monitor.check_screen(this); });
    if (external_view) new screen_follower(external_view, [this] { external_monitor.check_screen(external_view); });
}

void MainWindow::rebuild_monitor_to_external() {
    // The external profile stays the one held: only the main side changed. Without it there is no transform
    // to rebuild (none exists without both profiles).
    if (external_view_profile) update_external_view_transform(external_view_profile);
}

void MainWindow::on_main_profile_changed(cmsHPROFILE profile, QString description) {
    // The handle already held may come again: it must stay open, it is the one taken over.
    if (monitor_icc_profile && monitor_icc_profile != profile) cmsCloseProfile(monitor_icc_profile);
    std::cerr << "Monitor ICC profile changed: " << description.toStdString() << std::endl;
    monitor_icc_profile = profile;
    monitor_profile = profile;
    rebuild_monitor_to_external();
    // The photo as loaded and its turned copy both carry the display transform: a later turn copies it.
    for (image_photo* image : {&image_input, &image_input_rotated, &image_background})
        if (image->is_valid()) image->set_target_profile(profile);
    background_dirty = true;
    calc_icc_profile_lut();
    update_images();
}

void MainWindow::on_external_profile_changed(cmsHPROFILE profile, QString description) {
    std::cerr << "External View Monitor ICC profile changed: " << description.toStdString() << std::endl;
    update_external_view_transform(profile);
    if (color_managed_external_view) {
        background_dirty = true;
        update_images();
    }
}
