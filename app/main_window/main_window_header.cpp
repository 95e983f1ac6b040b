// The header bar and the view-mode row: view-mode switching, Reset, the folder run, help, about and the change log.
#include <cmath>

#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

#include <kv/core/event_wait.h>
#include <kv/core/global_flags.h>
#include <kv/core/huge_page_allocations.h>
#include <kv/core/language.h>
#include <kv/widgets/dialog_about.h>
#include <kv/widgets/help.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/clickable_label.h>
#include <kv/widgets/kit/dark_bars.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/fader/kv_dial_text.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/language_prompt.h>
#include <kv/widgets/message_box.h>
#include <kv/widgets/qt/layout.h>

#include "files/brush_cleanup.h"
#include "files/stored_values.h"
#include "main_window/dialogs/dz_dialog_settings.h"
#include "main_window/main_window.h"
#include "main_window/panels/panel_style.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/scene_image.h"

namespace {

kv::button_dark* header_button(const QString& icon, bool shaded, const QString& tooltip) {
    auto* b = new kv::button_dark;
    if (shaded)
        b->set_icon_shaded(icon, -1, -1, panel_style::icon_highlight, panel_style::icon_colour);
    else
        b->set_icon(icon, -1, -1, panel_style::icon_highlight, panel_style::icon_colour);
    b->setToolTip(tooltip);
    return b;
}

kv::label* sum_label(const QString& text) {
    auto* l = new kv::label(text);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    l->setStyleSheet(
        QStringLiteral("font-size:24px;font-weight:bold;color:rgb(215,215,215);background-image:none;"
                       "background-color:none;text-align:center;"));
    return l;
}

// Runs the button's whole click on the next turn of the event loop, after the current handler.
void queue_click(QAbstractButton* b) {
    if (b) QTimer::singleShot(0, b, &QAbstractButton::click);
}

}  // namespace

void MainWindow::build_header_rows(QWidget* central) {
    auto* rows = static_cast<kv::qt::layout*>(central->layout());
    namespace q = kv::qt;

    // Row 0: Reset and Settings on the left, About and Help on the right.
    b_reset = header_button(QStringLiteral(":/images/icon_undo.png"), false, tr("Reset all values to their defaults"));
    b_settings = header_button(QStringLiteral(":/images/icon_settings.png"), false, tr("Open the settings dialog"));
    b_about =
        header_button(QStringLiteral(":/images/icon_about.png"), false, tr("Show information about the application"));
    b_help = header_button(QStringLiteral(":/images/icon_help.png"), false,
                           tr("Show documentation, shortcuts and usage information"));
    auto* bar = new QWidget;
    auto* header = new q::layout(bar, 1, 1);
    q::margin_left = 30;
    q::fixed_size = {23, 22};
    q::column_width = 52;
    header->add(b_reset, {q::margin_left, q::fixed_size, q::column_width});
    q::margin_left = 10;
    q::column_width = 32;
    header->add(b_settings, {q::margin_left, q::fixed_size, q::column_width});
    q::margin_right = 10;
    header->add(b_about, {q::margin_right, q::fixed_size});
    q::margin_right = 30;
    q::column_width = 52;
    header->add(b_help, {q::margin_right, q::fixed_size, q::column_width});
    q::fixed_height = 27;
    q::margin_top = 5;
    rows->add(bar, {q::fixed_height, q::margin_top});

    // Row 1: photo + mask + background = composite, the output, then delete, save and the folder run.
    b_mode_photo = header_button(QStringLiteral(":/images/icon_mode_0.png"), false, tr("Switch to the photo view"));
    b_mode_mask = header_button(QStringLiteral(":/images/icon_mode_1.png"), false, tr("Switch to the mask view"));
    b_mode_background =
        header_button(QStringLiteral(":/images/icon_mode_2.png"), true, tr("Switch to the background view"));
    b_mode_composite =
        header_button(QStringLiteral(":/images/icon_mode_3.png"), true, tr("Switch to the composite view"));
    b_mode_output = header_button(QStringLiteral(":/images/icon_mode_3.png"), true, tr("Switch to the output view"));
    b_delete = header_button(QStringLiteral(":/images/icon_trash_big.png"), false,
                             tr("Delete the current photo and saved image."));
    b_save_single = header_button(QStringLiteral(":/images/icon_save_picture.png"), true, tr("Save this photo"));
    b_save_folder = header_button(QStringLiteral(":/images/icon_save_folder.png"), false,
                                  tr("Process all photos from this folder"));
    mode_group = new QButtonGroup(this);
    mode_group->setExclusive(true);
    int id = 0;
    for (kv::button_dark* b : {b_mode_photo, b_mode_mask, b_mode_background, b_mode_composite, b_mode_output}) {
        b->setCheckable(true);
        mode_group->addButton(b, id);
        connect(b, &QPushButton::clicked, this, [this, id] { switch_view_mode(id); });
        ++id;
    }
    for (kv::button_dark* b : {b_mode_photo, b_mode_mask, b_mode_background, b_mode_composite, b_mode_output, b_delete,
                               b_save_single, b_save_folder})
        b->set_button_image(QStringLiteral("header"));
    b_mode_photo->setChecked(true);
    check_view_mode_button = [this](int mode) {
        if (QAbstractButton* b = mode_group->button(mode)) b->setChecked(true);
    };

    auto* mode_bar = new QWidget;
    auto* modes = new q::layout(mode_bar, 1, 1);
    const auto mode_cell = [&](QWidget* w, int width, int column) {
        q::fixed_size = {width, 46};
        q::column_width = column;
        modes->add(w, {q::no_background, q::fixed_size, q::column_width});
    };
    const auto sign_cell = [&](const QString& sign) {
        q::fixed_height = 30;
        q::fixed_width = 24;
        q::column_width = 30;
        modes->add(sum_label(sign), {q::no_background, q::fixed_height, q::fixed_width, q::column_width});
    };
    q::margin_left = 30;
    q::fixed_size = {68, 46};
    q::column_width = 98;
    modes->add(b_mode_photo, {q::no_background, q::margin_left, q::fixed_size, q::column_width});
    sign_cell(QStringLiteral("+"));
    mode_cell(b_mode_mask, 68, 68);
    sign_cell(QStringLiteral("+"));
    mode_cell(b_mode_background, 68, 68);
    sign_cell(QStringLiteral("="));
    mode_cell(b_mode_composite, 68, 68);
    mode_cell(b_mode_output, 68, 68);
    q::margin_left = 50;
    q::fixed_size = {46, 46};
    q::column_width = 96;
    modes->add(b_delete, {q::margin_left, q::fixed_size, q::no_background, q::column_width});
    q::margin_left = 10;
    q::fixed_size = {90, 46};
    q::column_width = 100;
    modes->add(b_save_single, {q::margin_left, q::fixed_size, q::no_background, q::column_width});
    modes->add(b_save_folder, {q::margin_left, q::fixed_size, q::no_background, q::column_width});
    auto* logo = new QWidget;
    logo->setStyleSheet(QStringLiteral(
        "background-repeat:no-repeat;background-image:url(:/images/logo_head.png);background-color:none;"));
    q::fixed_height = 49;
    q::fixed_width = 217;
    q::margin_right = 10;
    modes->add(logo, {q::no_background, q::fixed_height, q::fixed_width, q::margin_right});
    q::style = QStringLiteral("background-color:none;background-image:none;");
    q::background_style =
        QStringLiteral("background-color:none;background-image:url(:/images/head_medium_dark_without_shadow.png);");
    rows->add(mode_bar, {q::style, q::background_style});

    connect(b_reset, &QPushButton::clicked, this,
            [this] { photo_changes.ask_action(QStringLiteral("Reset"), [this] { reset_all(); }); });
    connect(b_settings, &QPushButton::clicked, this, [this] { open_settings_dialog(); });
    connect(b_about, &QPushButton::clicked, this, [this] { show_about(); });
    connect(b_help, &QPushButton::clicked, this, [this] { show_help(); });
    connect(b_delete, &QPushButton::clicked, this,
            [this] { photo_changes.ask_action(QStringLiteral("Delete"), [this] { slot_remove_single(); }); });
    connect(b_save_single, &QPushButton::clicked, this, [this] { slot_save_single(); });
    connect(b_save_folder, &QPushButton::clicked, this, [this] {
        photo_changes.ask_action(QStringLiteral("Process all photos"), [this] { save_folder_clicked(); });
    });
}

void MainWindow::switch_view_mode(int t) {
    if (!view || t < 0 || t > 4) return;
    const int c = view_mode;
    const bool photo_ok = working_photo().is_valid();
    const bool background_ok = image_background_work.is_valid();
    const int type = view->background_type;

    // 1. Leaving a view that had nothing to show: fit the next one.
    const bool preview_empty = t == 4 ? image_output.isNull() : image_output_composed.isNull();
    if ((c == 0 && !photo_ok) || (c == 2 && !background_ok) || (c == 3 && image_output.isNull()) ||
        (c == 4 && preview_empty))
        queue_click(b_zoom_fit);

    // 2. The zoom carried over so that the picture keeps its size on screen, F between photo and background.
    const float m11 = float(view->transform().m11());
    const float d = background_ok ? float(image_background_work.width()) : 0.0f;
    const float e = photo_ok ? float(working_photo().width()) : 0.0f;
    const float s = foreground_placement ? foreground_placement->scale : 1.0f;
    const float F = d / (e / s);
    const QRectF photo_rect(0, 0, photo_ok ? working_photo().width() : 0, photo_ok ? working_photo().height() : 0);
    const QRectF background_rect(0, 0, background_ok ? image_background_work.width() : 0,
                                 background_ok ? image_background_work.height() : 0);
    float zoom = std::nanf("");  // NaN: no zoom change
    if (t <= 1) {
        if (c == 2 || (c == 3 && type == 3)) zoom = F * m11 * 100.0f;
        set_scene_rect(photo_rect);
        if (c == 2 && !background_ok) {
            queue_click(b_zoom_100);
            queue_click(b_zoom_fit);
        }
    } else if (t == 2) {
        if ((c < 2 || (c == 3 && type <= 2)) && background_ok) zoom = m11 / F * 100.0f;
    } else if (t == 3) {
        if (c < 2 && type == 3 && background_ok) zoom = m11 / F * 100.0f;
        if (c == 2 && type < 3 && background_ok) zoom = m11 * F * 100.0f;
        set_scene_rect(type == 3 && background_ok ? background_rect : photo_rect);
        if (c == 2 && !background_ok) {
            view_mode = 3;
            check_view_mode_button(3);
            queue_click(b_zoom_fit);
        }
    } else if (c == 2 && !background_ok) {
        view_mode = 4;
        check_view_mode_button(4);
        queue_click(b_zoom_fit);
    }

    // 3. The mode, its button and its picture.
    view_mode = t;
    if (t != 4) forget_output_preview();
    check_view_mode_button(t);
    // The update that keyed a loaded photo for the composite view also showed it there.
    bool shown = false;
    if (t == 3 && skip_composite_updates > 0) {
        --skip_composite_updates;
        shown = c == t && std::isnan(zoom);
    } else {
        // A change of view alone leaves the mask as the last update keyed it: when no other update came since,
        // the new view takes that mask, after the pipeline has compared its inputs with that update's.
        mask_reusable = keyed_by_update_ >= 0 && keyed_by_update_ == update_count;
        update_images();
    }
    if (t == 2 && background_ok) set_scene_rect(background_rect);
    // The zoom follows the scene rectangle: that change alone rescales the view by the diagonals, and the zoom
    // set before it would be rescaled a second time.
    if (!std::isnan(zoom)) set_zoom(zoom);
    if (t <= 3 && !shown) refresh_views(false);

    const float after = float(view->transform().m11());
    if (after > 100.0f || after < 0.01f || std::isnan(after)) queue_click(b_zoom_fit);
}

namespace {

// A stored view centre further out than this is no place a scene of a photo can have.
constexpr double max_scene_coordinate = 1e7;

}  // namespace

void MainWindow::restore_view() {
    view_restored = true;
    const float zoom = settings.value(settings_keys::view_zoom, 1.0).toFloat();
    if (zoom != 1.0f)  // a NaN too: set_zoom makes it 100 %
        set_zoom(zoom * 100.0f);
    else
        refresh_views(true);
    const QPointF centre =
        stored_values::point(settings.value(settings_keys::view_center), QPointF(0, 0), max_scene_coordinate);
    if (view && (std::abs(centre.x()) > 1e-12 || std::abs(centre.y()) > 1e-12)) view->centerOn(centre);
}

void MainWindow::reset_all() {
    photo_change::entering("void MainWindow::reset_all()");
    // A folder run's result still being written is finished first.
    finish_folder_write();
    // 1. Background, scale and the foreground offset.
    settings_changed = true;
    if (view) view->background_type = 0;
    if (dial_foreground_scale) dial_foreground_scale->set_value(100.0f, true);
    reset_foreground_offset();

    // 2. Every picture but the markings clipboard and the output preview.
    // The working photo may borrow the photo's rows: it goes first.
    image_input_rotated = image_photo();
    image_input = image_photo();
    image_mask_input = image_photo();
    image_mask_rotated = image8();
    image_mask_optimized = image8();
    image_brush = image8();
    image_stain_mask = image8();
    image_polygon_mask = image8();
    image_output = image_argb();
    image_output_external = image_argb();
    forget_output_preview();
    image_background_work = image_photo();
    image_background_blurred = image_argb();
    image_background_external = image_argb();
    image_background = image_photo();
    kept_background_ = background_kept();
    background_dirty = true;
    // The brush file's second plane and the photo's own display table (the identity is a view of a shared table)
    // go with the photo; the next photo makes them again.
    image_brush_extra = brush_file::plane();
    if (identity_lut_depth_ == 0 && icc_profile_lut.is_valid() && !icc_profile_lut_is_identity) {
        make_identity_display_table(icc_profile_lut);
        icc_profile_lut_is_identity = true;
        icc_profile_lut_key.clear();
    }
    give_back_after_update_ = false;
    give_back_after_composition_ = false;
    // Nothing kept between updates outlives the photo. What was freed goes back to the system, not into the
    // allocator's keep of blocks for the next photo of this size.
    forget_kept_results();
    kv::give_back_kept_blocks();

    // 3. Photo view, no LUT, no paths, no folder watch, no placement controls.
    view_mode = 0;
    check_view_mode_button(0);
    if (b_remove_lut) b_remove_lut->click();
    if (le_open_file_input) le_open_file_input->clear();
    photo_path.clear();
    // The background is gone with its path: loading the same file again reads it anew.
    if (le_background) le_background->clear();
    background_path.clear();
    if (cb_detect_newcomer) cb_detect_newcomer->setChecked(false);
    for (QWidget* w : std::initializer_list<QWidget*>{label_shift, label_scale, dial_foreground_scale, label_offset_y,
                                                      label_offset_x, b_fit_foreground, dial_foreground_scale_text,
                                                      b_shift_up, b_shift_down, b_shift_left, b_shift_right})
        if (w) w->hide();
    // No background image is left to choose. The panels show what is in use now: the transparent type with the
    // controls of a plain background, and the Output Size and output name of no photo.
    follow_background_type();
    if (b_background_image) b_background_image->hide();
    update_output_size_texts();
    update_output_file_name();

    // 4. The folder may come from the command line, the remote peer or the folder watch: it is shown as plain
    // text, and only regular files directly in it go (never symbolic links, nor what they point to). Removing
    // them loses every photo's corrections for good, so a plain Return keeps them.
    if (const QString named = photo_folder; !named.isEmpty()) {
        const int answer = kv::message_box::question(
            nullptr, tr("Delete all brush files?"),
            tr("Orvessa saves drawn brushes and some other information in files ending with .brush.\nDo you want to "
               "remove all .brush files in \"%1\"?")
                .arg(named),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No, Qt::PlainText);
        if (answer == QMessageBox::Yes) delete_brush_files(named);
    }

    // 5. The black/white point optimiser back to its defaults.
    if (bw_optimizer) {
        kv::black_white_point_optimizer& o = *bw_optimizer;
        o.suspend_callbacks();
        o.reset_knots();
        o.set_value_black_manual(0.0f);
        o.set_value_white_manual(1.0f);
        o.set_value_black(0.0f);
        o.set_value_white(1.0f);
        o.set_value_midrange(0.5f);
        o.place_midrange();
        o.resume_callbacks();
        // A calculation over no pixels keeps the record it had: the old photo's histogram goes first.
        o.histogram = kv::black_white_histogram();
        o.histogram.calculate(image_input_rotated, chromakey_color);
        o.viewport()->update();
        o.update();
    }

    // 6. Shrink Mask rectangle and subject box of the (now empty) photo.
    const int pw = image_input_rotated.is_valid() ? image_input_rotated.width() : 0;
    const int ph = image_input_rotated.is_valid() ? image_input_rotated.height() : 0;
    shrink_rect = QRectF(0, 0, pw, ph);
    subject_bounding_box = QRect(QPoint(0, 0), QPoint(pw - 1, ph - 1));

    // 7. Tools off, markings highlighted, no mask border; repaint without an image update.
    if (tool_group)
        for (QAbstractButton* b : tool_group->buttons()) b->setChecked(false);
    for (QPushButton* b : {b_rotation_mode, b_alignment_mode})
        if (b) b->setChecked(false);
    if (b_highlight_markings) b_highlight_markings->setChecked(true);
    if (b_mask_border) b_mask_border->setChecked(false);
    if (external_view) {
        external_view->viewport()->update();
        kv::fit_view_to_scene(external_view);
    }
    repaint_views();
}

int MainWindow::delete_brush_files(const QString& folder) { return brush_cleanup::remove_all(folder); }

void MainWindow::save_folder_clicked() {
    photo_change::entering("void MainWindow::save_folder_clicked()");
    // A run asked or under way is joined without a question: its settings were chosen when it was asked, and it
    // goes on with them.
    if (folder_run_asked_or_under_way()) {
        ask_folder_run(QStringLiteral("Process all photos"), true);
        return;
    }
    if (!working_photo().is_valid()) {
        // The saving dialog, when it exists, is hidden here first.
        kv::message_box::critical(nullptr, tr("Error"),
                                  tr("There's no output image which could be saved.\nYou need to load a photo first."),
                                  QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // The output name is recomputed here once the save work provides it.
    if (brush_cleanup::list(photo_folder).isEmpty()) {
        save_folder_use_current_settings = true;
    } else {
        const int answer = kv::message_box::question_yes_no(
            this, tr("Use current settings or settings from brush files?"),
            tr("Do you want to use the current settings for every image or use the brush files with existing "
               "settings?"),
            tr("Current settings"), tr("Settings from brush files"), QMessageBox::No);
        // A run the peer asked while the question was open has not begun: it is this one, with the answer.
        if (!folder_save.running()) save_folder_use_current_settings = answer == QMessageBox::Yes;
    }
    ask_folder_run(QStringLiteral("Process all photos"), true);
}

void MainWindow::show_help() { kv::show_help(QStringLiteral(":/help/index_%1.html")); }

namespace {

// geometry moved so that its centre lies on the centre of over (integer halves).
QRect centred_on(QRect geometry, const QRect& over) {
    geometry.moveTo(over.x() + over.width() / 2 - geometry.width() / 2,
                    over.y() + over.height() / 2 - geometry.height() / 2);
    return geometry;
}

}  // namespace

void MainWindow::show_about() {
    // One dialog for the whole run: it has no parent, so it outlives any one main window.
    static kv::dialog_about* about = nullptr;
    if (!about) {
        about = new kv::dialog_about(nullptr, true,
                                     QStringLiteral("#logobg{ background-image:url(:/images/Head.png);}"), 97, 10);
        about->default_3rdparty_libs(true, true);
        auto* link =
            new kv::clickable_label(QStringLiteral("<span style=\"color:#728a84; text-decoration:underline;\">") +
                                    tr("Changelog") + QStringLiteral("</span><br>"));
        link->setMouseTracking(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(kv::clickable_label::style_for(QStringLiteral("none")));
        link->setAlignment(Qt::AlignHCenter);
        // The window that opened the dialog may be gone by the time the link is clicked.
        connect(link, &kv::clickable_label::clicked, about, [] {
            if (MainWindow::instance) MainWindow::instance->show_changelog();
        });
        about->main_layout->addWidget(link);
        about->setFixedHeight(about->sizeHint().height());
        about->setFixedWidth(int(about->sizeHint().width() * 1.2));
    }
    const QRect centred = centred_on(about->geometry(), geometry());
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && screen->geometry().contains(centred)) about->setGeometry(centred);
    about->setAttribute(Qt::WA_QuitOnClose, false);
    about->show();
    about->raise();
}

void MainWindow::link_clicked(const QUrl& url) { QDesktopServices::openUrl(url); }

void MainWindow::open_settings_dialog() {
    const QString before = kv::current_language(QStringLiteral("lang"));
    {
        dz_dialog_settings dialog(this);
        const QRect centred = centred_on(dialog.geometry(), geometry());
        const QScreen* screen = this->screen();
        if (screen && screen->availableGeometry().contains(centred)) dialog.setGeometry(centred);
        // Accepted, the dialog has written its keys; either way the stored values are applied below.
        const kv::event_wait waiting;
        dialog.exec();
    }

    kv::global_ints::set("custom_core_count", dz_dialog_settings::worker_count(settings));
    view->build_checkerboard();
    color_managed_external_view = settings.value(settings_keys::color_managed_external_view, false).toBool();
    if (external_scene_image) external_scene_image->color_managed = color_managed_external_view;
    apply_d50_fallback_profile_setting();
    update_external_view_transform(nullptr);

    // The dialog has stored the new code already: the question is asked against the code in force before it.
    if (kv::current_language(QStringLiteral("lang")) != before && kv::ask_restart_for_language(this, before)) return;

    // The output name follows the stored file postfix.
    update_output_file_name();
    if (color_managed_external_view) background_dirty = true;
    update_images();
    images_buffer.limit = stored_values::megabytes(settings.value(settings_keys::settings_images_buffer));
}

void MainWindow::show_changelog() {
    // One window for the whole run, like the about dialog: it outlives any one main window.
    static QTextEdit* changelog = nullptr;
    if (!changelog) {
        QFile page(QStringLiteral(":/help/changelog.html"));
        const QString text = page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
        changelog = new QTextEdit;
        changelog->setHtml(text);
        changelog->setWindowTitle(tr("Changelog"));
        changelog->resize(700, 700);
        changelog->setMinimumSize(200, 100);
        changelog->setReadOnly(true);
        kv::set_dark_scrollbars(changelog);
    }
    changelog->setStyleSheet(QStringLiteral(
        "color:rgb(184,196,191);border-color:rgb(99,99,99);font-size:12px;background-color:rgb(47,47,47);"));
    changelog->setAttribute(Qt::WA_QuitOnClose, false);
    changelog->show();
    changelog->raise();
}
