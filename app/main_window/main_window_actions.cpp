// Zoom, view refresh and foreground placement.
#include <cmath>

#include <QComboBox>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QTimer>

#include <kv/combobox.h>
#include <kv/fader.h>
#include <kv/kv_dial.h>
#include <kv/label.h>

#include "main_window/main_window.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/kv_graphics_view_navigation.h"
#include "views/scene_image.h"

QString MainWindow::zoom_text(double percent) {
    const int decimals = percent < 10 ? 2 : (percent < 100 ? 1 : 0);
    return QStringLiteral("%1%").arg(percent, 4, 'f', decimals);
}

void MainWindow::show_zoom() {
    if (!view) return;
    const double percent = view->transform().m11() * 100.0;
    if (zoom_combo && zoom_combo->lineEdit()) zoom_combo->lineEdit()->setText(zoom_text(percent));
    if (fader_zoom) {
        const bool blocked = fader_zoom->blockSignals(true);
        fader_zoom->setValue(
            int(std::min<double>(std::max<double>(percent, fader_zoom->minimum()), fader_zoom->maximum())));
        fader_zoom->blockSignals(blocked);
    }
}

void MainWindow::set_zoom(float percent) {
    if (painting_depth > 0) {
        // A paint must not change the transform it paints with: the zoom follows once it has ended.
        QTimer::singleShot(0, this, [this, percent] { set_zoom(percent); });
        return;
    }
    if (std::isnan(percent) || percent <= 0.01f || percent > 10000.0f) percent = 100.0f;
    if (!view) return;
    const QTransform t = view->transform();
    const double s = double(percent) / 100.0;
    view->setTransform(QTransform(s, t.m12(), t.m13(), t.m21(), s, t.m23(), t.m31(), t.m32(), t.m33()));
    if (zoom_changed) zoom_changed();
}

void MainWindow::refresh_views(bool refit) {
    if (!view || !foreground_placement) return;
    foreground_placement->update();
    if (external_scene_image) external_scene_image->update();
    const QRectF bounds = foreground_placement->boundingRect();
    if (refit) {
        view->fitInView(bounds, Qt::KeepAspectRatio);
        const double s = view->transform().m11();
        if (std::isnan(s))
            set_zoom(100);
        else if (s > 100)
            set_zoom(10000);
        else if (s < 0.1)
            set_zoom(10);
        else
            set_zoom(float(s * 100));
    }
    if (navigation_view) navigation_view->fitInView(bounds, Qt::KeepAspectRatio);
    set_scene_rect(bounds);
    if (external_view) external_view->setSceneRect(bounds);
    if (navigation_view) navigation_view->setSceneRect(bounds);
    view->viewport()->update();
    if (external_view) external_view->viewport()->update();
    if (navigation_view) navigation_view->viewport()->update();
    if (view->zoom_changed) view->zoom_changed();
}

void MainWindow::set_foreground_scale(float scale) {
    save_settings();
    const int pw = image_input_rotated.is_valid() ? image_input_rotated.width() : 0;
    const int ph = image_input_rotated.is_valid() ? image_input_rotated.height() : 0;
    const int bw = image_background_work.is_valid() ? image_background_work.width() : 0;
    for (scene_image* item : {foreground_placement, external_scene_image}) {
        if (!item) continue;
        // The photo's centre stays over the same background point: the offsets move by half the size change.
        if (pw > 0 && bw > 0) {
            const double ratio = double(bw) / double(pw);
            const double old_w = pw * ratio * item->scale, new_w = pw * ratio * scale;
            const double old_h = ph * ratio * item->scale, new_h = ph * ratio * scale;
            item->offset_x -= int((new_w - old_w) / 2);
            item->offset_y -= int((new_h - old_h) / 2);
        }
        item->scale = scale;
    }
    if (foreground_placement) {
        if (label_offset_x) label_offset_x->setText(QString::number(foreground_placement->offset_x));
        if (label_offset_y) label_offset_y->setText(QString::number(foreground_placement->offset_y));
    }
    if (dial_foreground_scale) dial_foreground_scale->set_value(scale * 100.0f, false);
    settings_changed = true;
}

void MainWindow::reset_foreground_offset() { fit_foreground(); }

void MainWindow::display_shift_scale(bool display) {
    const bool show = display && view && view->background_type == 3;
    if (label_shift) label_shift->setVisible(show);
    if (label_scale) label_scale->setVisible(show);
}
