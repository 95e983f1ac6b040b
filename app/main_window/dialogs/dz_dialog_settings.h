#pragma once

#include <cstdint>
#include <functional>

#include <QColor>
#include <QDialog>

#include <kv/core/memory_info.h>

class MainWindow;
class QSettings;

namespace kv {
class checkbox;
class combobox;
class fader_medium;
class fader_small;
class label;
class lineedit;
class radio;
}  // namespace kv

/// The modal settings dialog behind the header bar's settings button: output formats and their strength,
/// the output-name suffix, start-up and brush behaviour, wheel speed, worker threads, colour management,
/// language, fallback brush, transparency grid, transparent pixels, the companion program's colour
/// variable and the last-images buffer with a live memory report.
///
/// Contract with the main window: build a fresh dialog for every opening with the main window as parent
/// (`dz_dialog_settings dialog(this)`), centre it, run `exec()`; it reads the store when built and writes
/// it only when "Ok" passes every check (`apply`, then `exec()` returns `QDialog::Accepted`). Closing it
/// any other way writes nothing. Whatever the result, the caller re-applies the stored values afterwards
/// (worker count through `worker_count`, checkerboard, external view, fallback profile, language, output
/// name, image update, buffer limit); the language question is the caller's. GUI thread only.
class dz_dialog_settings : public QDialog {
    Q_OBJECT
public:
    /// Where the memory report's figures come from; tests give fixed ones.
    struct memory_source {
        /// Total and available physical memory and this process's working set, in bytes.
        std::function<kv::memory_info()> figures = &kv::get_memory_info;
        /// Bytes of the decoded images held in the last-images buffer (already part of the working set).
        std::function<std::int64_t()> buffered_image_bytes = [] { return std::int64_t(0); };
    };

    /// Memory figures from the machine (/proc).
    explicit dz_dialog_settings(MainWindow* parent);
    dz_dialog_settings(MainWindow* parent, memory_source memory);
    ~dz_dialog_settings() override;

    /// Refreshes the memory report from the figures and the buffer field; nothing without the report.
    void update_memory_report();
    /// The "Ok" button: checks the formats, the PNG and JPEG fields and the worker count, shows what is
    /// wrong and keeps the dialog open, or writes every key of the dialog and accepts it.
    void apply();

    /// The report's text for the figures, the bytes of the buffered images and the buffer size in MB (no
    /// percentage when no memory is available).
    static QString memory_report_text(const kv::memory_info& figures, std::int64_t buffered_image_bytes,
                                      std::int64_t buffer_mb);
    /// The worker-thread count the stored keys ask for: the stored count when the custom count is enabled,
    /// else the hardware thread count (at least 1).
    static int worker_count(const QSettings& store);
    /// The stored custom core count (the hardware thread count when none is stored), held to 1 ... 100.
    static int stored_core_count(const QSettings& store);

    QSettings* settings = nullptr;  ///< the main window's store; not owned
    kv::checkbox* cb_format_png = nullptr;
    kv::lineedit* le_png_compression = nullptr;
    kv::fader_small* fader_png_compression = nullptr;
    kv::checkbox* cb_format_tiff = nullptr;
    kv::checkbox* cb_format_jpeg = nullptr;
    kv::lineedit* le_jpeg_quality = nullptr;
    kv::fader_small* fader_jpeg_quality = nullptr;
    kv::checkbox* cb_format_bmp = nullptr;
    kv::lineedit* le_file_postfix = nullptr;
    kv::checkbox* cb_reopen = nullptr;
    kv::checkbox* cb_append_background_name = nullptr;
    kv::checkbox* cb_keep_brush = nullptr;
    kv::lineedit* le_mouse_wheel_speed = nullptr;
    kv::fader_medium* fader_mouse_wheel_speed = nullptr;
    kv::checkbox* cb_custom_core_count = nullptr;
    kv::lineedit* le_custom_core_count = nullptr;
    kv::checkbox* cb_white_brush_disables_color_correction = nullptr;
    kv::radio* rb_srgb = nullptr;
    kv::radio* rb_adobe = nullptr;
    kv::checkbox* cb_color_managed_external_view = nullptr;
    kv::checkbox* cb_auto_save_only_when_loading = nullptr;
    kv::combobox* combo_language = nullptr;
    kv::lineedit* le_fallback_brush = nullptr;
    kv::lineedit* le_grid_size = nullptr;
    kv::fader_medium* fader_grid_size = nullptr;  ///< its value is what is stored
    QColor grid_color_1;
    QColor grid_color_2;
    kv::checkbox* cb_fill_transparent_with_white = nullptr;
    kv::checkbox* cb_pick_qv_color_metadata = nullptr;
    kv::combobox* combo_qv_color_metadata = nullptr;
    kv::lineedit* le_images_buffer = nullptr;
    kv::label* label_memory_report = nullptr;  ///< null when the memory figures cannot be read

private:
    void open_fallback_brush();

    memory_source memory_;
};
