// Save and restore of the workspace values: one table of stored controls, read at start and written whole by
// `save_settings`.
#include <cmath>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>

#include <kv/core/global_flags.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/fader/kv_dial_text.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/widget_fold.h>

#include "files/stored_values.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"
#include "views/scene_image.h"

namespace {

using W = MainWindow;

/// One workspace key: its default, how the constructor restores it and what `save_settings` writes. A null
/// `restore` is restored elsewhere (the reopening, the view restore); a null `save`, or a save that gives an
/// invalid QVariant (its control is not built), writes nothing. Stored values may come back as texts (a key that
/// several writers store with different types reads back from the INI store as a string), so every restore
/// converts with QVariant's own conversions.
struct stored_control {
    const char* key;
    QVariant fallback;
    std::function<void(W&, const QVariant&)> restore;
    std::function<QVariant(const W&)> save;
};

template <class B>
stored_control checked(const char* key, bool fallback, B* W::*member) {
    return {key, fallback,
            [member](W& w, const QVariant& v) {
                if (w.*member) (w.*member)->setChecked(v.toBool());
            },
            [member](const W& w) { return w.*member ? QVariant((w.*member)->isChecked()) : QVariant(); }};
}

stored_control fold(const char* key, kv::widget_fold* W::*member) {
    return {key, false,
            [member](W& w, const QVariant& v) {
                if (w.*member) (w.*member)->set_closed(v.toBool());
            },
            [member](const W& w) { return w.*member ? QVariant((w.*member)->is_closed()) : QVariant(); }};
}

/// A fader restored from its float value (with notification its handler runs at once and writes its key again).
stored_control fader(const char* key, double fallback, kv::fader* W::*member, bool notify) {
    return {key, fallback,
            [member, notify](W& w, const QVariant& v) {
                if (w.*member) (w.*member)->set_value(v.toFloat(), notify);
            },
            [member](const W& w) {
                const kv::fader* f = w.*member;
                if (!f) return QVariant();
                // Mid-drag the position leads the committed value; the handlers write the position, and so does
                // this, or an update during the drag would put the previous step back into the store.
                return QVariant(f->logarithmic ? f->value() : float(f->sliderPosition()));
            }};
}

/// A dial stored as its slider value (1000 times the value), restored without notification.
stored_control dial_slider(const char* key, kv_dial* W::*member) {
    return {key, 0,
            [member](W& w, const QVariant& v) {
                if (w.*member) (w.*member)->set_value(float(v.toInt()) / 1000.0f, false);
            },
            [member](const W& w) { return w.*member ? QVariant((w.*member)->QAbstractSlider::value()) : QVariant(); }};
}

stored_control save_only(const char* key, std::function<QVariant(const W&)> save) {
    return {key, QVariant(), nullptr, std::move(save)};
}

QVariant fader_value(const kv::fader* f) { return f ? QVariant(f->value()) : QVariant(); }

QVariant optimizer_value(const W& w, float kv::black_white_point_optimizer::*value) {
    return w.bw_optimizer ? QVariant(w.bw_optimizer->*value) : QVariant();
}

/// The main view after the view restore, showing a picture.
bool shows_picture(const W& w) { return w.view && w.view_restored && w.view->sceneRect().width() >= 2; }

/// The workspace keys in the order of their restore. Panels built later add their rows here.
const std::vector<stored_control>& workspace_table() {
    namespace k = settings_keys;
    static const std::vector<stored_control> table = {
        // Save panel: output radios and fields come with that panel.
        {k::brush_smoothness, k::brush_smoothness_default,
         [](W& w, const QVariant& v) {
             if (!w.fader_brush_smoothness) return;
             w.fader_brush_smoothness->set_value(v.toFloat(), false);
             w.le_brush_smoothness->setText(MainWindow::smoothness_text(w.fader_brush_smoothness->value()));
         },
         [](const W& w) {
             return w.fader_brush_smoothness ? QVariant(int(std::lround(w.fader_brush_smoothness->value())))
                                             : QVariant();
         }},
        fader(k::stain_remover, 0.0, &W::fader_stain_remover, true),
        fader(k::hole_remover, 0.0, &W::fader_hole_remover, true),
        fader(k::mask_blur, 0.0, &W::fader_mask_blur, true),
        checked(k::mask_blur_alt, false, &W::cb_mask_blur_alt),
        fader(k::mask_enlarge, 0.0, &W::fader_mask_enlarge, true),
        checked(k::b_show_stain_remover, false, &W::b_show_stain_remover),
        checked(k::b_mask_border, false, &W::b_mask_border),
        // The background type's restore (with its button click) and the viewport grey stay in restore_settings:
        // they depend on each other and on the placement group.
        save_only(k::background_type,
                  [](const W& w) { return w.view ? QVariant(int(w.view->background_type)) : QVariant(); }),
        save_only(k::background_color,
                  [](const W& w) {
                      return w.slider_background_color ? QVariant(w.slider_background_color->QAbstractSlider::value())
                                                       : QVariant();
                  }),
        checked(k::b_border_padding, false, &W::b_subject_box),
        fold(k::fold_navigator, &W::fold_navigator),
        fold(k::fold_photo, &W::fold_photo),
        fold(k::fold_mask, &W::fold_mask),
        checked(k::cb_rotation_correction, false, &W::cb_rotation_correction),
        {k::dial_rotation, 0.0,
         [](W& w, const QVariant& v) {
             if (w.dial_rotation) w.dial_rotation->set_value(v.toFloat(), false);
         },
         [](const W& w) {
             return w.dial_rotation ? QVariant(float(w.dial_rotation->QAbstractSlider::value()) / 1000.0f) : QVariant();
         }},
        dial_slider(k::chroma_factor, &W::dial_chroma_factor),
        dial_slider(k::desaturate_key, &W::dial_desaturate_key),
        {k::value_black, 0.0,
         [](W& w, const QVariant& v) {
             // The five optimiser values go in together, with its callbacks parked.
             if (!w.bw_optimizer) return;
             kv::black_white_point_optimizer& o = *w.bw_optimizer;
             // The optimiser's points lie in 0…1 (split by a hair where they meet at an end); anything else in the
             // store is no point it could have set, and gives the point's default.
             const auto read_point = [](const QVariant& stored, double fallback) {
                 return float(stored_values::real_within(stored, fallback, -0.01, 1.01));
             };
             const auto read = [&w, &read_point](const char* key, double fallback) {
                 return read_point(w.settings.value(QString::fromLatin1(key)), fallback);
             };
             o.suspend_callbacks();
             o.set_value_black(read_point(v, 0.0));
             o.set_value_white(read(k::value_white, 1.0));
             o.set_value_black_manual(read(k::value_black_manual, 0.0));
             o.set_value_white_manual(read(k::value_white_manual, 1.0));
             o.set_value_midrange(read(k::value_midrange, 0.5));
             o.resume_callbacks();
         },
         [](const W& w) { return optimizer_value(w, &kv::black_white_point_optimizer::value_black); }},
        save_only(k::value_white,
                  [](const W& w) { return optimizer_value(w, &kv::black_white_point_optimizer::value_white); }),
        save_only(k::value_black_manual,
                  [](const W& w) { return optimizer_value(w, &kv::black_white_point_optimizer::value_black_manual); }),
        save_only(k::value_white_manual,
                  [](const W& w) { return optimizer_value(w, &kv::black_white_point_optimizer::value_white_manual); }),
        save_only(k::value_midrange,
                  [](const W& w) { return optimizer_value(w, &kv::black_white_point_optimizer::value_midrange); }),
        // Restored by the reopening of the last files.
        save_only(k::chromakey_color, [](const W& w) { return QVariant(w.chromakey_color); }),
        save_only(k::settings_file_last_photo,
                  [](const W& w) {
                      return w.le_open_file_input && !w.le_open_file_input->text().isEmpty()
                                 ? QVariant(w.le_open_file_input->text())
                                 : QVariant();
                  }),
        save_only(k::settings_file_last_scale,
                  [](const W& w) {
                      // The slider holds the percentage times 1000: 250 % is stored as 2500000.
                      return w.dial_foreground_scale
                                 ? QVariant(int(float(w.dial_foreground_scale->QAbstractSlider::value()) / 1000.0f *
                                                10000.0f))
                                 : QVariant();
                  }),
        save_only(
            k::settings_file_last_offset_x,
            [](const W& w) { return w.label_offset_x ? QVariant(w.label_offset_x->text().toInt()) : QVariant(); }),
        save_only(
            k::settings_file_last_offset_y,
            [](const W& w) { return w.label_offset_y ? QVariant(w.label_offset_y->text().toInt()) : QVariant(); }),
        // Restored by the view restore after start-up. An empty view (a scene narrower than 2) is fitted to no
        // picture: its zoom and centre are none that a photo opened at the next start should take.
        save_only(
            k::view_zoom,
            [](const W& w) { return shows_picture(w) ? QVariant(float(w.view->transform().m11())) : QVariant(); }),
        save_only(k::view_center,
                  [](const W& w) {
                      if (!shows_picture(w)) return QVariant();
                      const QWidget* port = w.view->viewport();
                      return QVariant(QPointF(w.view->mapToScene(QPoint(port->width() / 2, port->height() / 2))));
                  }),
        // Background, Image Manipulations and Theme panels: their builders restore these keys.
        save_only(k::fold_background,
                  [](const W& w) { return w.fold_background ? QVariant(w.fold_background->is_closed()) : QVariant(); }),
        save_only(k::fold_shadow,
                  [](const W& w) { return w.fold_shadow ? QVariant(w.fold_shadow->is_closed()) : QVariant(); }),
        save_only(k::fold_theme,
                  [](const W& w) { return w.fold_theme ? QVariant(w.fold_theme->is_closed()) : QVariant(); }),
        save_only(k::artificial_shadow,
                  [](const W& w) {
                      return w.cb_artificial_shadow ? QVariant(w.cb_artificial_shadow->isChecked()) : QVariant();
                  }),
        save_only(k::shadow_strength, [](const W& w) { return fader_value(w.fader_shadow_strength); }),
        save_only(k::shadow_blur, [](const W& w) { return fader_value(w.fader_shadow_blur); }),
        save_only(k::shadow_vertical_offset, [](const W& w) { return fader_value(w.fader_shadow_vertical_offset); }),
    };
    return table;
}

}  // namespace

void MainWindow::save_settings() {
    if (!constructed || kv::global_flags::get("dz_dont_save_settings", false)) return;
    for (const stored_control& row : workspace_table()) {
        if (!row.save) continue;
        const QVariant value = row.save(*this);
        if (value.isValid()) settings.setValue(QString::fromLatin1(row.key), value);
    }
    // Save panel.
    store_save_panel();
}

void MainWindow::restore_settings() {
    // Read while the constructor runs: nothing is written back until `constructed`.
    for (const stored_control& row : workspace_table())
        if (row.restore) row.restore(*this, settings.value(QString::fromLatin1(row.key), row.fallback));

    if (slider_background_color) {
        const int stored = stored_values::whole(settings.value(settings_keys::background_color), 0,
                                                slider_background_color->minimum(), slider_background_color->maximum());
        slider_background_color->setValue(stored);
        const int grey = stored / 1000;
        view->setStyleSheet(QStringLiteral("background:rgb(%1,%1,%1);border-style:none;").arg(grey));
    }
    // Save panel: its Output Size radios before the background type.
    restore_save_panel();
    if (view)
        view->background_type =
            std::uint8_t(stored_values::background_type(settings.value(settings_keys::background_type)));
    // The background panel's buttons click themselves from the restored type once they exist.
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
