// Saving one result: the checks, the "Save Image" dialog, the full-size composition and the writes of every
// enabled format. The names come from files/output_names; the writes go through the image core's atomic,
// tagged save, so a failed or cancelled write never leaves a truncated file behind.
#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>

#include <kv/core/event_wait.h>
#include <kv/core/memory_words.h>
#include <kv/core/misc.h>
#include <kv/core/profiling_timer.h>
#include <kv/image/io/image_extensions.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/meta/exiftool.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/message_box.h>
#include <kv/widgets/prompt_provider.h>

#include "files/brush_file.h"
#include "files/brush_packet.h"
#include "files/file_names.h"
#include "files/output_names.h"
#include "files/photo_listing.h"
#include "files/result_write.h"
#include "files/stored_values.h"
#include "main_window/dialogs/dz_dialog_saving.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"

namespace on = output_names;

namespace {

QString no_output_text() {
    return QCoreApplication::translate(
        "MainWindow", "There's no output image which could be saved.\nYou need to load a photo first.");
}

QString border_too_big_text() {
    return QCoreApplication::translate("MainWindow",
                                       "The border is too big for the image size.\nThe image width and height values "
                                       "have to be at least twice as high as the border size value.");
}

}  // namespace

dz_dialog_saving& MainWindow::saving() {
    if (!saving_dialog) {
        saving_dialog = new dz_dialog_saving(this);
        saving_dialog->setWindowModality(Qt::ApplicationModal);
        saving_dialog->hide();
        // The Cancel ends the folder run under way: its record holds it, with the commands the peer had sent before
        // it (also those the event loop has not read yet), which were asked of a run not cancelled.
        connect(saving_dialog->button_cancel, &QPushButton::clicked, this, [this] {
            ipc_server.take_in_waiting();
            folder_save.cancel(ipc_server.commands_received());
        });
    }
    return *saving_dialog;
}

QString MainWindow::current_photo_path() const { return le_open_file_input ? le_open_file_input->text() : photo_path; }

void MainWindow::begin_identity_lut() {
    if (identity_lut_depth_ > 0) {
        ++identity_lut_depth_;
        return;
    }
    // Without a display table yet the photo view makes the identity by itself; a display table without a transform
    // (no monitor profile, or a photo in the monitor's space) already is the identity.
    const bool swapped = icc_profile_lut.is_valid() && !icc_profile_lut_is_identity;
    // The identity table is a view of the process's shared one, kept between saves. Nothing writes into a view in
    // place (a recomputation of the display table during a save, whose events are processed meanwhile, replaces
    // it), so it still holds the identity at the next save. A table of its own, where the system gives no views,
    // is refilled every time. One that cannot be made leaves everything as it was.
    if (swapped && !identity_lut_.buffer().mapped_bytes) make_identity_display_table(identity_lut_);
    ++identity_lut_depth_;
    identity_lut_swapped_ = swapped;
    if (!swapped) return;
    std::swap(icc_profile_lut, identity_lut_);
    icc_profile_lut_is_identity = true;
}

void MainWindow::end_identity_lut() {
    if (identity_lut_depth_ == 0 || --identity_lut_depth_ > 0) return;
    if (identity_lut_swapped_) {
        std::swap(icc_profile_lut, identity_lut_);
        icc_profile_lut_is_identity = false;
    }
    identity_lut_swapped_ = false;
}

bool MainWindow::can_save_output() {
    if (!working_photo().is_valid()) {
        if (saving_dialog) saving_dialog->hide();
        kv::message_box::critical(nullptr, tr("Error"), no_output_text());
        return false;
    }
    if (!border_fits()) {
        if (saving_dialog) saving_dialog->hide();
        kv::message_box::critical(nullptr, tr("Error"), border_too_big_text());
        return false;
    }
    return true;
}

bool MainWindow::border_fits() const {
    if (!rb_output_size || !rb_output_size->isChecked()) return true;
    // The numbers in use, which the composition reads.
    const long long border = output_texts_in_use_.padding.toInt();
    const int x = output_texts_in_use_.size_x.toInt();
    const int y = output_texts_in_use_.size_y.toInt();
    return 2 * border < std::min(x, y);
}

void MainWindow::show_saving_dialog(bool with_progress, int steps) {
    dz_dialog_saving& dialog = saving();
    dialog.start(with_progress);
    dialog.raise();
    kv::process_events();
    // Centred over the window, unless that would put it partly off the screen.
    QRect moved = dialog.frameGeometry();
    moved.moveCenter(frameGeometry().center());
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (screen && screen->availableGeometry().contains(moved)) dialog.move(moved.topLeft());
    dialog.activateWindow();
    dialog.progress_bar->setRange(0, steps);
    dialog.progress_bar->setValue(0);
    dialog.progress_bar->setTextVisible(true);
    is_busy_saving = true;
    // The save works on this thread from here on: the window shows its text and bar before, not after.
    dialog.paint_now();
}

void MainWindow::update_output_file_name() {
    if (!le_output_folder) return;
    const QString postfix =
        settings.value(settings_keys::settings_file_postfix, settings_keys::settings_file_postfix_default).toString();
    le_output_folder->setText(on::output_name(path_save, current_photo_path(), postfix));
}

std::vector<on::format> MainWindow::enabled_formats() const {
    struct format_choice {
        const char* key;
        bool enabled_by_default;
    };
    // In the order of on::all_formats.
    const format_choice formats[] = {{settings_keys::settings_format_png, true},
                                     {settings_keys::settings_format_tiff, false},
                                     {settings_keys::settings_format_jpeg, false},
                                     {settings_keys::settings_format_bmp, false}};
    std::array<bool, on::all_formats.size()> switched_on{};
    for (std::size_t i = 0; i < switched_on.size(); ++i)
        switched_on[i] = settings.value(formats[i].key, formats[i].enabled_by_default).toBool();
    return on::formats_in_use(switched_on);
}

bool MainWindow::white_brush_rule() const {
    return settings.value(settings_keys::settings_white_brush_disables_color_correction, false).toBool();
}

MainWindow::save_target MainWindow::save_target_now() const {
    save_target t;
    t.folder = path_save;
    t.postfix =
        settings.value(settings_keys::settings_file_postfix, settings_keys::settings_file_postfix_default).toString();
    t.formats = enabled_formats();
    t.png_compression = stored_values::whole(settings.value(settings_keys::settings_format_png_compression),
                                             settings_keys::settings_format_png_compression_default, 0, 9);
    t.jpeg_quality = stored_values::whole(settings.value(settings_keys::settings_format_jpeg_quality),
                                          settings_keys::settings_format_jpeg_quality_default, 1, 100);
    return t;
}

result_inputs MainWindow::result_inputs_now(const save_target& target) const {
    // Every part of the target is named: one added to save_target stops the build here until result_inputs takes it.
    const auto& [folder, postfix, formats, png_compression, jpeg_quality] = target;
    result_inputs in;
    // The photo and the folder by their real paths: a link to their folder names the same result.
    in.photo = photo_listing::real_path(image_input_path);
    in.photo_modified = image_input_last_modified;
    in.brush_sum = brush_file::checksum(image_brush);
    // A second plane of one value holds nothing: the brush file stores it as a grey image, which reads back as 0.
    in.brush_extra_sum = brush_file::has_two_values(image_brush_extra) ? brush_file::checksum(image_brush_extra) : 0;
    in.settings = brush_packet::brush_description(brush_settings_from_controls());
    in.settings_white_brush_disables_color_correction = white_brush_rule();
    in.output_folder = photo_listing::real_path(on::output_folder_for(folder, photo_folder));
    in.postfix = postfix;
    in.formats = formats;
    in.png_compression = png_compression;
    in.jpeg_quality = jpeg_quality;
    in.output = output_choices(output_parameters());
    return in;
}

void MainWindow::slot_save_single() { save_single(false); }

void MainWindow::save_single(bool ask_name) {
    // Busy from here on, and it writes where the output folder pointed now (or when the save was asked), whatever
    // its event passes answer meanwhile.
    const std::shared_ptr<const void> asked = photo_changes.mark_asked();
    const save_target target = asked_target_ ? *std::exchange(asked_target_, std::nullopt) : save_target_now();
    // A control's request that still waits belongs in the saved result.
    flush_requested_update();
    const int kept_view_mode = view_mode;
    const auto checked = [](const QAbstractButton* b) { return b && b->isChecked(); };
    const bool kept_highlight = checked(b_highlight_markings);
    const bool kept_stains = checked(b_show_stain_remover);
    const bool kept_border = checked(b_mask_border);
    const auto set_checked = [](QAbstractButton* b, bool on) {
        if (b) b->setChecked(on);
    };
    dz_dialog_saving& dialog = saving();
    const bool inside_other_save = dialog.isVisible();
    const bool cancelled_before = folder_save.cancelled();
    if (inside_other_save && !(view_mode == 3 && kept_highlight && kept_stains && !kept_border)) {
        view_mode = 3;
        if (check_view_mode_button) check_view_mode_button(3);
        set_checked(b_highlight_markings, true);
        set_checked(b_show_stain_remover, true);
        set_checked(b_mask_border, false);
        update_images();
    }
    const auto restore_view = [&] {
        if (view_mode == kept_view_mode && checked(b_highlight_markings) == kept_highlight &&
            checked(b_show_stain_remover) == kept_stains && checked(b_mask_border) == kept_border)
            return;
        view_mode = kept_view_mode;
        if (check_view_mode_button) check_view_mode_button(kept_view_mode);
        set_checked(b_highlight_markings, kept_highlight);
        set_checked(b_show_stain_remover, kept_stains);
        set_checked(b_mask_border, kept_border);
        update_images();
    };
    if (!can_save_output()) {
        restore_view();
        return;
    }

    const QString photo = current_photo_path();
    QString name;
    if (ask_name) {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + '/';
        QString start = settings.value(settings_keys::dir_save_image, pictures).toString();
        if (!QFileInfo(start).isDir()) start = pictures;
        const QString suggestion = start + QDir::separator() + QFileInfo(photo).completeBaseName();
        const QString chosen = kv::get_save_file_name(this, tr("Save Image"), suggestion, kv::save_file_filter(true));
        if (chosen.isEmpty()) {
            restore_view();
            return;
        }
        settings.setValue(settings_keys::dir_save_image, file_names::folder_of(photo_listing::clean_path(chosen)));
        // Each format appends its own extension: the dialog's one would be doubled.
        name = on::save_as_name(chosen);
        if (name.isEmpty()) {
            restore_view();
            return;
        }
    }
    // The complete brush file (image and settings) goes beside the photo, or beside the chosen name: only markings
    // that hold a correction and were changed, or whose settings were. A file that cannot be written asks first.
    if (brush_file::has_two_values(image_brush) && (brush_changed || settings_changed)) {
        const QString brush_target = ask_name ? name + QStringLiteral(".brush") : file_names::brush_path(photo);
        if (write_brush_asking(brush_target, false) == brush_answer::stay) {
            restore_view();
            return;
        }
    }

    if (!dialog.isVisible()) {
        update_output_file_name();
        show_saving_dialog(false, 1);
        kv::process_events();
    }
    // Cancelling while the events above ran ends the save before anything is written. Its own bar counts its steps;
    // inside a folder run or an automatic save it is one step of theirs. Save As writes under a name of the user's:
    // no result of the output folder's.
    if (!cancel_calls_off(photo, folder_run::writer::other, cancelled_before))
        save_shown_result(name, target, folder_run::writer::other, !inside_other_save);
    restore_view();
    dialog.hide();
    is_busy_saving = false;
}

bool MainWindow::save_shown_result(QString& name, const save_target& target, folder_run::writer by, bool show_steps) {
    const QString photo = current_photo_path();
    // What it is made from is counted only where the folder run's record keeps it: during the run, and after it for
    // the photos the record holds. A name of the user's is no result of the output folder's.
    std::optional<result_inputs> made_from;
    if (name.isEmpty() && folder_save.keeps(photo)) made_from = result_inputs_now(target);
    const bool cancelled_before = folder_save.cancelled();
    const auto called_off = [this, photo, by, cancelled_before] {
        return cancel_calls_off(photo, by, cancelled_before);
    };
    bool saved = false;
    try {
        const save_under_way under_way(*this);
        const identity_lut_scope identity(*this);
        dz_dialog_saving& dialog = saving();
        QProgressBar& bar = *dialog.progress_bar;
        // The bar draws each raise at once: it moves while the save works, and the announcement takes the last step.
        const auto step = [&bar] { bar.setValue(bar.value() + 1); };
        if (show_steps) {
            bar.setRange(0, 3 + int(target.formats.size()));
            bar.setValue(0);
        }
        const std::shared_ptr<result_write> w =
            compose_result(name, target, called_off, show_steps ? step : std::function<void()>());
        if (!w) return false;
        kv::profiling_timer timer("save: writing");
        bool first_file = true;
        w->write(
            [this, &w, &first_file, show_steps, &step](const QString& path) {
                if (w->into_photo_folder) newcomers.add_known(path);
                // The file before this one is written.
                if (show_steps && !first_file) step();
                first_file = false;
            },
            called_off);
        saved = announce_result(*w);
    } catch (const std::bad_alloc&) {
        give_up_save_for_memory(photo,
                                name.isEmpty() ? target.folder : file_names::folder_of(photo_listing::clean_path(name)),
                                kv::ran_out_of_memory_text("it was saved"), false);
        return false;
    }
    if (saved && made_from) folder_save.note_written(photo, by, *made_from);
    return saved;
}

bool MainWindow::cancel_calls_off(const QString& photo, folder_run::writer by, bool cancelled_before) const {
    if (!folder_save.cancelled() || folder_save.owes(photo)) return false;
    return by == folder_run::writer::beside || !cancelled_before;
}

bool MainWindow::run_write_called_off(const QString& photo) const {
    return folder_save.cancelled() && !folder_save.owes(photo);
}

void MainWindow::give_up_save_for_memory(const QString& photo, const QString& folder, const std::string& words,
                                         bool of_folder_run) {
    // The photo stays: only the save is given up.
    photo_loads_.settle_give_up();
    if (of_folder_run) {
        qWarning().noquote() << "slot_save_folder: left out" << QString::fromStdString(kv::printable_path(photo)) << "-"
                             << QString::fromStdString(words);
        return;
    }
    qWarning().noquote() << "save:" << QString::fromStdString(kv::printable_path(photo)) << "not saved -"
                         << QString::fromStdString(words);
    // A folder run under way goes on without waiting for an answer.
    if (folder_save.running()) return;
    kv::message_box::memory_failure(tr("Error: Saving failed at: %1").arg(folder),
                                    tr("Can't save at:\n\"%1\"\n%2").arg(folder, QString::fromStdString(words)));
}

std::shared_ptr<result_write> MainWindow::compose_result(QString& name, const save_target& target,
                                                         const std::function<bool()>& called_off,
                                                         const std::function<void()>& step) {
    // A control's request that still waits belongs in the written result.
    flush_requested_update();
    kv::profiling_timer timer("save");
    const QString photo = current_photo_path();
    // The folder is the target's, taken once: the event passes below may answer a change of the output folder, which
    // moves no part of this save.
    QString folder = target.folder;
    // A picture of the result that cannot be made fails this save, not the photo.
    const std::uint64_t failures = allocation_failures_;
    const auto fail_on_allocation_failure = [&] {
        if (allocation_failures_ == failures) return;
        photo_loads_.settle_give_up();
        keying_stale = true;
        throw std::bad_alloc();
    };
    if (name.isEmpty()) {
        const on::output_folder_choice choice = on::choose_output_folder(target.folder, photo_folder);
        folder = choice.folder;
        // The window keeps the folder chosen (the "output" subfolder) unless another was set since the save was
        // asked.
        if (path_save == target.folder) {
            path_save = choice.folder;
            update_output_file_name();
        }
        // Built from the photo's name, never from the line's text (the remote folder change shows a bare folder).
        name = on::output_name(folder, photo, target.postfix);
    }
    const int sums_before = image_sums_read;
    border_shrink(false, true);
    timer.step("A");
    if (step) step();

    const image_photo& source = working_photo();
    if (!source.is_valid()) return nullptr;
    // Never moved from here on: the composed image borrows the output's rows.
    const auto w = std::make_shared<result_write>(source.width(), source.height());
    fail_on_allocation_failure();
    // Opaque black, filled in stripes: the first touches of a fresh full-size image are most of its cost.
    image_argb& output = w->rows;
    if (!output.isNull())
        kv::image_threaded_process<kv::image_crossbreed, 0>(output, output.rect(), [](image_argb& out, QRect r) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::fill_n(out.scanline(y), out.width(), kv::pixel_argb::from_value(0xFF000000u));
        });
    {
        kv::image_access_argb32 photo_view = const_cast<image_photo&>(source).to_image_access_argb32();
        const QRect r = shrink_rect.toRect();
        std::unique_ptr<update_images_parameters> params(new update_images_parameters{
            QRect(), this, photo_view, image_mask_rotated, image_stain_mask, image_mask_optimized, image_brush,
            image_polygon_mask, output, QRectF(r.x(), r.y(), r.width(), r.height()), false, 3});
        // A photo keyed for the views by the last update (a folder run's, or the one after a control's change) is
        // not keyed again: the run checks that the mask's inputs are still those.
        mask_reusable = keyed_by_update_ >= 0 && keyed_by_update_ == update_count;
        const int reused_before = reused_mask_runs;
        // Nothing wrote the masks and the brush since the search above read their checksums: an update that takes
        // the views' mask, and the search below, take them as read.
        image_sums_hold = image_sums_read != sums_before;
        update_images(std::move(params));
        // A save that took the views' mask left the masks as the views' update made them: a view update that
        // follows may still take them.
        if (reused_mask_runs != reused_before) keyed_by_update_ = update_count;
    }
    // The written crop must come from the subject of these masks. The search above finds nothing to search
    // while the masks still have the previous photo's size (a photo loaded without an update), and the
    // update's own search is skipped when it follows the previous save's within a tenth of a second.
    border_shrink(false, true);
    image_sums_hold = false;
    fail_on_allocation_failure();
    keying_stale = false;
    timer.step("update_images");
    if (step) step();

    // The plain backgrounds are composed from the output's own rows, which the composed image borrows: output
    // outlives it.
    image_photo& composed = w->composed;
    keep_frame_composable();
    if (view && view->background_type == 3)
        save_with_background(composed, name, output);
    else
        output_composition::compose_plain_for_saving(composed, name, output, output_parameters());
    fail_on_allocation_failure();
    composed.tags = source.tags;
    timer.step("B");
    if (step) step();

    if (called_off()) return nullptr;

    w->folder = folder;
    w->photo = photo;
    w->into_photo_folder = photo_listing::same_folder(folder, photo_folder);
    w->files = result_files(name, photo, target);
    return w;
}

std::vector<result_write::file> MainWindow::result_files(QString& name, const QString& photo,
                                                         const save_target& target) const {
    const int compression = target.png_compression;
    std::vector<result_write::file> files;
    for (const on::format format : target.formats) {
        result_write::file f;
        f.path = on::path_for_format(name, format);
        if (format == on::format::png) {
            f.value = compression == 0 ? 100 : compression == 1 ? 0 : std::min(11 * compression, 99);
            f.type = compression <= 1 ? 2 : 0;
        } else if (format == on::format::jpeg) {
            f.value = target.jpeg_quality;
        }
        f.format = format;
        // A result must never replace the photo or its brush file (a postfix-less name in the photo's folder).
        f.refused = on::would_overwrite_photo(f.path, photo);
        files.push_back(f);
    }
    return files;
}

result_write::save_memory MainWindow::save_cost(const output_composition::output_parameters& output) const {
    QString no_name;
    return result_write::save_cost(result_files(no_name, QString(), save_target_now()),
                                   output_composition::planned_composition(output));
}

bool MainWindow::announce_result(const result_write& w) {
    const QString photo = QString::fromStdString(kv::printable_path(w.photo));
    // A Cancel ends a write only before a file: the files in place are the result, and are announced.
    if (w.cancelled && w.files_written == 0) {
        qInfo().noquote() << "save: no result of" << photo << "written - the Cancel came before its files";
        if (w.of_folder_run) folder_save.note_left_out(w.photo, QStringLiteral("the Cancel came before its files"));
        return false;
    }
    if (w.cancelled) {
        QStringList left;
        for (const QString& path : w.left_unwritten()) left << QString::fromStdString(kv::printable_path(path));
        qWarning().noquote() << "save: the Cancel left" << left.join(QStringLiteral(", ")) << "of" << photo
                             << "unwritten";
    } else if (!w.out_of_memory.empty()) {
        give_up_save_for_memory(w.photo, w.folder, w.out_of_memory, w.of_folder_run);
    } else if (!w.all_written) {
        kv::message_box::critical(
            nullptr, tr("Error: Saving failed at: %1").arg(w.folder),
            tr("Can't save at:\n\"%1\"\nIs the dir writeable and reachable? Is the drive plugged in / reachable?")
                .arg(w.folder));
    }
    const bool announced = (w.all_written || w.cancelled) && !w.last_path.isEmpty();
    const bool complete = w.all_written && !w.cancelled;
    if (w.of_folder_run) {
        // A LoadFiles of the photo that reached the program before this announcement is answered by this result: the
        // commands waiting on the connection are counted first, also those the event loop has not read yet.
        if (complete) {
            ipc_server.take_in_waiting();
            folder_save.note_written(w.photo, folder_run::writer::run, w.made_from, ipc_server.commands_received());
        } else {
            folder_save.note_left_out(w.photo, w.cancelled
                                                   ? QStringLiteral("the Cancel left some of its files unwritten")
                                                   : QStringLiteral("its result could not be written"));
        }
    }
    if (announced && on_image_saved) on_image_saved(w.last_path);
    dz_dialog_saving& dialog = saving();
    dialog.progress_bar->setValue(dialog.progress_bar->value() + 1);
    dialog.update_time();
    return complete;
}

void MainWindow::start_folder_write(std::shared_ptr<result_write> w) {
    // A cancel (also one given while the write before was announced) ends the run: nothing more starts, but for a
    // result another command left to the run.
    if (run_write_called_off(w->photo)) {
        finish_folder_write();
        return;
    }
    // The detector must know the files before they appear; it is not to be asked from the writer thread.
    if (w->into_photo_folder)
        for (const result_write::file& f : w->files)
            if (!f.refused) newcomers.add_known(f.path);
    // The metadata tool is started from this thread: a first request from the writer would make its worker there.
    kv::exiftool::start();
    // Two in flight at most: the turn before waited for its own predecessor.
    finish_folder_writes_but_latest();
    // Behind a write still in flight, this one's files wait for that one's announcement before they are named.
    if (!folder_writes_.empty()) w->turn = std::make_shared<naming_turn>();
    w->of_folder_run = true;
    w->landed = result_file_landed;
    folder_save.note_writing(w->photo);
    folder_write entry;
    entry.writer = folder_writes_.empty() ? 0 : 1 - folder_writes_.back().writer;
    entry.w = w;
    try {
        entry.task = result_writers_[entry.writer].post([w] {
            kv::profiling_timer timer("save: writing on the writer thread");
            w->write(nullptr, [&w] { return w->stop.load(); });
        });
    } catch (const kv::thread_start_error& e) {
        // Without a writer thread the result is written here, after the writes in flight have been announced.
        qWarning().noquote() << "start_folder_write: writes the result of"
                             << QString::fromStdString(kv::printable_path(entry.w->photo)) << "on this thread -"
                             << e.what();
        finish_folder_write();
        w->turn.reset();
        w->write(nullptr, [this, &w] { return run_write_called_off(w->photo); });
        announce_result(*w);
        return;
    }
    folder_writes_.push_back(std::move(entry));
}

void MainWindow::finish_folder_write() {
    while (!folder_writes_.empty()) finish_oldest_folder_write();
}

void MainWindow::finish_folder_writes_but_latest() {
    while (folder_writes_.size() > 1) finish_oldest_folder_write();
}

void MainWindow::finish_oldest_folder_write() {
    if (folder_writes_.empty()) return;
    // A cancel calls off the writes in flight before their next file, but for those of photos another command left to
    // the run: their results are owed whatever becomes of the run.
    const auto called_off = [this](const folder_write& f) { return run_write_called_off(f.w->photo); };
    const folder_write entry = std::move(folder_writes_.front());
    folder_writes_.pop_front();
    // Its turn is still open only when this is called during the announcement of the write before it (an error
    // box's events): it is decided now, for the wait below could not end otherwise.
    if (entry.w->turn) entry.w->turn->decide(!called_off(entry));
    if (called_off(entry)) entry.w->stop = true;
    result_writers_[entry.writer].wait(entry.task);
    if (result_writers_[entry.writer].ran_out_of_memory(entry.task)) {
        // Given up on the writer thread, which named the memory: no box and no announcement, the run goes on.
        qWarning().noquote() << "slot_save_folder: left out"
                             << QString::fromStdString(kv::printable_path(entry.w->photo))
                             << "- its result could not be written";
        folder_save.note_left_out(entry.w->photo, QStringLiteral("its result could not be written"));
        saving().progress_bar->setValue(saving().progress_bar->value() + 1);
    } else {
        announce_result(*entry.w);
    }
    // The next write names its files only now, after this one's announcement; a cancel given there calls it off.
    if (!folder_writes_.empty() && folder_writes_.front().w->turn)
        folder_writes_.front().w->turn->decide(!called_off(folder_writes_.front()));
}
