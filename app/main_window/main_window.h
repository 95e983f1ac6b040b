#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <lcms2.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QKeySequence>
#include <QPointF>
#include <QRectF>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <kv/ipc/ipc_v2_server.h>
#include <kv/widgets/kit/colorpicker/colorpicker.h>
#include <kv/widgets/kit/optimizer/black_white_histogram.h>
#include <kv/widgets/main_window.h>
#include <kv/widgets/monitor_profile_helper.h>

#include "files/folder_run.h"
#include "files/folder_watch.h"
#include "files/last_images_buffer.h"
#include "files/newcomer_queue.h"
#include "files/output_composition.h"
#include "files/output_names.h"
#include "files/photo_prefetch.h"
#include "files/result_write.h"
#include "files/settings_write_pacing.h"
#include "files/settled_read.h"
#include "files/stored_themes.h"
#include "files/stored_values.h"
#include "files/task_thread.h"
#include "main_window/photo_change.h"
#include "main_window/settings_keys.h"
#include "pipeline/keying_pipeline.h"
#include "pipeline/pipeline_host.h"

class QAbstractButton;
// Brush files and the thumbnail strip.
#include <map>
#include <string>

#include <QDateTime>
#include <QImage>
#include <QSize>

#include <kv/core/packet.h>

#include "files/brush_file.h"
#include "files/brush_packet.h"
#include "files/brush_thumbnails.h"

namespace kv {
class profiling_timer;
struct out_of_memory_report;
}  // namespace kv

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QCloseEvent;
class QDir;
class dz_dialog_saving;
class QEvent;
class QGraphicsScene;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QMoveEvent;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class QVBoxLayout;
class QWidget;
class kv_dial;
class kv_dial_text;
class kv_graphics_view;
class kv_graphics_view_external;
class kv_graphics_view_navigation;
class scene_image;

namespace kv {
class black_white_point_optimizer;
class button_dark;
class checkbox;
class combobox;
class fader;
class label;
class lineedit;
class radio;
class widget_fold;
class ml_integration;
}  // namespace kv

namespace kv {
/// Step of the shift buttons from the modifiers held now: 500 with Alt, else 100 with Ctrl, else 10 with Shift,
/// else 1.
int step_from_modifiers();
/// Where `step_from_modifiers` asks for the modifiers held now; empty restores
/// `QGuiApplication::queryKeyboardModifiers`. Tests install a query of their own.
void set_modifier_query(std::function<Qt::KeyboardModifiers()> query);
}  // namespace kv

/// Whether a mouse button is held, from the mouse events as the application delivers them to any of its
/// objects (installed on the application).
class held_button_watch : public QObject {
public:
    explicit held_button_watch(QObject* parent);
    bool held() const { return held_; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Called when the last held button is let go, before the release reaches its object.
    std::function<void()> released;
    /// Runs work on the turn of the event loop after the last held button is let go, once its release has reached
    /// its object.
    void after_release(std::function<void()> work);

private:
    bool held_ = false;
    std::vector<std::function<void()>> after_release_;
};

/// The one main window of the application: the keying engine with its update (it derives from
/// `keying_pipeline`), the window side of the engine (it implements `pipeline_host`), the views and the side
/// panels. Construct it after `kv::application_log::create`; GUI thread only. Views, scene items and panels
/// reach it through `instance`.
///
/// The rule of photo changes: whatever replaces the photo, its brush file or its folder, or starts work on them (a
/// save, a folder run), is asked for through `photo_changes`, never started directly from a click, a key, a timer, a
/// signal or a remote command. It then waits while other work waits with events and runs once that work has
/// returned, and a user's action runs only on the photo it was made on (see `photo_change`). The places that
/// replace the photo, its brush file or its folder (`load_photo`, `reset_all`, `slot_remove_single`, stepping, a
/// thumbnail's click, Open Photo, Save folder, a folder run's turn, the peer's brush commands, a photo given up)
/// call `photo_change::entering` first, which reports an entry that the door did not run.
class MainWindow : public kv::main_window, public keying_pipeline, public pipeline_host {
    Q_OBJECT
public:
    using image_argb = keying_engine::image_argb;

    /// What one call of `update_images` was asked: with a record (and its region) or without, and fast.
    struct update_call {
        bool with_record = false;
        QRect region;
        bool fast = false;
    };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    /// The one window; null until its constructor has reached the views.
    static MainWindow* instance;

    /// Acts on `QEvent::FileOpen`: opens the file as the photo, or as the mask when the previous
    /// file-open event came less than a second before; then lets `QMainWindow` handle the event.
    bool event(QEvent* e) override;

    /// Reads "d50_fallback_profile" from the settings store ("srgb" gives sRGB, "adobe" Adobe RGB; any
    /// other text keeps the current choice) into `kv::image_freeimage::d50_fallback_profile`.
    void apply_d50_fallback_profile_setting();

    /// Whether image operations use every worker thread ("multithreading" console command toggles it).
    bool multithreading() const { return multithreading_; }

    // ---- Image update ----

    /// The engine's update (see `keying_pipeline::update_images`), reported first to `update_listener`.
    void update_images(std::unique_ptr<update_images_parameters> params = nullptr, bool fast = false);
    /// Called at the start of every `update_images`, before anything is decided; for tests and benchmarks.
    std::function<void(const update_call&)> update_listener;
    /// Number of `update_images` calls since construction began.
    int update_count = 0;

    /// The update that a control asks for (faders, dials, fields, knots, remote commands): the latest request
    /// wins, and at most one update runs with one request waiting. With no update running it runs at once.
    /// When an update has taken `coalesce_after_ms` or longer, the input that queued up meanwhile is
    /// delivered before anything else runs; its requests merge into one that runs after it, with the values of
    /// the last one (and its fast flag, so a drag's fast update never waits behind a full one). deferred
    /// runs the request from a 0 ms single shot instead, merged with the requests until then; so does a request
    /// that the end of a field's editing makes (`kv::lineedit::editing_ends`), whose input event (a click that
    /// took the focus) must reach its own target first. While the hand holds
    /// a control in the output view, a request that is not fast shows a quick picture of the views' part (when
    /// `quick_pictures_while_held`, `quick_pictures_after_ms` and the views' scale allow one) and the release runs
    /// the full update. GUI
    /// thread only.
    void request_update(bool fast = false, bool deferred = false);
    /// Whether requests made while the hand holds a control show quick pictures (see `request_update`); off, each
    /// composes the whole picture. For tests and benchmarks.
    bool quick_pictures_while_held = true;
    /// A held control shows quick pictures once the last whole picture of a requested update took this long or
    /// longer: whole pictures that follow the hand fast enough keep coming whole, and their last needs no update
    /// after the release.
    int quick_pictures_after_ms = 120;
    /// Runs a waiting request now, or a whole update while one waits between its steps (its masks are part made,
    /// see `go_on_between_steps`); whatever reads the output or the masks (saves) calls it first.
    void flush_requested_update();
    /// Whether a request waits to run.
    bool update_requested() const { return update_requested_; }
    /// Updates this long or longer deliver the queued input before the next runs (see `request_update`).
    int coalesce_after_ms = 30;
    /// Requests that were merged into a later one instead of running, since construction.
    int merged_requests = 0;
    /// Output-view pictures left uncomposed because newer input asked for another update before they were
    /// composed, since construction (see `run_requested_updates`).
    int dropped_compositions = 0;
    /// Backgrounds prepared for the composition over an image background (see `kept_background`), since construction.
    int backgrounds_prepared = 0;
    /// After this many output-view pictures in a row left uncomposed, the next is composed even when newer input
    /// waits, so that a stream of input (keys held, a wheel turned on) still shows.
    int max_dropped_in_a_row = 2;

    // ---- pipeline_host: the whole engine-window seam (main_window_host.cpp) ----

    void read_controls(keying_settings& controls) override;
    void repaint_views() override;
    /// Sets the main view's scene rectangle; a change of an earlier rectangle wider than 1 keeps the visible
    /// part of the picture by scaling it with the ratio of the diagonals.
    void set_scene_rect(const QRectF& rect) override;
    void defer(int delay_ms, std::function<void()> task) override;
    cmsHPROFILE external_view_monitor_profile() override;
    bool stroke_in_progress() override;
    void update_output_size_texts() override;
    void sync_scene_offsets() override;
    /// Writes the workspace values; nothing before `constructed` or while "dz_dont_save_settings" is set.
    void save_settings() override;
    void update_external_image(const image_argb& source, image_argb& target) override;
    void compose_output(const image_argb& output, image_argb& composed) override;
    void show_composed(QSize size) override;
    bool plan_output_preview(int fw, int fh, output_preview_plan& plan) override;
    void compose_output_preview(const image_argb& samples, const output_preview_plan& plan, int fw, int fh,
                                image_argb& picture) override;
    /// From the main and the external view as they show the picture now (a view not shown counts for nothing).
    int stroke_shadow_step() override;
    void repaint_external_view() override;
    void refresh_thumbnail(const image_argb& output) override;

    // ---- Views and zoom ----

    /// Repaints both scene items and the views; with refit the main view is fitted to the picture first and
    /// the zoom derived from it (clamped to 10 ... 10000 %, 100 % when not a number).
    void refresh_views(bool refit);
    /// Percent; a NaN, 0.01 or less or above 10000 becomes 100. When called while a scene item paints, runs
    /// from a 0 ms single shot instead, so that no paint changes the transform it is painting with.
    void set_zoom(float percent);
    /// Writes the workspace values first, then scales both scene items around the photo's centre.
    void set_foreground_scale(float scale);
    /// Both scene items' offsets to (0, 0); with a photo and a background image loaded, the photo is then
    /// fitted into the background and centred (`fit_foreground`).
    void reset_foreground_offset();
    /// The zoom text of the Navigator's combo box: "%1%" right-aligned in 4 characters, 2 decimals below 10,
    /// 1 below 100, none from 100 on.
    static QString zoom_text(double percent);
    /// Writes the main view's zoom into the Navigator's combo box and fader (no notification).
    void show_zoom();

    // ---- Files (main_window_files.cpp) ----

    /// Makes path the current photo: waits while the file still grows (giving up after
    /// `growing_file_limit_ms`; the file is decoded meanwhile, and that read is used only when the file neither
    /// grew nor changed), keeps the previous photo in the last-images buffer, takes the new one from the buffer
    /// or reads it upright by its orientation tag unless "Ignore orientation" is checked, and with
    /// update runs the image update. A folder becomes the photo folder with no photo. A file that cannot be
    /// read offers Retry and Cancel; Cancel leaves the window wholly on the photo it shows. Prints the step
    /// timers' reports on standard output.
    /// A photo whose pictures would need more memory than the process can get is refused like a file that cannot
    /// be read, naming both amounts; an allocation that fails anyway while the photo opens refuses it too, and the
    /// window goes back to the photo it showed.
    /// This is an opening by the user or another command (a remote peer, the folder watch, the file-open event), which
    /// the folder run's record is told of; the window's own loads for other purposes go through `load_photo_as`.
    void load_photo(const QString& path, bool update, bool, bool load_brush, bool auto_save);
    /// Loads a .kvlut, .cube or .3dl LUT; an empty path removes the loaded LUT. A missing file offers Retry and
    /// Cancel; a read error shows "Error" with the reason and keeps the LUT as it was.
    void load_lut(const QString& path);
    /// Makes an image file the background (converted into the working profile), its blur reset to 0; the photo, mask
    /// and background views switch to the composite view. With update the image update runs in every view, so that
    /// the picture and every save take the reset blur; place fits the photo into it. An unreadable file offers Retry
    /// and Cancel; Cancel keeps the previous background and its names.
    void load_background(const QString& path, bool update, bool place);
    void update_known_files();
    void color_picked(QColor color);
    /// Appends a tile; thumbnail, when given, is its thumbnail made already (else it is read from the background).
    void add_theme(const QString& background_path, const QString& lut_path, const QImage* thumbnail = nullptr);

    // ---- Panels ----

    void add_navigation_cell(QVBoxLayout* column);
    void add_photo_cell(QVBoxLayout* column);
    void add_mask_cell(QVBoxLayout* column);
    /// Hit test of the polygon vertices at a press in the main view (view_tools.cpp): on a hit the polygon is
    /// selected; the right button deletes the vertex (and an emptied polygon) and runs a full update, any
    /// other selects the vertex. False without a hit, in view mode 4 and without polygons.
    bool press_event_helper(QMouseEvent* event);

    // ---- Mask panel mapping rules (fader position <-> field text) ----

    /// Field text of the brush smoothness fader at position v: s = 10^(v/1000) - 1.26 clamped to 0 ... 100, rounded
    /// to one decimal below 10 and to a whole number from there; "0" for v = 0.
    static QString smoothness_text(double v);
    /// Fader position of a typed smoothness s: 1000 × log10(s + 1.26) rounded, within 100 ... 2010.
    static int smoothness_position(double s);
    /// Field text of a remover, enlarge or blur fader at position v: "0" for v = 0, else 10^(v/1000) rounded and
    /// capped at cap.
    static QString remover_text(double v, int cap);
    /// Fader position of a typed remover, enlarge or blur size n: 0 for n <= 0, else 1000 × log10(min(n, cap))
    /// rounded, and at least 1, so that 1 is told from 0. Numbers up to 463 come back as typed; above, positions
    /// lie more than a whole number apart, and a number no position shows comes back as a neighbour.
    static int remover_position(int n, int cap);

    // ---- Members (declaration order of the construction) ----

    int vertex_grab_radius_selected = 11;
    int vertex_grab_radius = 7;
    bool shrink_rect_from_brush = false;
    std::function<void(int)> check_view_mode_button;
    QSettings settings;
    /// Writes the store's file at most once a second while changes come in a burst; destroyed before the store,
    /// which writes what is left.
    settings_write_pacing settings_pacing{&settings, 1000};
    scene_image* foreground_placement = nullptr;
    scene_image* external_scene_image = nullptr;
    bool brush_changed = false;
    bool settings_changed = false;
    std::vector<QWidget*> widgets_to_show;
    std::vector<QWidget*> widgets_to_hide;
    std::chrono::steady_clock::time_point border_shrink_time = std::chrono::steady_clock::now();
    bool color_managed_external_view = false;
    bool constructed = false;
    int skip_composite_updates = 0;
    bool display_profile_changed = true;
    kv_graphics_view_external* external_view = nullptr;
    kv::monitor_profile_helper main_monitor_profile;
    cmsHPROFILE monitor_icc_profile = nullptr;
    kv::monitor_profile_helper external_monitor_profile;
    kv::colorpicker colorpicker{this};
    QString photo_folder;
    QString mask_folder;
    QString path_save;
    QFileSystemWatcher newcomer_watcher;
    std::function<void()> zoom_changed;
    /// The photo's path as last loaded (the line edit mirrors it).
    QString photo_path;

    // Views.
    kv_graphics_view* view = nullptr;
    QGraphicsScene* main_scene = nullptr;
    QGraphicsScene* external_scene = nullptr;
    QHBoxLayout* thumbnail_layout = nullptr;
    QScrollArea* thumbnail_area = nullptr;
    /// Set while a scene item paints (see `set_zoom`).
    int painting_depth = 0;
    /// Told by the main view's scene item after it has painted (output_view: the output view's composed picture): once
    /// the first paint of a picture of the photo put in place has reached the window system, that photo counts as
    /// shown (main_window_events.cpp).
    void main_view_painted(bool output_view);
    /// Told once the main view has first painted the photo put in place into the window's buffer, before the window
    /// hands it over to the window system (tests make input there, while the screen still shows the photo before).
    std::function<void()> photo_painted;
    /// Told once that paint has reached the window system: the photo counts as shown from then.
    std::function<void()> photo_shown;

    // Later panels' controls that the views and the update read; null until their panels exist.
    QPushButton* b_subject_box = nullptr;
    QPushButton* b_rotation_mode = nullptr;
    QPushButton* b_alignment_mode = nullptr;
    QCheckBox* cb_rotation_correction = nullptr;
    /// Rotation of the photo in degrees (slider value 1000 times that); null until its panel exists.
    kv_dial* dial_rotation = nullptr;
    /// First point of the alignment line in scene coordinates; (0, 0) while there is none.
    QPointF alignment_start;

    // Mask panel.
    kv::widget_fold* fold_mask = nullptr;
    kv::button_dark* b_key_green = nullptr;
    kv::button_dark* b_key_blue = nullptr;
    kv::button_dark* b_key_red = nullptr;
    std::unique_ptr<QButtonGroup> key_color_group;
    kv::label* label_recover_colors = nullptr;
    kv::label* label_desaturate_key = nullptr;
    kv_dial* dial_chroma_factor = nullptr;
    kv_dial_text* dial_chroma_factor_text = nullptr;
    kv_dial* dial_desaturate_key = nullptr;
    kv_dial_text* dial_desaturate_key_text = nullptr;
    kv::button_dark* b_export_lut = nullptr;
    kv::checkbox* cb_auto_optimize = nullptr;
    QCheckBox* cb_shrink_mask = nullptr;
    kv::checkbox* cb_aspect_ratio = nullptr;
    kv::lineedit* le_aspect_ratio_numerator = nullptr;
    kv::lineedit* le_aspect_ratio_denominator = nullptr;
    kv::black_white_point_optimizer* bw_optimizer = nullptr;
    QTimer border_shrink_timer;
    std::uint8_t optimizer_busy = 0;
    kv::button_dark* b_brush_black = nullptr;
    kv::button_dark* b_brush_white = nullptr;
    kv::button_dark* b_brush_eraser = nullptr;
    kv::button_dark* b_polygon_black = nullptr;
    kv::button_dark* b_polygon_white = nullptr;
    QButtonGroup* tool_group = nullptr;
    kv::button_dark* b_copy_markings = nullptr;
    kv::button_dark* b_paste_markings = nullptr;
    kv::button_dark* b_highlight_markings = nullptr;
    kv::button_dark* b_clear_markings = nullptr;
    kv::button_dark* b_mask_border = nullptr;
    kv::label* label_brush_smoothness = nullptr;
    kv::fader* fader_brush_smoothness = nullptr;
    kv::lineedit* le_brush_smoothness = nullptr;
    kv::fader* fader_stain_remover = nullptr;
    kv::lineedit* le_stain_remover = nullptr;
    kv::button_dark* b_show_stain_remover = nullptr;
    kv::fader* fader_hole_remover = nullptr;
    kv::lineedit* le_hole_remover = nullptr;
    kv::fader* fader_mask_enlarge = nullptr;
    kv::lineedit* le_mask_enlarge = nullptr;
    kv::fader* fader_mask_blur = nullptr;
    kv::lineedit* le_mask_blur = nullptr;
    kv::checkbox* cb_mask_blur_alt = nullptr;
    /// Copied markings: the brush image and the polygons.
    image8 image_brush_clipboard;
    std::vector<polygon> polygons_clipboard;
    /// The polygon being edited (-1 for none) and its selected vertex (-1 for none).
    int selected_polygon = -1;
    int selected_vertex = -1;

    // Navigator panel.
    kv::widget_fold* fold_navigator = nullptr;
    kv_graphics_view_navigation* navigation_view = nullptr;
    kv_dial* slider_background_color = nullptr;
    kv::combobox* zoom_combo = nullptr;
    QPushButton* b_zoom_100 = nullptr;
    QPushButton* b_zoom_fit = nullptr;
    kv::fader* fader_zoom = nullptr;
    QPushButton* b_external_view = nullptr;
    QPushButton* b_pick_color = nullptr;

    // Photo panel.
    kv::widget_fold* fold_photo = nullptr;
    kv::label* label_shift = nullptr;
    kv::label* label_scale = nullptr;
    kv::lineedit* le_open_file_input = nullptr;
    kv::button_dark* b_open_photo = nullptr;
    kv::button_dark* b_photo_prev = nullptr;
    kv::button_dark* b_photo_next = nullptr;
    kv::button_dark* b_shift_up = nullptr;
    kv::button_dark* b_shift_down = nullptr;
    kv::button_dark* b_shift_left = nullptr;
    kv::button_dark* b_shift_right = nullptr;
    kv::label* label_offset_y = nullptr;
    kv::label* label_offset_x = nullptr;
    kv::button_dark* b_fit_foreground = nullptr;
    kv::checkbox* cb_detect_newcomer = nullptr;
    kv::checkbox* cb_auto_save = nullptr;
    kv::checkbox* cb_ignore_orientation = nullptr;
    kv::lineedit* le_lut_path = nullptr;
    kv::button_dark* b_open_lut = nullptr;
    kv::button_dark* b_remove_lut = nullptr;
    kv::button_dark* b_enable_lut = nullptr;
    bool lut_disabled = false;
    kv_dial* dial_foreground_scale = nullptr;
    kv_dial_text* dial_foreground_scale_text = nullptr;
    kv_dial* dial_lut = nullptr;
    kv_dial_text* dial_lut_text = nullptr;

    // ---- Output composition (main_window_output.cpp) and Save panel (panels/save_panel.cpp) ----

    /// The output over the transparent, white or black background, cut, scaled, centred and framed as the
    /// Output Size controls say; Img is the saving (FreeImage-backed) or the preview (QImage-backed) image.
    template <class Img>
    void save_without_background(Img& out, QString& name, const image_argb& foreground);
    /// The output over the loaded background image at the foreground placement; without a loaded background
    /// the foreground itself.
    template <class Img>
    void save_with_background(Img& out, QString& name, const image_argb& foreground);
    /// The loaded background as the composition lays the photo over it (`output_composition::prepared_background`),
    /// made again only when its pixels, either profile or the blur changed; an empty image without a background.
    /// Holds one more image of the background's size while a background is loaded.
    const output_composition::image_photo& kept_background(const output_composition::output_parameters& p);
    /// A new image of image's size with image moved by (dx, dy) over the background type's colour.
    template <class Img>
    Img center_image(Img& image, int dx, int dy) const;
    /// Frame width for the subject (inclusive rectangle) from the padding or margin; 0 outside the size and
    /// keep-subject modes, never negative.
    int border_size(const QRect& subject) const;
    /// image framed by the border of the subject bounding box, in the background type's border colour.
    template <class Img>
    Img add_border(Img& image);
    /// The Output Size controls (the numbers in use, `output_texts_in_use_`), background and placement as the
    /// composition reads them.
    output_composition::output_parameters output_parameters() const;

    void add_save_cell(QVBoxLayout* panels);
    /// Restores the Save panel's keys in their fixed order (the last radio restored checked wins).
    void restore_save_panel();
    /// Connects the Save panel's controls (panels/save_panel_handlers.cpp).
    void connect_save_panel();
    /// Asks for the output folder; a chosen one becomes "path_save" (also in remote mode) and the output name
    /// follows it.
    void choose_output_folder();
    /// The Output Size mode a mode radio chooses ("Keep original size" for none).
    output_composition::size_mode output_mode_of(const kv::radio* mode) const;
    /// Puts text into an Output Size field as the window's own number (restored, or set by a caller): ended by the
    /// field's number rule as a typed one is and weighed at once (`output_field_ended`). A text the user types or
    /// pastes, or that the rule rewrites while the user types, is weighed only when its editing ends.
    void put_output_text(kv::lineedit* field, const QString& text);
    /// text as the number rule of field ends it (a whole number of pixels drops a fraction, a number is held within
    /// the field's range); a text that is no number stays.
    static QString ended_output_text(const kv::lineedit* field, const QString& text);
    /// Before the output is composed for the photo shown (the output view's picture, a save): a margin or padding in
    /// use is weighed against what it frames, the subject's box as it is now, once for each frame and subject. One
    /// that cannot be composed is refused by name (`refuse_output`) and the output falls back to no frame: the field
    /// is emptied and nothing frames the subject until the user gives a number again.
    void keep_frame_composable();
    /// The refusal of output, whose composition cannot fit for the memory words: a log line, put_back run to show
    /// what is in use in the controls (with `putting_back_output_` set), and a box named by what makes the output
    /// larger ("Error: Output size …", "… margin …", "… padding …"); later: the box waits for the event loop and
    /// for the end of a folder run under way (`ask_after_folder_run`).
    void refuse_output(const output_composition::output_parameters& output, const std::string& words,
                       const std::function<void()>& put_back, bool later);
    /// The end of an editing of an Output Size field (edited: X and Y are one size and end together), or a text the
    /// window put there (that field's alone): the texts are weighed as the mode they belong to (X, Y and the padding
    /// as a given size, the margin as the subject's size, whatever mode is checked) and come into use when they fit;
    /// texts that cannot fit are refused (`output_change_fits`) and the fields show the texts in use again.
    void output_field_ended(kv::lineedit* field, bool edited);
    /// Whether the output may be composed as candidate says instead of as in_use (the parameters in use, with the
    /// mode of the control changed): a change whose largest picture is no larger than the photo shown and than the
    /// one in use takes no more than is taken already, and comes in unweighed (the way back stays open whatever the
    /// memory); any other is weighed (`output_refusal`). One that cannot fit is refused with the memory words: a
    /// log line, put_back run to show what is in use again in the controls (their handlers see
    /// `putting_back_output_`), and a box once the input that made the change is through.
    bool output_change_fits(const output_composition::output_parameters& candidate,
                            const output_composition::output_parameters& in_use, const std::function<void()>& put_back);
    /// Pixels of the largest picture the output takes for the photo shown, its frame around the subject it frames
    /// (`framing_subject`; the photo's own pixels for the pictures of its size).
    std::uint64_t output_canvas_pixels(const output_composition::output_parameters& output) const;
    /// Why the photo shown cannot be worked on and saved with the output composed as output says, in a refusal's
    /// words (`memory_refusal`), its frame around the subject it frames (`framing_subject`); without a photo, why a
    /// picture of the output's own size, or the frame a margin adds whatever the photo, cannot; empty when it fits.
    std::string output_refusal(const output_composition::output_parameters& output);
    /// The padding and margin fields take numbers by the rule of the unit checked beside them: whole pixels, or
    /// percent with one decimal.
    void follow_output_units();
    /// One update when the output view shows the output; nothing in the other views.
    void refresh_output_view();
    /// Runs ask at once, or, from the end of a field's editing, once the input event that ended it is through and
    /// a mouse button held then is released: a click that ends an editing reaches its target before a box does.
    void ask_after_input(std::function<void()> ask);
    /// Runs ask from the event loop, once no folder run is under way.
    void ask_after_folder_run(std::function<void()> ask);
    /// The asks held by `ask_after_folder_run` until the run under way ends.
    std::vector<std::function<void()>> asks_after_folder_run_;
    /// Writes the Save panel's keys with the workspace.
    void store_save_panel();

    // Save panel.
    kv::widget_fold* fold_save = nullptr;
    kv::button_dark* b_output_folder = nullptr;
    kv::lineedit* le_output_folder = nullptr;
    kv::radio* rb_output_keep_size = nullptr;
    kv::button_dark* b_border_padding = nullptr;
    kv::checkbox* cb_output_shrink_rect_as_subject_size = nullptr;
    kv::radio* rb_output_size = nullptr;
    kv::lineedit* le_output_size_x = nullptr;
    kv::lineedit* le_output_size_y = nullptr;
    kv::combobox* combo_output_scaling = nullptr;
    kv::lineedit* le_output_size_border = nullptr;
    kv::radio* rb_output_size_px = nullptr;
    kv::radio* rb_output_size_percent = nullptr;
    kv::radio* rb_output_keep_motive = nullptr;
    kv::lineedit* le_output_keep_motive_border = nullptr;
    kv::radio* rb_output_keep_motive_px = nullptr;
    kv::radio* rb_output_keep_motive_percent = nullptr;
    kv::radio* rb_output_only_center = nullptr;
    QButtonGroup* output_size_unit_group = nullptr;
    QButtonGroup* keep_motive_unit_group = nullptr;
    /// Shown only over a plain background: the subject-relative controls.
    std::vector<QWidget*> plain_background_widgets;
    /// The numbers of the Output Size fields in use, which the composition reads (`output_field_ended`): a field
    /// being edited shows a text that is not in use yet.
    struct output_texts {
        QString size_x, size_y, padding, margin;
        bool operator==(const output_texts& o) const {
            return size_x == o.size_x && size_y == o.size_y && padding == o.padding && margin == o.margin;
        }
    };
    output_texts output_texts_in_use_;
    /// The mode radio checked before the one checked last: what a refused mode gives way to.
    kv::radio* output_mode_left_ = nullptr;
    /// Set while the numbers or the unit in use are put back into their controls.
    bool putting_back_output_ = false;
    /// The last frame `keep_frame_composable` found composable: its parameters, as the composition reads them.
    struct weighed_frame {
        output_texts texts;
        bool margin_percent = false, padding_percent = false;
        output_composition::size_mode mode = output_composition::size_mode::keep_size;
        QRect subject;
        QSize photo;
        bool operator==(const weighed_frame& o) const {
            return texts == o.texts && margin_percent == o.margin_percent && padding_percent == o.padding_percent &&
                   mode == o.mode && subject == o.subject && photo == o.photo;
        }
    };
    weighed_frame frame_composable_;
    // ---- Loading photos, backgrounds and LUTs; the last-images buffer (main_window_files.cpp) ----

    /// The photos open shortly before; the limit is "settings_images_buffer" megabytes (0: off).
    last_images_buffer images_buffer{stored_values::megabytes(settings.value(settings_keys::settings_images_buffer))};
    /// Stores a copy of an image that is about to be replaced (slot 0 photo, 2 brush).
    void images_buffer_add(const image_photo& image, const QString& path, const QDateTime& last_modified, int slot);
    /// The buffered image of path when its file is unchanged (its time into last_modified), else empty.
    image_photo images_buffer_find(const QString& path, QDateTime& last_modified, int slot);
    /// Recomputes the black/white optimizer's histogram from the working photo and repaints it.
    void update_histogram();
    /// The mask loader of the file-open event and the command line: separately shot masks are not used, so it
    /// returns false and changes nothing.
    bool load_mask(const QString& path, bool update, bool, bool load_brush, bool auto_save);
    /// Path under which `image_input` was loaded (a folder path ends in "/"), and that file's time then.
    QString image_input_path;
    QDateTime image_input_last_modified;
    /// The choices a photo is read under: turned upright by its orientation tag, and the fallback profile a photo
    /// without the D50 illuminant is converted into.
    struct photo_reading {
        bool upright = true;
        int d50_fallback = 0;
        bool operator==(const photo_reading& o) const { return upright == o.upright && d50_fallback == o.d50_fallback; }
        bool operator!=(const photo_reading& o) const { return !(*this == o); }
    };
    /// The choices in force now.
    photo_reading reading_now() const;
    /// The choices `image_input` was read under. The window keeps showing a photo read under earlier choices, but
    /// never keeps it in the last-images buffer, and a folder run reads it again.
    photo_reading image_input_read_as_;
    /// The photo folder that `known_files` describes: the folder of the photo shown, during a folder run the run's.
    QString watched_photo_folder;
    /// How long `load_photo` waits for a file that keeps growing before it gives up, in milliseconds.
    int growing_file_limit_ms = 60000;
    /// Path of the loaded background ("" for none): the key that spares reading the same background twice.
    QString background_path;
    /// Modification time of the loaded LUT file when it was read.
    QDateTime last_lut_modified;
    /// The monitor and photo profiles `icc_profile_lut` was last computed for by `load_photo`.
    QByteArray icc_profile_lut_key;
    /// Set when a photo of another pixel count opens: the first whole update after it replaces the last photo's
    /// pictures, and the first composition of the output view its last picture, whose blocks the allocator would
    /// otherwise keep for a size no longer shown; each gives them back.
    bool give_back_after_update_ = false;
    /// What a load opens the photo for: an opening by another command or the user (`load_photo`), the folder run's
    /// turn (`load_for_folder_run`), an owed save at the run's end, or showing again a photo as it was opened (the
    /// photo the window ends on, the photo put back after a load given up for memory). Only openings are told to the
    /// folder run's record.
    enum class load_purpose { opening, run_turn, owed_save, reopening };
    /// `load_photo` for purpose, given at every call.
    void load_photo_as(load_purpose purpose, const QString& path, bool update, bool load_brush, bool auto_save);
    /// The steps of `load_photo_as`, whose allocation failures it catches.
    void load_photo_steps(load_purpose purpose, const QString& path, bool update, bool load_brush, bool auto_save);
    /// Why the window cannot open incoming, a photo read from the drive or ahead, in a refusal's words: the memory its
    /// pictures need beyond what is in memory now and what the process can get; empty when it fits.
    std::string memory_refusal(const image_photo& incoming);
    /// What opening a photo costs the window now beside the photo itself (its pictures, with the dial, the output
    /// view and the shadow as they stand, and its save with the output settings as they stand, but for a frame of a
    /// margin or padding), and what the photo shown gives up: the loader weighs a photo's file with it before decoding
    /// it, and the photo read again (`memory_refusal`). A photo that alone fits opens whatever frame is in use; the
    /// frame is weighed against the subject it frames once that is known (`keep_frame_composable`).
    kv::picture_cost photo_cost() const;
    /// The same with the output composed as weighed says (its photo size and subject as given, a frame included).
    kv::picture_cost photo_cost(const output_composition::output_parameters& weighed) const;
    /// output as its frame is weighed for the photo shown: against the subject's box once it is known, else the
    /// subject as large as the photo (the upper bound), or with no photo only what a frame adds whatever the photo.
    output_composition::output_parameters framing_subject(output_composition::output_parameters output) const;
    /// Bytes the photo shown now gives up or hands on to the next one when it opens.
    std::uint64_t photo_memory_given_up() const;
    /// What `load_photo` puts back when its photo is given up: the photo shown (empty for none) with its names, the
    /// stored last photo, and the flags its steps change on the way.
    struct photo_load_state {
        QString photo;
        QString input_path;
        QDateTime input_modified;
        QString folder;
        QString photo_path;
        QString line;
        QVariant last_photo;
        bool updates_suspended = false;
        int skip_composite_updates = 0;
        bool force_keep_brush = false;
    };
    photo_load_state load_state() const;
    /// After an allocation failed while the photo at path opened or was keyed: settles the give-up owed, names the
    /// refusal with its line and box (no box during a folder run) and puts back what before recorded; once the photo
    /// at path had replaced before's (replaced), it lets go of that photo and its pictures first, and opens before's
    /// photo again with its brush file, from the last-images buffer or from the drive (not during a folder run, which
    /// goes on with its next photo).
    void give_up_for_memory(const QString& path, const photo_load_state& before, bool replaced);
    /// The application's net caught a failed allocation of an event no handler of the window caught. When no other
    /// work is on the stack below that event, what was under way is given up: a folder run ends (one line), a save's
    /// dialog and busy state end, the display table is the monitor's again, and the pictures are keyed anew by the next
    /// update; the box names the memory where the user's own input started the work and no folder run was running. Work
    /// still waiting below goes on and ends itself.
    void give_up_work_under_way(const kv::out_of_memory_report& report);
    /// Allocations that failed while pictures were made (an update's, an image the out-of-memory report names).
    std::uint64_t allocation_failures_ = 0;
    /// The image store's report of a picture that could not be made: counted in `allocation_failures_`, and passed
    /// on to the report installed before the window (the box) except during a folder run, which logs it and goes on.
    void report_out_of_memory(QSize size);
    std::function<void(QSize)> shown_out_of_memory_;
    /// The brush file `load_photo_steps` is reading (empty while it reads none), for the refusal of its photo.
    QString brush_being_read_;
    bool give_back_after_composition_ = false;

    // ---- Header bar, view modes and keyboard shortcuts (main_window_header.cpp, main_window_shortcuts.cpp) ----

    kv::button_dark* b_reset = nullptr;
    kv::button_dark* b_settings = nullptr;
    kv::button_dark* b_about = nullptr;
    kv::button_dark* b_help = nullptr;
    kv::button_dark* b_mode_photo = nullptr;
    kv::button_dark* b_mode_mask = nullptr;
    kv::button_dark* b_mode_background = nullptr;
    kv::button_dark* b_mode_composite = nullptr;
    kv::button_dark* b_mode_output = nullptr;
    kv::button_dark* b_delete = nullptr;
    kv::button_dark* b_save_single = nullptr;
    kv::button_dark* b_save_folder = nullptr;
    /// The five view-mode buttons, exclusive, id = `view_mode`.
    QButtonGroup* mode_group = nullptr;
    QButtonGroup*& view_mode_group = mode_group;
    /// The keys that stand for a button: a key clicks its button.
    std::vector<std::pair<QKeySequence, QAbstractButton*>> shortcut_table;
    /// The folder run takes the current settings for every photo (false: each photo's brush file brings its own).
    bool save_folder_use_current_settings = false;
    bool& use_current_settings_for_folder = save_folder_use_current_settings;

    /// Switches to view mode t, carrying the zoom over so that the picture keeps its size on screen.
    void switch_view_mode(int t);
    void switch_to_photo_view() { switch_view_mode(0); }
    void switch_to_mask_view() { switch_view_mode(1); }
    void switch_to_background_view() { switch_view_mode(2); }
    void switch_to_composite_view() { switch_view_mode(3); }
    void switch_to_output_view() { switch_view_mode(4); }
    /// Empties photo, background and markings and returns every control the Reset button owns to its default;
    /// with a photo folder it asks whether to delete that folder's brush files.
    void reset_all();
    /// Deletes the regular "*.brush" files directly in folder (never symbolic links or what they point to),
    /// last name first; a file that cannot be removed stays. Returns the number removed.
    static int delete_brush_files(const QString& folder);
    /// The "Process all photos" button: asks which settings apply, then queues the folder run.
    void save_folder_clicked();
    void process_folder() { save_folder_clicked(); }
    /// The saved zoom and centre of the main view, once after start-up.
    void restore_view();
    /// Set by `restore_view`: until then the workspace save keeps the stored zoom and centre, which the first
    /// image update would otherwise overwrite with the unrestored view's before they are read.
    bool view_restored = false;
    void show_help();
    void show_about();
    void show_changelog();
    void open_settings_dialog();
    void delete_selected_vertex();
    void end_polygon_edit();
    void zoom_in_step();
    void zoom_out_step();
    /// Escape: every tool off, no polygon selected, main window and external view out of full screen.
    void cancel_tools();
    /// Ctrl+S (false) and Ctrl+Shift+S (true).
    virtual void save_single(bool ask_name);

public slots:
    virtual void slot_save_single();
    virtual void slot_save_folder();
    virtual void slot_remove_single();

public:
    // ---- Looks: Theme panel (panels/theme_panel.cpp), LUT export (main_window_actions.cpp), AI mask tasks ----

    /// Builds the Theme panel and appends it to the side-panel column.
    void add_theme_cell(QVBoxLayout* panels);
    /// Adds the tiles of the "themes" value, in order, at most `kv::max_shown_themes` (the rest is logged once and
    /// kept in `themes_not_shown`); elements that are no theme are skipped.
    void restore_themes();
    /// Writes the tiles of `themes_layout`, in order, as the "themes" JSON text.
    void save_themes();
    /// Asks for a ".kvlut" file and writes the current keying look into it as a table of edge 256; a file that
    /// cannot be written is reported by name and leaves nothing behind.
    void export_lut();
    kv::widget_fold* fold_theme = nullptr;
    /// The tiles in their stored order.
    QHBoxLayout* themes_layout = nullptr;
    /// Stored themes beyond the most the panel shows, kept to be written back after the tiles.
    std::vector<kv::stored_theme> themes_not_shown;
    /// The AI mask service; constructed with the window, never enabled.
    kv::ml_integration* ml_integration = nullptr;
    /// The Background panel's path line, which the themes read; null until that panel exists.
    kv::lineedit* le_background = nullptr;
    // ---- Side panels at work: Background and Image Manipulations panels, opening files, the Photo panel's
    // ---- steps and fit (panels/background_panel.cpp, panels/modifications_panel.cpp,
    // ---- panels/photo_panel_handlers.cpp)

    void add_background_cell(QVBoxLayout* panels);
    void add_modifications_cell(QVBoxLayout* panels);
    /// Background type 0 transparent, 1 white, 2 black: the plain backgrounds' controls, the view's scene.
    void choose_plain_background(int type);
    /// Background type 3; nothing at all while no working background image is valid.
    void choose_image_background();
    /// Keeps the centred photo point and its apparent size when the composite view changes between the
    /// photo-sized and the background-sized scene.
    void convert_view_for_background(bool towards_background);
    /// The photo point in the middle of the main view and the view's scale of photo pixels.
    struct view_spot {
        QPointF photo_point;
        float photo_scale = 1.0f;
    };
    /// The spot of the composite view as its scene stands: background-sized (the photo placed into the working
    /// background) or photo-sized. False when the images it needs are missing.
    bool composite_view_spot(bool over_background, view_spot& spot) const;
    /// Shows spot in the middle of the composite view at its apparent size, in the background-sized or the
    /// photo-sized scene, with the placement as it stands now: scene rectangle, zoom and centre.
    void show_composite_view_spot(const view_spot& spot, bool over_background);
    /// The Photo panel's foreground placement controls, captions first; shown only over the background image.
    std::vector<QWidget*> foreground_placement_controls() const;
    /// Shows the controls of the image background (placement, blur row; "Keep original size" chosen) or of a plain
    /// one (the Save panel's subject-relative Output Size controls), hiding the others.
    void show_background_controls(bool image);
    /// Brings the Background, Photo and Save panels in step with a type that came without its button (a brush
    /// file's): the type's button checked and its controls shown as choosing it would, with no update or settings
    /// write of its own. An image type without a valid working background changes nothing, as its button.
    void follow_background_type();
    /// The Open Photo and Open Background buttons.
    void open_photo_dialog();
    void open_background_dialog();
    /// Places the foreground photo into the background image: full height or full width, centred.
    void fit_foreground();
    /// Previous or next photo with image updates held back; the closing step runs also when the step fails.
    void step_photo_clicked(bool backward);
    /// Steps to the previous (next) photo of the photo folder and loads it; false when no photo was loaded.
    bool photo_prev();
    bool photo_next();
    /// Shadow check box or one of its number fields changed.
    void shadow_changed();

    // Background panel.
    kv::widget_fold* fold_background = nullptr;
    kv::button_dark* b_background_transparent = nullptr;
    kv::button_dark* b_background_white = nullptr;
    kv::button_dark* b_background_black = nullptr;
    kv::button_dark* b_background_image = nullptr;
    QButtonGroup* background_group = nullptr;
    kv::lineedit* le_background_blur = nullptr;
    kv::fader* fader_background_blur = nullptr;
    /// Set while the masks and the subject box still belong to an earlier photo (a photo loaded without an update,
    /// as a folder run loads its next one); cleared by the next full update or result composition.
    bool keying_stale = false;
    /// The update count after the last update that keyed the whole photo for the views (-1 after any other): a
    /// save composed while it is still the count takes that update's mask (a folder run's saves do so).
    int keyed_by_update_ = -1;
    /// Set by the steps of a brush stroke, which leave the subject search out; the next update that is no such
    /// step lets its search run however soon it follows the last one.
    bool subject_search_owed_ = false;
    /// Puts the background blur back to 0 without its callback, the field showing "0" (a new background's start).
    void reset_background_blur();
    /// Shown only over the background image: the blur row.
    std::vector<QWidget*> image_background_widgets;

    // Image Manipulations panel.
    kv::widget_fold* fold_shadow = nullptr;
    kv::checkbox* cb_artificial_shadow = nullptr;
    kv::fader* fader_shadow_strength = nullptr;
    kv::lineedit* le_shadow_strength = nullptr;
    kv::fader* fader_shadow_blur = nullptr;
    kv::lineedit* le_shadow_blur = nullptr;
    kv::fader* fader_shadow_vertical_offset = nullptr;
    kv::lineedit* le_shadow_vertical_offset = nullptr;
    kv_dial_text* le_rotation = nullptr;
    /// Owns the rotation row (label, `dial_rotation`, `le_rotation`), which is never shown.
    std::unique_ptr<QWidget> rotation_row;
    // ---- Brush files and the thumbnail strip (main_window_brush.cpp, main_window_thumbnails.cpp) ----

    /// How a brush file's write ended: written or nothing to write, not written, or not written for want of memory;
    /// a failure carries the cause in the system's words (read-only file system, no space left, the memory words).
    struct brush_write {
        enum outcome { done, failed, out_of_memory };
        brush_write(outcome how_ = done, QString cause_ = QString()) : how(how_), cause(std::move(cause_)) {}
        outcome how;
        QString cause;
    };
    /// The one write of a brush file: the current photo's own, or file_name when not empty (the peer's SaveBrush,
    /// Ctrl+S's "save as"). The causes of a failure are logged. Written to the photo's own file, the markings and
    /// settings count as unchanged from then on (`brush_changed`, `settings_changed`). Callers that leave the photo
    /// go through `leave_photo`; a caller that drops the result says why.
    [[nodiscard]] virtual brush_write write_brush(const QString& file_name = QString());
    /// Loads the markings and settings of the current photo: its own brush file, else (keeping asked for) the
    /// current markings fitted to it, else the remote peer's or the fallback brush file, else neutral markings;
    /// then resets the stain mask, fits the Shrink Mask rectangle and applies the groups the file's packet
    /// holds to the controls. An empty path becomes the photo's own brush file, and the path of the file used
    /// when the remote or fallback file is taken. A damaged file loads what it can, logs one line per problem
    /// naming the file and is not rewritten unless the markings or settings change.
    void load_brush(bool apply_auto_optimize, QString& path);
    /// The packet of the current settings; with_thumbnail renders the preview from images scaled down to it
    /// (a record of its own, no full run) and stores it in `thumbnail_images` under `thumbnail_packet_key`. A
    /// preview that runs out of memory (or cannot start a thread) is left out of the packet, with a log line.
    kv::packet make_brush_packet(bool with_thumbnail);
    /// `make_brush_packet`'s preview, into s; throws std::bad_alloc.
    void render_brush_preview(brush_packet::brush_settings& s);
    /// The packet's values as the controls hold them; controls that are not built give the values last loaded.
    brush_packet::brush_settings brush_settings_from_controls() const;
    /// Brings the current markings and Shrink Mask rectangle to the size of the photo just loaded without its
    /// brush file: the markings scaled, the rectangle scaled by the ratio of the photo sizes and cut to the photo.
    /// While `folder_start_corrections` holds a run's start photo's corrections, they are fitted instead of the
    /// current ones, and the start photo itself takes them back unchanged.
    void fit_corrections_to_photo();
    /// One photo's markings (both planes and the polygons) and Shrink Mask rectangle, with what the rectangle is
    /// fitted by.
    struct photo_corrections {
        QString photo;  ///< absolute path of the photo they were made on
        brush_file::plane brush;
        brush_file::plane extra;
        std::vector<polygon> polygons;  ///< in fractions of the photo, as `polygons` holds them
        QRectF shrink_rect;
        QRectF shrink_rect_last_valid;
        QSize photo_size;  ///< `last_brush_photo_size`
        bool shrink_rect_from_brush = false;
    };
    /// The current photo's corrections, copied.
    photo_corrections current_corrections() const;
    /// The corrections of the photo a "Current settings" folder run began at, kept from its first turn to its end:
    /// every photo of the run is fitted from them once, and the start photo gets them back as they were.
    std::unique_ptr<const photo_corrections> folder_start_corrections;
    /// The settings of the controls when a "Current settings" folder run began, kept to its end: a photo another
    /// command opens during the run brings its own brush file's settings into the controls, and the run puts these
    /// back before it opens its own photo again (`load_for_folder_run`).
    std::unique_ptr<const brush_packet::brush_settings> folder_start_settings;
    /// Puts `folder_start_settings` back into the controls, without an update of their own.
    void restore_folder_start_settings();
    /// The background path line of the Background panel (the loaded background's path when the panel is not
    /// built): what brush files store and what output names take their suffix from.
    QString background_line() const;
    /// Reads the previews of the brush files of the photo's folder, once per folder while it stays current.
    void load_thumbnails(const QString& photo_path);
    /// Rebuilds the thumbnail strip from a fresh listing of the photo folder.
    void update_thumbnails();
    /// Repaints every button of the strip: previews and the outline of the photo the path line names.
    void repaint_thumbnails();
    /// Whether the last-images buffer holds the photo (the strip names it in bold).
    virtual bool is_buffered_photo(const QString& path) const;
    /// A thumbnail's click: writes the current photo's brush file, then opens the photo.
    void thumbnail_clicked(const QString& path);

    /// The second plane of the brush file; neutral after every brush load.
    brush_file::plane image_brush_extra;
    /// Previews by photo path without its extension (`brush_file::thumbnail_key`).
    std::map<QString, QImage> thumbnail_images;
    /// Key of the preview the last packet rendered; image updates leave that preview alone.
    QString thumbnail_packet_key;
    /// The photos the strip lists, in its order.
    std::set<QString> thumbnail_files;
    /// Brush file of the current photo as loaded (the remote or fallback file when one was used).
    QString brush_path;
    QDateTime brush_last_modified;
    /// The state of a brush file that the markings equalled when they were last read from it or written to it: its
    /// time and size then, with the planes' size and checksums (`keying_pipeline::rows_checksum`). Taken only while
    /// the last-images buffer is on; an empty path when unknown. The markings being left go into the buffer only
    /// while they still hold those sums: edited, refitted or replaced ones are not what the file holds.
    struct brush_file_state {
        QString path;
        QDateTime modified;
        std::int64_t bytes = -1;
        QSize planes;
        std::uint64_t brush_sum = 0;
        std::uint64_t extra_sum = 0;
    };
    brush_file_state brush_on_disk;
    /// Records `brush_on_disk` for the file at path, which the markings equal now, as it stands on the drive;
    /// clears it when the buffer is off.
    void note_brush_on_disk(const QString& path, const QDateTime& modified, std::int64_t bytes);
    /// Step 5 of a brush load: the markings being left, when they are still those of `brush_on_disk`, go into the
    /// last-images buffer under their file.
    void keep_brush_in_buffer();

private:
    /// A brush file written on the way out of its photo (see `leaving_photo`), with the markings it got.
    struct written_markings {
        QString photo;            ///< the photo whose file it is, as the path line named it
        std::uint64_t loads = 0;  ///< `photo_loads_.count()` then: while it holds, that photo is still the one shown
        std::uint64_t brush = 0;  ///< the brush plane's checksum
        std::vector<polygon> polygons;
        QRectF shrink_rect;
    };
    /// Work under way that leaves the current photo, once `leave_photo` let it (stepping, a thumbnail's click, Open
    /// Photo, a file-open event, the newcomer detector, the close, a folder run's first turn): while it lives, marks
    /// made on that photo afterwards that a wait of the work lets in (the newcomer's wait for a quiet file, the event
    /// passes of the left one's save) reach its brush file too: `load_photo` writes them before the next photo
    /// replaces them, while that photo is still on the drive. A press made while the next photo is decoded, whose
    /// waits let no input in, comes in once that photo is shown and is dropped then (`photo_change`). Work that writes
    /// no brush file on its way out (a remote LoadFiles, a folder run with the current settings) makes none. Such works
    /// never nest: each is asked through `photo_changes`.
    class leaving_photo {
    public:
        /// Only `leave_photo` makes one.
        explicit leaving_photo(MainWindow& w);
        ~leaving_photo();
        leaving_photo(const leaving_photo&) = delete;
        leaving_photo& operator=(const leaving_photo&) = delete;

    private:
        MainWindow& w_;
    };
    /// How the brush file's box was answered, or that none was needed.
    enum class brush_answer { written, left_without, stay };
    /// The brush file's one box loop: writes file_name (the photo's own file when empty) with `write_brush`, and
    /// while it cannot be written asks Retry or Cancel, naming the cause the system gave; leaving adds "Discard",
    /// which goes on without the file. Leaving, no box is asked when nothing would be lost (the user changed
    /// nothing since the photo was opened or its file last written, or the photo is gone from the drive): a log
    /// line gives the cause and the work goes on. Cancel: stay, with the markings and settings as they are.
    [[nodiscard]] brush_answer write_brush_asking(const QString& file_name, bool leaving);
    /// May the window leave the photo it shows? Its brush file is written first (`write_brush_asking`): empty when
    /// the user chose to stay (Cancel), else the leaving under way, which the work keeps while it goes on. Every
    /// way of leaving a photo asks this once; the remote close and Reset, Delete and LoadFiles leave without it.
    [[nodiscard]] std::optional<leaving_photo> leave_photo();
    /// The file the leaving work under way wrote; empty when none is under way.
    std::optional<written_markings> written_on_leaving_;
    /// The current photo's markings, as a `written_markings` of the photo the path line names.
    written_markings markings_now() const;
    /// `load_photo` before the photo is replaced: writes the brush file of the photo being left again when marks were
    /// made on that photo since the leaving work wrote it and the photo is still there (deleted meanwhile by another
    /// program, it gets no brush file of its own again). True when it was written.
    bool write_marks_made_while_leaving();

public:
    /// The brush file whose settings were read last, its Description and whether it was damaged.
    QString loaded_brush_path;
    std::string loaded_brush_description;
    bool loaded_brush_damaged = false;
    /// While set, leaving a photo writes no brush file.
    bool suppress_brush_save = false;
    /// The next brush load of a photo without brush file keeps the current markings.
    bool force_keep_brush = false;
    /// Brush file the remote peer named for photos without one.
    QString remote_brush_file;
    /// The last Shrink Mask rectangle larger than 1 x 1, and the photo size of the previous brush load.
    QRectF shrink_rect_last_valid;
    QSize last_brush_photo_size{-1, -1};
    /// Packet values as last loaded or saved: what travels for controls that are not built.
    brush_packet::brush_settings brush_values;
    brush_thumbnails::reader thumbnail_reader;

private:
    /// The waiting request of `request_update`, whether its single shot is scheduled, and whether a requested
    /// update is running (with the queued input it delivers after itself).
    bool update_requested_ = false;
    bool requested_fast_ = false;
    /// The waiting request came from a control held by the hand in the output view: it shows a quick picture
    /// (see `keying_pipeline::quick_picture_only`), and the release owes the full update (`quick_picture_owed_`).
    bool requested_quick_ = false;
    bool quick_picture_owed_ = false;
    /// How long the last requested update that composed the whole output view's picture took, -1 before one.
    qint64 last_whole_picture_ms_ = -1;
    bool request_scheduled_ = false;
    bool request_running_ = false;
    void run_requested_updates();
    /// Whether the output view's picture as the views show it now allows a quick picture (see
    /// `plan_output_preview`).
    bool quick_picture_plannable();
    held_button_watch* hand_watch_ = nullptr;
    /// Output-view pictures left uncomposed since one was last shown.
    int dropped_in_a_row_ = 0;
    /// The prepared background of `kept_background` and what it was made from.
    struct background_kept {
        output_composition::image_photo image;
        const void* pixels = nullptr;
        QSize size;
        int bytes_per_pixel = 0;
        std::uint64_t sum = 0;
        std::vector<unsigned char> source_profile;
        std::vector<unsigned char> working_profile;
        int blur = 0;
        int stripes = 0;
    };
    background_kept kept_background_;

    /// Puts the groups the packet held (r) from s into the controls, in the packet's order of application.
    /// Values no control can take keep the current ones and are logged; false when there were such values.
    bool apply_brush_settings(const brush_packet::brush_settings& s, const brush_packet::read_result& r,
                              bool apply_auto_optimize, kv::profiling_timer& timer);

public:
    // ---- About, help, settings dialog (main_window_header.cpp) and monitor profiles (main_window_monitor.cpp) ----

    /// The spelling of the monitor members that the display colour management speaks of.
    kv::monitor_profile_helper& main_monitor = main_monitor_profile;
    kv::monitor_profile_helper& external_monitor = external_monitor_profile;
    /// From the main window's monitor to the external view's; owned by the engine, empty while either profile
    /// is missing.
    cmsHTRANSFORM& monitor_to_external_transform = external_view_transform;
    /// The main window's and the external view's native windows report screen changes to their monitor
    /// helpers; a native window exists only once its widget is shown, so each is hooked when it appears.
    void follow_screens();
    /// Rebuilds `monitor_to_external_transform` and the external view's table from the profiles held now.
    void rebuild_monitor_to_external();

public slots:
    void link_clicked(const QUrl& url);

public slots:
    void display_shift_scale(bool display = true);

public:
    // ---- Remote control: the commands of the companion program and the picked colour (app/remote/) ----

    /// The remote-control channel's listening end; it listens only in remote-control mode.
    kv::ipc_v2_server ipc_server;
    /// The name the server's port is derived from ("kv.orvessa.ipc"); tests choose their own port through it.
    static QString remote_server_name;
    /// Ends the process when remote-control mode cannot start (tests replace it); the default ends it at once.
    static std::function<void(int exit_code)> end_process;
    /// "DoAction": the actions of the table by "Name".
    void ipc_do_action(const IPCFunctionArgsType& args);
    /// "SetPath": "ExportLocation" becomes the output folder (only a non-empty absolute path).
    void ipc_set_path(const QVariantMap& args);
    /// "LoadFiles": "Photo" is loaded as the photo.
    void ipc_load_files(const QVariantMap& args);
    /// "LoadBrush": "Filename" is loaded as the brush ("ForceKeepBrush" keeps the markings for photos without one).
    void ipc_set_brush(const QVariantMap& args);
    /// "SaveBrush": the brush beside the photo, or at "FileName" when that lies inside the photo folder or the
    /// output folder and replaces no file but a brush file.
    void ipc_save_brush(const QVariantMap& args);
    /// "Query": the value named by "Value", or an invalid value for an unknown name.
    QVariant ipc_query(const QVariantMap& args) const;
    /// "SaveBeforeFolderChange": true when a save of the current result has been scheduled.
    QVariant ipc_save_before_folder_switch(const QVariantMap& args);
    /// The save "SaveBeforeFolderChange" asked, in its turn: nothing when the photo's result has reached the drive
    /// since the answer (a folder run's, or the save it owed), made from what this save would be made from.
    void save_before_folder_change();
    /// Sends a picked colour to the connected peer as "SetMetadata" when the settings ask for it, and reports a
    /// failed reply.
    void send_picked_color(QColor color);

private:
    /// Remote-control mode's start: flags, commands, notifications, listening; a failure ends the process.
    void start_remote_mode();
    void register_remote_commands();
    /// "ActionDone" with the name, when a peer is connected.
    void send_action_done(const QString& name);

public:
    // ---- Saving, stepping, removal, the folder run and the folder watch (main_window_save.cpp,
    // main_window_folder.cpp, main_window_events.cpp) ----

    /// The saving progress dialog, made hidden on first use.
    dz_dialog_saving* saving_dialog = nullptr;
    dz_dialog_saving& saving();
    /// Where and how a save writes its result: the output folder and the file settings, as they stood when the
    /// save was asked. A folder changed (SetPath, the Save panel) or settings applied while the save waits or works
    /// move no result of it.
    struct save_target {
        QString folder;  ///< `path_save`
        QString postfix;
        std::vector<output_names::format> formats;  ///< in the order they are written
        int png_compression = 1;
        int jpeg_quality = 100;
    };
    /// The output folder and file settings in force now.
    save_target save_target_now() const;
    /// The formats the stored settings switch on, in the order a save writes them; a store with none on reads as PNG
    /// alone (`output_names::formats_in_use`).
    std::vector<output_names::format> enabled_formats() const;
    /// The settings dialog's rule that the white brush switches colour recovery and desaturation off, as stored.
    bool white_brush_rule() const;
    /// What a save of the photo shown into target would be made from now.
    result_inputs result_inputs_now(const save_target& target) const;
    /// The Save panel's output line: output folder, photo base name and postfix.
    void update_output_file_name();
    /// True while a single save or a folder run is going on.
    bool is_busy_saving = false;
    /// Steps to the next or previous photo of the photo folder; true when a photo was stepped to and loaded. A photo
    /// the decoder program gave up on (its time, its memory, a crash) is reported by the load and stepped over.
    bool photo_next_or_prev(bool load, bool update, bool save_current_brush, bool backward, bool load_brush);
    bool photo_next(bool load, bool update, bool save_current_brush, bool load_brush) {
        return photo_next_or_prev(load, update, save_current_brush, false, load_brush);
    }
    bool photo_prev(bool load, bool update, bool save_current_brush, bool load_brush) {
        return photo_next_or_prev(load, update, save_current_brush, true, load_brush);
    }
    void background_next_or_prev(bool backward);
    void background_next() { background_next_or_prev(false); }
    void background_prev() { background_next_or_prev(true); }
    /// The running folder save's plan.
    folder_run folder_save;
    /// Where the running folder save writes, as it stood when the run was asked.
    save_target folder_save_target;
    /// Ends the folder run: its writes in flight are announced, its reads ahead dropped, its dialog hidden; names the
    /// photos passed over because they were deleted during the run.
    void end_folder_run();
    /// Ends the folder run from its last turn once what came meanwhile has been taken in: the input and the peer's
    /// commands waiting now are handled first, as between two turns, so that a folder run asked among them joins this
    /// one. A close waits for the end.
    void end_folder_run_after_waiting_asks();
    /// The photos listed when the running folder save began.
    const std::set<QString>& save_folder_files() const { return folder_save.listed(); }
    /// Loads photo for the folder run: keyed for the views, with its brush file or the run's corrections as the run
    /// was chosen, without an automatic save. True when the photo was put in place.
    bool load_for_folder_run(const QString& photo);
    /// Ends the folder run once every remote command received up to mark has run (at once when they have): the
    /// commands that came in before a Cancel, or an ExportAllInFolder that joins the run and those before it. Ended
    /// later, it ends once no work waits with events, also after a quit; the window counts as busy until then.
    void end_folder_run_after(std::uint64_t mark);
    /// Whether the window still shows the photo the folder run put in place last, none opened after it.
    bool shows_folder_run_photo() const { return folder_save.running() && folder_run_load_ == photo_loads_.count(); }
    /// The newcomer detector's known files and the photo folder's watch.
    newcomer_queue newcomers;
    folder_watch photo_watch{newcomer_watcher};
    const std::set<QString>& known_files() const { return newcomers.known_files(); }
    /// True from a newcomer pass that found a new file until one that found none.
    bool is_busy_newcomer_queue = false;
    /// How long a newcomer's file must have been left unmodified before it is opened, in milliseconds.
    int newcomer_quiet_ms = 500;
    void watch_folder(const QString& folder, int tries);
    /// Watches the folder of the photo shown, during a folder run the run's folder; called when a photo is put in place
    /// and when a run ends. The newcomers of a folder the watch leaves are still opened (`newcomer_queue::move_to`).
    void watch_photo_folder();
    static void photo_folder_filter(QDir& dir);
    static void remove_brush_files(QFileInfoList& entries);
    /// Saves the current result when "Auto Save" is checked and no other save is under way, unless the folder run's
    /// record says the run writes it or its result is on the drive (`who_writes_shown`); while a folder run's dialog
    /// shows, only a photo that came in between its turns (`save_beside_folder_run`).
    void auto_save();
    /// The automatic save of a photo that came in while a folder run is under way, between two of its turns, inside
    /// the run's dialog.
    void save_beside_folder_run();
    /// The one way to write the shown photo's result but the folder run's own turn: composes it at full size under
    /// the identity table and writes every enabled format under name (empty: the output folder and the photo's output
    /// name, the "output" subfolder rule applied; name may get the background suffix), as target says, and tells the
    /// folder run's record what it wrote, as by. A name of the user's (Save As) writes no result of the output
    /// folder's: the record keeps none of it. No file that would replace the photo or its brush file is ever written.
    /// show_steps: the saving dialog's bar counts this save's steps (the subject search, the keying, the composition
    /// and each file written), as a single save shows them; otherwise the save raises it by one when it ends. The
    /// folder run's Cancel calls it off before its next file when it comes during the save, and any Cancel of the run
    /// calls off a save beside it, but for a result owed to another command (`cancel_calls_off`). One that runs out of
    /// memory, in any of its steps, is given up (`give_up_save_for_memory`) with nothing written and the window as
    /// before. True when every enabled format was written.
    bool save_shown_result(QString& name, const save_target& target, folder_run::writer by, bool show_steps);
    /// Saves, at the folder run's end, the run's photos that other commands opened and left to the run and that the
    /// run did not write (it was cancelled or stopped first), each with its own brush file, into the run's output
    /// folder, with its announcement; a Cancel calls none of them off. True when it opened a photo; the window shows
    /// the photo it ends on then.
    bool save_owed_results();
    /// Shows the last photo another command or the user opened during the folder run (`folder_run::window_photo`),
    /// with its own brush file, unless the window shows it already as it was opened.
    void show_photo_opened_during_run();
    /// Where a save of the photo shown stands in the folder run's record (`folder_run::who_writes`): asked only when
    /// the shown load stands for the photo's last opening by another command or the user; otherwise this save writes.
    folder_run::who who_writes_shown() const;
    /// Whether the photo shown has its result on the drive as a save now would write it (`who_writes_shown`). Leaving
    /// it then saves nothing, and neither does a save asked before a folder change, nor the close.
    bool shown_result_on_drive() const;
    /// Whether the folder run's Cancel calls off a save of photo by by, which began with the run cancelled or not
    /// (cancelled_before): the run is cancelled, and the save is one beside the run (begun inside the run's dialog) or
    /// began before the Cancel; never a result another command left to the run, which is owed whatever becomes of
    /// the run. A save begun after the Cancel is saved as any other.
    bool cancel_calls_off(const QString& photo, folder_run::writer by, bool cancelled_before) const;
    /// Whether the folder run's write of photo in flight ends before its next file: the run was cancelled, and photo's
    /// result is not owed to another command.
    bool run_write_called_off(const QString& photo) const;
    /// Told, on the writing thread, each file of a folder run's result once it is in place (tests hold a writer
    /// there).
    std::function<void(const result_write& w, const QString& path)> result_file_landed;
    bool fallback_brush_exists() const;
    /// Told the written output path after a save that wrote every enabled format, and the photo path after a
    /// removal; the remote side connects to them.
    std::function<void(QString path)> on_image_saved;
    std::function<void(QString path)> on_image_removed;

    // ---- Folder run: the next photo read ahead (main_window_folder.cpp, main_window_files.cpp) ----
    /// The folder run's next photo, read on its own thread while the current one is saved; `load_photo` takes
    /// it over when its file is unchanged.
    photo_prefetch photo_ahead;
    /// Whether photos are turned upright by their orientation tag ("Ignore orientation" not checked).
    bool load_upright() const;
    /// The work `photo_ahead` does on its reading thread for the photo at path: makes it 32-bit and, when the
    /// photo is shown unturned, counts its histogram for the key colour of now, which `load_photo` takes when that
    /// photo and key are still in place.
    photo_prefetch::reading_work prepare_ahead(const QString& path);

private:
    /// A key histogram counted before its photo is in place (during the growing-file wait or on the read-ahead's
    /// thread), with the key and the pixels it was counted for: it is taken only when both still fit.
    struct counted_histogram {
        kv::black_white_histogram histogram;
        int key = 0;
        const void* pixels = nullptr;  ///< null until counted
        /// Makes read 32-bit and, when it then has four bytes a pixel, counts its histogram for key.
        void count(image_photo& read, int key_colour);
    };
    /// One counted by `prepare_ahead`'s work for the photo at path.
    struct histogram_ahead {
        QString path;
        counted_histogram counted;
    };
    /// The account of `load_photo`'s loads: the photos put in place since construction, the load under way, and what
    /// the give-up of a photo that ran out of memory needs (see `photo_loads`).
    photo_loads photo_loads_;
    /// Whether the main view can paint now: shown with an area, in a window neither minimised nor unmapped.
    bool main_view_can_paint() const;
    /// The count of `photo_loads_` at which the folder run's own load put its photo in place, or its first turn
    /// found the window's photo in place.
    std::uint64_t folder_run_load_ = 0;
    /// The count of `photo_loads_` at which the last load that stands for an opening by another command or the user
    /// (an opening, an owed save's load, showing the photo the window ends on again) put its photo in place.
    std::uint64_t opening_load_ = 0;
    /// The folder run's photo as it was read, set aside when another command's photo took its place in the window
    /// between two of the run's steps, until the run opens it again or ends.
    struct folder_run_aside {
        QString path;
        QDateTime last_modified;
        image_photo image;
    };
    folder_run_aside folder_run_aside_;
    /// The histograms of the photos read ahead (at most the one held and the one that follows it).
    std::vector<std::shared_ptr<histogram_ahead>> histograms_ahead_;
    /// Whether a photo read before it is in place gets its key histogram counted then: with the black/white
    /// point optimiser built and the photo shown unturned.
    bool counts_histogram_ahead() const;

public:
    // ---- Folder run: results written on a thread of their own (main_window_save.cpp) ----
    /// The files a save of the photo writes under name as target says, one an enabled format, in the order they are
    /// written (name loses the transparent background's suffix for a format without transparency).
    std::vector<result_write::file> result_files(QString& name, const QString& photo, const save_target& target) const;
    /// What a save takes beside the window's pictures with the formats set now and the output composed as output
    /// says (`result_write::save_cost`).
    result_write::save_memory save_cost(const output_composition::output_parameters& output) const;
    /// Waits for the folder run's writes in flight (ended between its files when the run was cancelled) and
    /// announces them in order; nothing when none is in flight.
    void finish_folder_write();
    /// The same for all but the latest write in flight: the run calls it once the next photo is open, so that the
    /// window never waits for a write while it opens and keys a photo.
    void finish_folder_writes_but_latest();
    /// The same for the oldest write in flight; the one after it may then name its files, unless the run was
    /// cancelled.
    void finish_oldest_folder_write();
    /// Two writer threads, taken in turn: a result's encoding starts while the one before it still ends its own.
    /// Their work (and the encoder's threads they start) takes the cores the window and the image pool leave idle,
    /// so that a write never holds up the opening and keying of the next photo. A write uses no image pool: a pool
    /// first used from these threads would start its workers at their lower priority.
    task_thread result_writers_[2]{task_thread(QStringLiteral("result writer"), task_thread::priority::background),
                                   task_thread(QStringLiteral("result writer"), task_thread::priority::background)};
    struct folder_write {
        std::shared_ptr<result_write> w;
        task_thread::handle task;
        int writer = 0;
    };
    /// The writes in flight, oldest first: two at most, from `start_folder_write` to
    /// `finish_folder_writes_but_latest`.
    std::deque<folder_write> folder_writes_;

private:
    // A result is written only by `save_shown_result` and the folder run's own turn, both of which tell the run's
    // record what they wrote.
    /// A save up to the image to write, with its files' names and encoder values from target; null when nothing is
    /// to be written (no photo, or called_off says true once it is composed). step, when given, is called after the
    /// subject search, the keying and the composition.
    /// Throws std::bad_alloc when a picture of the result could not be made (the photo is not given up for it).
    std::shared_ptr<result_write> compose_result(QString& name, const save_target& target,
                                                 const std::function<bool()>& called_off,
                                                 const std::function<void()>& step = {});
    /// What a save shows once its writes have ended: the error box of a failed write, the saved announcement,
    /// the progress step. Returns the save's result.
    bool announce_result(const result_write& w);
    /// Hands w's writes to a writer thread and returns; the run's write before it may still be in flight (two are
    /// waited down to one first). Without a writer thread (one that cannot be started) w is written here, after the
    /// writes in flight, and announced; a write that runs out of memory on its thread leaves the photo out. w's files
    /// take their names only after the write before it was announced (see `finish_folder_writes_but_latest`), and not
    /// at all when the run was cancelled by then; so results appear and are announced in the run's order.
    void start_folder_write(std::shared_ptr<result_write> w);

public:
    // ---- Photo loading: the photo decoded during the wait for a file still being written (main_window_files.cpp)
    /// `load_photo` reads from the drive through it, so the wait and the decoding overlap.
    settled_read photo_wait_read;

    // ---- Work that arrives while other work waits with events (main_window_events.cpp) ----
    /// The one way to ask for a photo change, a save or a folder run (see the class comment): the window's clicks,
    /// keys and file-open event, the newcomer detector, the remote commands registered to wait for the work under
    /// way (`register_remote_commands`) and the queued saves all ask here, in one order with a held close.
    photo_change photo_changes{
        this, [this] {
            return photo_change::shown{current_photo_path(), photo_loads_.changes(), photo_loads_.since_ms()};
        }};
    /// Asks for a save or a folder run (work: `slot_save_single` or `slot_save_folder`) on the photo shown, with the
    /// output folder and file settings in force now (`save_target_now`), from the next turn of the event loop. held
    /// lives until the work has returned, or until its ask is dropped.
    void ask_save(const QString& what, void (MainWindow::*work)(), std::shared_ptr<const void> held = nullptr);
    /// Asks for the folder run as `ask_save` does (the peer's ExportAllInFolder, the Save-folder button). While one is
    /// asked or under way (or waits behind it), an ask for the same photo folder and output folder joins that run,
    /// with a log line, and the run saves each photo once, where the output folder pointed when it was asked; an ask
    /// for another folder or output folder is a run of its own, begun once the runs before it have ended (busy until
    /// then). joins_any: the Save-folder button, which joins any run asked or under way (the user asks for the run
    /// the window shows). False when it joined.
    bool ask_folder_run(const QString& what, bool joins_any = false);
    /// Whether a folder run is asked and has not begun, or is under way.
    bool folder_run_asked_or_under_way() const { return !folder_run_asked_.expired() || folder_save.running(); }
    /// What the peer's IsBusy answers: a save or a folder run asked, running or writing, or a newcomer pass.
    bool is_busy() const;

    // ---- Closing and quitting while work waits with events (main_window_events.cpp) ----
    /// Ends the program as the remote Quit asks: open boxes and dialogs end unanswered at once, the work on the
    /// stack (a load, a save, a folder run's turn) goes on to its end, and then the event loop ends, with nothing
    /// else asked begun but the saves and folder runs asked before, which go on to their end (their boxes answered as
    /// unanswered); a close held meanwhile runs then, and the window is deleted after it.
    void quit_program();

private:
    /// The program ends, by a close that was taken or by the Quit: what the window held, and the peer's commands still
    /// to run, are dropped and named in the log, and nothing asked later opens a photo or a box.
    void program_ends();
    /// The target a save or folder run was asked with (`ask_save`), handed to it as it starts.
    std::optional<save_target> asked_target_;
    /// What a folder run is asked for: the photo it begins at, and where and how its results are written.
    struct folder_run_request {
        QString start;  ///< the photo shown when it was asked (clean path)
        save_target target;
    };
    /// A folder run asked now: on the photo shown, into the output folder in force now.
    folder_run_request folder_run_request_now() const;
    /// Whether two asks are for the same photo folder and the same output folder (the "output" subfolder rule
    /// applied): the later one joins the earlier.
    static bool same_folder_run(const folder_run_request& a, const folder_run_request& b);
    /// A folder run asked for another folder or output folder while one was asked or under way: begun, in the order
    /// asked, once no run is asked or under way any more. asked holds the window busy until then.
    struct waiting_folder_run {
        QString what;
        folder_run_request request;
        std::shared_ptr<const void> asked;
    };
    std::deque<waiting_folder_run> waiting_folder_runs_;
    /// Asks the first waiting folder run, unless a run is asked or under way.
    void ask_waiting_folder_run();
    /// Marks request as the folder run asked (`folder_run_asked_`) for as long as the returned token lives; a waiting
    /// run is asked once it has ended.
    std::shared_ptr<const folder_run_request> folder_run_asked(const folder_run_request& request);
    /// Lives from a folder run's asking until its first turn has returned (the run under way from then on), or until
    /// that ask is dropped; holds what that run was asked for.
    std::weak_ptr<const folder_run_request> folder_run_asked_;
    /// Counts the folder runs begun: a turn asked by a run that has ended since starts nothing.
    std::uint64_t folder_runs_begun_ = 0;
    /// A close that came while work waited with events (`kv::event_wait`) or a save or folder run was asked: it
    /// runs once that work has returned and those have ended, or as the event loop ends.
    bool close_held_ = false;
    /// The close has written the brush file of the photo shown (asking while it could not be) and was taken: the
    /// destructor writes it no more.
    bool brush_written_at_close_ = false;
    void run_held_close();
    /// The held close once the event loop has ended, its questions answered as boxes closed unanswered.
    void run_held_close_at_quit();
    /// Keeps the metadata tool from the quit until the saves asked before it and the held close have ended.
    std::shared_ptr<void> tool_through_quit_;

public slots:
    void qtimer_every_half_second();
    void newcomer_detector();

private:
    /// A newcomer pass is asked (`photo_change::ask_pass`) and has not begun: the signals meanwhile share it.
    bool newcomer_pass_asked_ = false;
    /// One pass of the newcomer detector.
    void newcomer_pass();
    /// Connects the watcher and starts the half-second timer (construction).
    void start_folder_watch();
    /// The photo's path as the line edit shows it.
    QString current_photo_path() const;
    /// The checks of a single save and of every folder-run turn: a photo, a border that fits. Shows the error.
    bool can_save_output();
    /// Whether the output size's border leaves a picture: twice the padding in use below the smaller side.
    bool border_fits() const;
    /// Shows the saving dialog centred over the window with a bar of steps steps; the save is busy from now on.
    void show_saving_dialog(bool with_progress, int steps);
    /// The display table is the identity while a save runs, so written colours are the photo's own. A table that
    /// cannot be made throws std::bad_alloc with nothing changed (no end is owed then).
    void begin_identity_lut();
    void end_identity_lut();
    /// begin_identity_lut while it lives, end_identity_lut after.
    class identity_lut_scope {
    public:
        explicit identity_lut_scope(MainWindow& w) : w_(w) { w_.begin_identity_lut(); }
        ~identity_lut_scope() { w_.end_identity_lut(); }
        identity_lut_scope(const identity_lut_scope&) = delete;
        identity_lut_scope& operator=(const identity_lut_scope&) = delete;

    private:
        MainWindow& w_;
    };
    /// Names a save given up because memory ran out with words (the memory words): a folder run's photo with its
    /// left-out line; any other save with its line and, unless a folder run is under way, the error box of a failed
    /// save, the cause in place of the question after the drive. A photo given up by an update during the save is not
    /// given up for it.
    void give_up_save_for_memory(const QString& photo, const QString& folder, const std::string& words,
                                 bool of_folder_run);
    /// Saves under way (the single and automatic save, a folder run's composition): the image store's report of a
    /// picture that cannot be made is only logged then, the save names its failure itself.
    int saves_under_way_ = 0;
    /// One more save under way while it lives.
    class save_under_way {
    public:
        explicit save_under_way(MainWindow& w) : w_(w) { ++w_.saves_under_way_; }
        ~save_under_way() { --w_.saves_under_way_; }
        save_under_way(const save_under_way&) = delete;
        save_under_way& operator=(const save_under_way&) = delete;

    private:
        MainWindow& w_;
    };
    image32 identity_lut_;
    bool identity_lut_swapped_ = false;
    int identity_lut_depth_ = 0;
    QTimer half_second_timer_;

protected:
    /// File-open hooks; the file-open event calls them.
    virtual void load_photo(const QString& path);
    virtual void load_mask(const QString& path);
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void restore_settings();
    void build_log_keys();
    void build_size();
    void build_central();
    void build_body(QWidget* central);
    void read_early_settings();
    void connect_monitor_profile();
    void reopen_last_files();
    void schedule_view_restore();
    void open_command_line();
    void on_main_profile_changed(cmsHPROFILE profile, QString description);
    void on_external_profile_changed(cmsHPROFILE profile, QString description);
    void toggle_multithreading();
    // Header bar and shortcuts.
    void build_header_rows(QWidget* central);
    void build_shortcuts();
    void shift_foreground(int dx, int dy);
    /// Moves both scene items' foreground offsets by (dx, dy), marks the settings changed and syncs the offsets.
    void move_foreground_offsets(int dx, int dy);
    void build_mask_keying_row(QGridLayout* grid);
    void build_mask_markings(QGridLayout* grid);
    void connect_optimizer();
    void on_tool_clicked(QPushButton* clicked, bool ends_polygon_editing);
    void paste_markings();
    void clear_markings();

    bool multithreading_ = true;
    QElapsedTimer last_file_open_;
    QVBoxLayout* panel_column_ = nullptr;
    QRectF last_scene_rect_;
    /// Set by `set_scene_rect`: the rectangle changed while the old one was in view whole.
    bool scene_resized_from_whole_ = false;
    /// A photo was put in place while the window showed none: the main view, fitted to no picture, is fitted to the
    /// first picture it has to show (`refresh_views`).
    bool fit_owed_ = false;
    QPointF remembered_center_;
    bool have_center_ = false;
};
