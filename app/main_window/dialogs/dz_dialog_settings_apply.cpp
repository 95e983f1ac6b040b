// The settings dialog's "Ok": the checks that keep the dialog open, then every key of the dialog written.
#include <algorithm>

#include <QSettings>

#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/message_box.h>

#include "main_window/dialogs/dz_dialog_settings.h"
#include "main_window/settings_keys.h"

namespace {

int integer_of(const kv::lineedit* field, bool* ok = nullptr) { return field->text().toInt(ok, 10); }

}  // namespace

void dz_dialog_settings::apply() {
    // "Ok" takes no focus: a field still being edited ends its editing here, as leaving it does, so that what is
    // checked and stored is the number the field then shows.
    if (QWidget* editing = focusWidget()) editing->clearFocus();
    const auto refuse = [this](const QString& title, const QString& text) {
        kv::message_box::critical(this, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    };
    if (!cb_format_png->isChecked() && !cb_format_jpeg->isChecked() && !cb_format_tiff->isChecked() &&
        !cb_format_bmp->isChecked()) {
        refuse(tr("Invalid Selection"), tr("You need to select at least one output format."));
        return;
    }
    bool png_ok = false;
    const int png_compression = integer_of(le_png_compression, &png_ok);
    if (!png_ok || png_compression < 0 || png_compression > 9) {
        refuse(tr("Invalid PNG Compression Setting"),
               tr("PNG Compression Strength Setting not recognized.\nEnter a number between 0 and 9."));
        return;
    }
    const int jpeg_quality = integer_of(le_jpeg_quality);
    if (jpeg_quality < 1 || jpeg_quality > 100) {
        refuse(tr("Invalid JPEG Quality Setting"),
               tr("JPEG Quality Setting not recognized.\nEnter a number between 1 and 100."));
        return;
    }
    // Image work is cut into as many stripes as workers: an empty field or 0 must not be stored. The count
    // matters only while the custom count is on; otherwise a count out of range is left unstored.
    const int core_count = integer_of(le_custom_core_count);
    const bool core_count_valid = core_count >= 1 && core_count <= 100;
    if (cb_custom_core_count->isChecked() && !core_count_valid) {
        refuse(tr("Invalid CPU Core Count Setting"),
               tr("CPU core count setting not recognized.\nEnter a number between 1 and 100."));
        return;
    }

    // A typed speed ends within 1 ... 1000, but a stored speed beyond it is shown and written back as it is (the views
    // bound large ones); a field left empty keeps the stored speed, and anything else keeps the dialog open.
    bool wheel_ok = false;
    const int wheel_speed = integer_of(le_mouse_wheel_speed, &wheel_ok);
    if (!le_mouse_wheel_speed->text().isEmpty() && (!wheel_ok || wheel_speed < 1)) {
        refuse(tr("Invalid Mouse Wheel Speed Setting"),
               tr("Mouse wheel speed setting not recognized.\nEnter a number of 1 or more."));
        return;
    }

    namespace keys = settings_keys;
    QSettings& s = *settings;
    const auto put = [&s](const char* name, const QVariant& value) { s.setValue(QString::fromLatin1(name), value); };
    put(keys::settings_format_png, cb_format_png->isChecked());
    put(keys::settings_format_tiff, cb_format_tiff->isChecked());
    put(keys::settings_format_jpeg, cb_format_jpeg->isChecked());
    put(keys::settings_format_bmp, cb_format_bmp->isChecked());
    put(keys::settings_format_jpeg_quality, jpeg_quality);
    put(keys::settings_format_png_compression, png_compression);
    put(keys::settings_file_postfix, le_file_postfix->text());
    put(settings_keys::settings_reopen, cb_reopen->isChecked());
    put(keys::settings_append_background_name, cb_append_background_name->isChecked());
    put(keys::settings_keep_brush, cb_keep_brush->isChecked());
    if (wheel_ok) put(settings_keys::settings_mouse_wheel_speed, wheel_speed);
    put(settings_keys::settings_custom_core_count_enabled, cb_custom_core_count->isChecked());
    if (core_count_valid) put(settings_keys::settings_custom_core_count, core_count);
    put(keys::settings_white_brush_disables_color_correction, cb_white_brush_disables_color_correction->isChecked());
    put(settings_keys::d50_fallback_profile, rb_srgb->isChecked()    ? QStringLiteral("srgb")
                                             : rb_adobe->isChecked() ? QStringLiteral("adobe")
                                                                     : QStringLiteral("invalid"));
    put(settings_keys::color_managed_external_view, cb_color_managed_external_view->isChecked());
    put(settings_keys::auto_save_only_when_loading, cb_auto_save_only_when_loading->isChecked());
    put(keys::lang, combo_language->currentData(Qt::UserRole).toString());
    put(keys::settings_fallback_brush, le_fallback_brush->text());
    put(keys::settings_grid_color_1, grid_color_1.rgba());
    put(keys::settings_grid_color_2, grid_color_2.rgba());
    put(keys::settings_grid_size, fader_grid_size->value());
    put(keys::fill_transparent_with_white, cb_fill_transparent_with_white->isChecked());
    put(keys::pick_qv_color_metadata, cb_pick_qv_color_metadata->isChecked());
    put(keys::qv_color_metadata, combo_qv_color_metadata->currentData(Qt::UserRole));
    put(keys::settings_images_buffer, std::max(0, integer_of(le_images_buffer)));
    accept();
}
