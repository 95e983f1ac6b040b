// Zoom, view refresh and foreground placement.
#include <cmath>

#include <QComboBox>
#include <QDir>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>

#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/message_box.h>
#include <kv/widgets/prompt_provider.h>

#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "pipeline/lut_export.h"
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
        // Without notification, and without the report a bare position change makes after the next paint: that
        // report would set the zoom to the clamped fader value, pulling a zoom beyond the fader's range back.
        fader_zoom->set_value(
            float(std::min<double>(std::max<double>(percent, fader_zoom->minimum()), fader_zoom->maximum())), false);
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
    repaint_views();
    if (external_scene_image) external_scene_image->update();
    const QRectF bounds = foreground_placement->boundingRect();
    // The zoom of a view fitted to no picture (a scene of one pixel) is no zoom the user chose.
    const bool a_picture = bounds.width() > 1.0;
    if (fit_owed_ && a_picture) refit = true;
    if (refit && a_picture) fit_owed_ = false;
    if (refit) {
        // The scene rectangle first: its change rescales the view, which would spoil the fit made before it.
        set_scene_rect(bounds);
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
    if (!foreground_placement || scale == foreground_placement->scale) return;
    // A scale that is not a positive number has no size to keep a centre for (and would overflow the offsets).
    if (!(scale > 0.0f) || !std::isfinite(scale)) return;
    settings_changed = true;
    const float old = foreground_placement->scale;
    for (scene_image* item : {foreground_placement, external_scene_image})
        if (item) item->scale = scale;
    if (!image_background_work.is_valid() || image_output.isNull()) {
        // No centre to keep yet (the start-up restore runs before the first output): the scale is still taken,
        // so a restored placement is not lost, and the offsets stay as they are.
        if (dial_foreground_scale) dial_foreground_scale->set_value(scale * 100.0f, false);
        return;
    }

    // The foreground's centre stays over the same background point: the offset moves by half the size change.
    const float k = float(image_background_work.width()) / float(image_output.width());
    const float wo = float(image_output.width()), ho = float(image_output.height());
    const int dx = (int(wo * old * k) - int(wo * scale * k)) / 2;
    const int dy = (int(ho * old * k) - int(ho * scale * k)) / 2;
    move_foreground_offsets(dx, dy);

    if (dial_foreground_scale) dial_foreground_scale->set_value(scale * 100.0f, true);
    if (label_offset_x) label_offset_x->setText(QString::number(foreground_placement->offset_x));
    if (label_offset_y) label_offset_y->setText(QString::number(foreground_placement->offset_y));
    if (external_view) {
        external_view->viewport()->update();
        kv::fit_view_to_scene(external_view);
    }
    repaint_views();
}

void MainWindow::reset_foreground_offset() { fit_foreground(); }

void MainWindow::display_shift_scale(bool display) {
    const bool show = display && view && view->background_type == 3;
    if (label_shift) label_shift->setVisible(show);
    if (label_scale) label_scale->setVisible(show);
}

// ---- LUT export ----

void MainWindow::export_lut() {
    QString start = settings.value(settings_keys::path_lut).toString();
    if (start.isEmpty()) start = settings.value(settings_keys::path_save).toString();
    if (start.isEmpty()) start = settings.value(settings_keys::photo_path).toString();
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/");
    const QString path = kv::get_save_file_name(this, tr("Export LUT"), start, QStringLiteral("KV LUT (*.kvlut)"));
    if (path.isEmpty()) return;
    settings.setValue(settings_keys::path_lut, path);

    // The look as the controls show it now, as any update would read it.
    read_controls(controls);
    controls.clamp_to_limits();
    kv::lut3d table;
    try {
        table = kv::build_export_lut(
            *this, controls.value_black, controls.value_white, controls.value_midrange,
            [this](std::unique_ptr<update_images_parameters> record) { update_images(std::move(record), false); });
    } catch (const std::bad_alloc&) {
        kv::image_crossbreed().report_out_of_memory(QSize(kv::lut_export_side, kv::lut_export_side));
        return;
    }
    // Without a computed table the image store has already reported why; no file is written from it.
    if (!table.has_full_table()) return;
    if (!kv::save_export_lut(table, path))
        kv::message_box::critical(this, tr("Error"),
                                  tr("Couldn't write the LUT file: %1").arg(QDir::toNativeSeparators(path)));
}
