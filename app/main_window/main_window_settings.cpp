// Save and restore of the workspace values that the built panels own.
#include <kv/button_dark.h>
#include <kv/checkbox.h>
#include <kv/fader.h>
#include <kv/global_flags.h>
#include <kv/kv_dial.h>
#include <kv/kv_dial_text.h>
#include <kv/label.h>
#include <kv/widget_fold.h>

#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"
#include "views/scene_image.h"

void MainWindow::save_settings() {
    if (!constructed || kv::global_flags::get("dz_dont_save_settings", false)) return;
    if (foreground_placement) {
        settings.setValue(settings_keys::settings_file_last_scale, int(foreground_placement->scale * 1000000.0f));
        settings.setValue(settings_keys::settings_file_last_offset_x, foreground_placement->offset_x);
        settings.setValue(settings_keys::settings_file_last_offset_y, foreground_placement->offset_y);
    }
    if (view) {
        settings.setValue(settings_keys::view_zoom, view->transform().m11());
        settings.setValue(settings_keys::view_center, view->mapToScene(view->viewport()->rect().center()));
    }
    // ---- Side panels at work: Background and Image Manipulations panels ----
    if (view) settings.setValue(settings_keys::background_type, int(view->background_type));
    if (fold_background) settings.setValue(settings_keys::fold_background, fold_background->is_closed());
    if (cb_artificial_shadow) {
        settings.setValue(settings_keys::fold_shadow, fold_shadow->is_closed());
        settings.setValue(settings_keys::artificial_shadow, cb_artificial_shadow->isChecked());
        settings.setValue(settings_keys::shadow_strength, fader_shadow_strength->value());
        settings.setValue(settings_keys::shadow_blur, fader_shadow_blur->value());
        settings.setValue(settings_keys::shadow_vertical_offset, fader_shadow_vertical_offset->value());
    }
    if (dial_rotation)
        settings.setValue(settings_keys::dial_rotation, float(dial_rotation->QAbstractSlider::value()) / 1000.0f);
}

void MainWindow::restore_settings() {
    // Read while the constructor runs: nothing is written back until `constructed`.
    if (slider_background_color) {
        const int stored = settings.value(settings_keys::background_color, 0).toInt();
        slider_background_color->setValue(stored);
        const int grey = stored / 1000;
        view->setStyleSheet(QStringLiteral("background:rgb(%1,%1,%1);border-style:none;").arg(grey));
    }
    if (view) view->background_type = std::uint8_t(settings.value(settings_keys::background_type, 0).toInt());
    // The placement group belongs to a background image: the restored background type decides.
    const bool placement = view && view->background_type == 3;
    for (QWidget* w : std::initializer_list<QWidget*>{b_shift_up, b_shift_down, b_shift_left, b_shift_right,
                                                      b_fit_foreground, label_offset_x, label_offset_y,
                                                      dial_foreground_scale, dial_foreground_scale_text})
        if (w) w->setVisible(placement);
    display_shift_scale(fold_photo && !fold_photo->is_closed());
    if (dial_lut) {
        bool ok = false;
        const float stored = settings.value(settings_keys::dial_lut, 100.0).toFloat(&ok);
        dial_lut->set_value(ok ? stored : 100.0f, false);
    }
}
