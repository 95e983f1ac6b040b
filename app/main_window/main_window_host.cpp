// The engine-window seam: every pipeline_host override and the control snapshot.
#include <cmath>

#include <QCheckBox>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QTimer>

#include <kv/black_white_point_optimizer.h>
#include <kv/button_dark.h>
#include <kv/checkbox.h>
#include <kv/kv_dial.h>
#include <kv/lineedit.h>

#include "main_window/main_window.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/kv_graphics_view_navigation.h"
#include "views/scene_image.h"

void MainWindow::update_images(std::unique_ptr<update_images_parameters> params, bool fast) {
    ++update_count;
    if (update_listener) {
        update_call call;
        call.with_record = bool(params);
        call.region = params ? params->region : QRect();
        call.fast = fast;
        update_listener(call);
    }
    keying_pipeline::update_images(std::move(params), fast);
}

void MainWindow::read_controls(keying_settings& c) {
    // Controls of panels that are not built count as the record's defaults.
    c = keying_settings();
    c.dial_lut = dial_lut ? dial_lut->QAbstractSlider::value() : 100000;
    c.lut_disabled = lut_disabled;
    c.path_lut = le_lut_path ? le_lut_path->text() : QString();
    c.shrink_mask = cb_shrink_mask && cb_shrink_mask->isChecked();
    if (!bw_optimizer) return;

    c.value_black = bw_optimizer->value_black;
    c.value_white = bw_optimizer->value_white;
    c.value_midrange = bw_optimizer->value_midrange;
    c.chroma_factor = dial_chroma_factor->QAbstractSlider::value();
    c.desaturate_key = dial_desaturate_key->QAbstractSlider::value();
    c.b_highlight_markings = b_highlight_markings->isChecked();
    c.b_mask_border = b_mask_border->isChecked();
    c.has_stain_remover_button = true;
    c.b_show_stain_remover = b_show_stain_remover->isChecked();
    c.cb_aspect_ratio = cb_aspect_ratio->isChecked();
    const QString numerator = le_aspect_ratio_numerator->text();
    const QString denominator = le_aspect_ratio_denominator->text();
    c.aspect_ratio_numerator = keying_settings::float_field(&numerator);
    c.aspect_ratio_denominator = keying_settings::float_field(&denominator);
    const QString blur = le_mask_blur->text();
    const QString enlarge = le_mask_enlarge->text();
    const QString dust = le_stain_remover->text();
    const QString hole = le_hole_remover->text();
    c.mask_blur = keying_settings::integer_field(&blur);
    c.mask_enlarge = keying_settings::integer_field(&enlarge);
    c.mask_blur_alt = cb_mask_blur_alt->isChecked();
    c.dust_remover = keying_settings::integer_field(&dust);
    c.hole_remover = keying_settings::integer_field(&hole);
    bool hole_is_number = false;
    hole.toInt(&hole_is_number);
    c.hole_remover_is_number = hole_is_number;
    // The update clamps the record into the filters' limits.
}

void MainWindow::repaint_views() {
    if (foreground_placement) foreground_placement->update();
    if (view) view->viewport()->update();
    if (navigation_view) navigation_view->viewport()->update();
}

void MainWindow::set_scene_rect(const QRectF& rect) {
    if (!view) return;
    const QRectF old = last_scene_rect_;
    view->setSceneRect(rect);
    last_scene_rect_ = rect;
    if (rect == old || !(old.width() > 1)) return;

    const QRect port = view->viewport()->rect();
    const QRectF visible = view->mapToScene(port).boundingRect();
    if (!have_center_ || !visible.contains(remembered_center_)) {
        remembered_center_ = visible.center();
        have_center_ = true;
    }
    const auto diagonal = [](const QRectF& r) { return std::hypot(r.width(), r.height()); };
    const double d_old = diagonal(old);
    if (!(d_old > 0)) return;
    const double ratio = diagonal(rect) / d_old;
    const QRectF scaled(visible.x() * ratio, visible.y() * ratio, visible.width() * ratio, visible.height() * ratio);
    view->fitInView(scaled, Qt::KeepAspectRatio);
    QPointF centre(remembered_center_.x() * ratio, remembered_center_.y() * ratio);
    if (!rect.contains(centre)) centre = rect.center();
    remembered_center_ = centre;
    view->centerOn(centre);
}

void MainWindow::defer(int delay_ms, std::function<void()> task) {
    QTimer::singleShot(delay_ms, this, std::move(task));
}

cmsHPROFILE MainWindow::external_view_monitor_profile() {
    if (!external_view) return nullptr;
    return external_monitor_profile.get_profile(external_view);
}

bool MainWindow::stroke_in_progress() { return view && view->stroke_dirty; }

void MainWindow::update_output_size_texts() {
    // The Output Size radios come with the Save panel.
}

void MainWindow::sync_scene_offsets() {
    for (scene_image* item : {foreground_placement, external_scene_image}) {
        if (!item) continue;
        item->shown_offset_x = item->offset_x;
        item->shown_offset_y = item->offset_y;
    }
}

void MainWindow::update_external_image(const image_argb& source, image_argb& target) {
    if (!color_managed_external_view || !external_view || !external_view->isVisible()) return;
    if (source.isNull()) {
        target = image_argb();
        return;
    }
    if (target.width() != source.width() || target.height() != source.height())
        target = image_argb(source.width(), source.height());
    if (target.isNull()) return;
    const bool table = external_view_lut.width() > 0;
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const quint32*>(static_cast<const QImage&>(source).constScanLine(y));
        auto* out = reinterpret_cast<quint32*>(static_cast<QImage&>(target).scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const quint32 p = in[x];
            if (!table) {
                out[x] = p;
                continue;
            }
            const auto* t = reinterpret_cast<const quint32*>(external_view_lut.scanline(0));
            out[x] = (t[p & 0xffffff] & 0xffffff) | (p & 0xff000000u);
        }
    }
}

void MainWindow::compose_output(const image_argb& output, image_argb& composed) {
    // The output composition comes with the save work; until then the preview is the view image itself.
    composed = output.isNull() ? image_argb() : output;
}

void MainWindow::show_composed(QSize size) {
    const QRectF r(0, 0, size.width(), size.height());
    if (navigation_view) {
        navigation_view->setSceneRect(r);
        kv::fit_view_to_items(navigation_view);
    }
    if (external_view) external_view->setSceneRect(r);
    if (foreground_placement) foreground_placement->update();
    if (view) view->viewport()->update();
    if (external_view) kv::fit_view_to_scene(external_view);
}

void MainWindow::repaint_external_view() {
    if (external_scene_image) external_scene_image->update();
    if (external_view) external_view->viewport()->update();
}

void MainWindow::refresh_thumbnail(const image_argb& output) {
    const QString photo = le_open_file_input ? le_open_file_input->text() : photo_path;
    const QString key = brush_file::thumbnail_key(photo);
    // The preview a brush file was written with stays what the strip shows for it.
    if (photo.isEmpty() || key == thumbnail_packet_key || output.isNull()) return;
    const QSize size = thumbnail_size(QSize(output.width(), output.height()));
    thumbnail_images[key] = static_cast<const QImage&>(output.scaled_fast(size.width(), size.height())).copy();
    if (!thumbnail_layout) return;
    for (int i = 0; i < thumbnail_layout->count(); ++i)
        if (QWidget* button = thumbnail_layout->itemAt(i)->widget()) button->update();
}
