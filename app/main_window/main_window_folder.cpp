// Folder work of the window: stepping through photos and backgrounds, the folder run, removing the current photo
// with its results, and the folder watch with the newcomer detector. The choices are made in files/
// (folder_stepping, folder_run, photo_removal, newcomer_queue, folder_watch); this side loads, saves and asks.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <kv/core/event_wait.h>
#include <kv/core/memory_words.h>
#include <kv/core/misc.h>
#include <kv/core/profiling_timer.h>
#include <kv/image/io/decoder_process.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/message_box.h>

#include "files/folder_stepping.h"
#include "files/growing_file.h"
#include "files/photo_listing.h"
#include "files/photo_removal.h"
#include "main_window/dialogs/dz_dialog_saving.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/kv_graphics_view_navigation.h"

namespace fs = folder_stepping;

namespace {

/// The Retry/Cancel box of a folder that lists nothing; true for Retry.
bool retry_empty_folder(const QString& folder) {
    return kv::message_box::critical(
               nullptr, QCoreApplication::translate("MainWindow", "Error: Empty directory: %1").arg(folder),
               QCoreApplication::translate("MainWindow",
                                           "Can't step through a directory that is empty or can't be reached:\n\"%1\"\n"
                                           "Does it still exist? Is the drive plugged in / reachable?")
                   .arg(folder),
               QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry) == QMessageBox::Retry;
}

bool auto_save_only_when_loading(QSettings& settings) {
    return settings.value(settings_keys::auto_save_only_when_loading, false).toBool();
}

}  // namespace

// ---- Stepping ----

bool MainWindow::photo_next_or_prev(bool load, bool update, bool save_current_brush, bool backward, bool load_brush) {
    photo_change::entering("bool MainWindow::photo_next_or_prev(bool, bool, bool, bool, bool)");
    kv::profiling_timer timer("photo_next_or_prev");
    const QString current = current_photo_path();
    if (current.isEmpty()) return false;
    // A press on the photo being left ends before its brush file and result are written, as its release would.
    if (load && view) view->end_press();
    // Only the photo being left gets its brush file: a run with the current settings must not write them into
    // the brush files of the photos it passes.
    const std::optional<leaving_photo> leaving = save_current_brush ? leave_photo() : std::nullopt;
    if (save_current_brush && !leaving) return false;
    if (load && !auto_save_only_when_loading(settings)) auto_save();

    const QSize old_size(working_photo().width(), working_photo().height());
    // A photo the decoder program gave up on is reported by the load and stepped over, once round the folder at
    // most.
    QString from = current;
    for (;;) {
        fs::step s;
        for (;;) {
            s = fs::step_photo(from, backward);
            if (s.result != fs::outcome::empty_folder) break;
            if (!retry_empty_folder(s.folder)) return false;
        }
        if (s.result != fs::outcome::stepped) return false;
        photo_folder = s.folder;
        if (le_open_file_input) le_open_file_input->setText(s.path);
        if (!load) {
            update_output_file_name();
            return true;
        }
        const QString target = photo_listing::clean_path(s.path);
        load_photo(s.path, update, true, load_brush, true);
        if (image_input_path == target) break;
        const bool refused = !kv::decoder_process::earlier_refusal(target).empty();
        if (refused && target != photo_listing::clean_path(current)) {
            from = target;
            continue;
        }
        // Cancelled or unreadable: the window still shows the photo it left, and names it, so that its brush file
        // and results keep their own names.
        if (le_open_file_input) le_open_file_input->setText(current);
        update_output_file_name();
        return false;
    }
    if (!working_photo().is_valid()) return false;
    update_output_file_name();
    if (old_size != QSize(working_photo().width(), working_photo().height()) && b_zoom_fit)
        QTimer::singleShot(0, b_zoom_fit, &QAbstractButton::click);
    settings_changed = false;
    return true;
}

void MainWindow::background_next_or_prev(bool backward) {
    const QString current = le_background ? le_background->text() : background_path;
    if (current.isEmpty()) return;
    settings.setValue(settings_keys::settings_file_last_background, current);
    reset_background_blur();
    fs::step s;
    for (;;) {
        s = fs::step_background(current, backward);
        if (s.result != fs::outcome::empty_folder) break;
        if (!retry_empty_folder(s.folder)) return;
    }
    if (s.result == fs::outcome::not_listed) {
        kv::message_box::critical(nullptr, tr("Error: Couldn't step through the background images"),
                                  tr("Couldn't step through the background images. Try reloading a background image."));
        return;
    }
    if (s.result != fs::outcome::stepped) return;
    const QString before = background_path;
    const QSize old_size(image_background_work.width(), image_background_work.height());
    load_background(s.path, true, false);
    if (background_path == before) return;  // cancelled: nothing changes
    if (le_background) le_background->setText(background_path);
    if (view) {
        view->background_type = 3;
        view->viewport()->update();
    }
    settings_changed = true;
    update_images();
    // A background of another size is fitted, as a photo of another size is when stepping.
    if (old_size != QSize(image_background_work.width(), image_background_work.height()) && b_zoom_fit)
        QTimer::singleShot(0, b_zoom_fit, &QAbstractButton::click);
}

// ---- The folder run ----

bool MainWindow::load_for_folder_run(const QString& photo) {
    const std::uint64_t before = folder_run_load_;
    // A photo set aside that the run does not open again now is the run's no longer. The load takes the one it
    // opens.
    if (photo_listing::clean_path(photo) != folder_run_aside_.path) folder_run_aside_ = folder_run_aside();
    // A photo that came in between two turns is left now: with "Auto Save" on leaving a photo, it is saved first,
    // with its own settings.
    if (!shows_folder_run_photo() && !auto_save_only_when_loading(settings)) auto_save();
    // Another command's photo shown now has brought its brush file's settings: a "Current settings" run keys its own
    // photos with the settings it began with.
    if (folder_start_settings && !shows_folder_run_photo()) restore_folder_start_settings();
    load_photo_as(load_purpose::run_turn, photo, true, !use_current_settings_for_folder, false);
    return folder_run_load_ != before && working_photo().is_valid();
}

namespace {

void log_left_out(const QString& photo, const std::string& why) {
    qWarning().noquote() << "slot_save_folder: left out" << QString::fromStdString(kv::printable_path(photo)) << "-"
                         << QString::fromStdString(why);
}

// A photo a folder run could not open is left out with a line, unless it was refused for memory: the refusal's own
// line names it with the memory words.
void log_not_opened(const QString& photo, const std::string& why) {
    if (kv::image_freeimage::memory_refusal_cause(photo_listing::clean_path(photo)).empty()) log_left_out(photo, why);
}

}  // namespace

void MainWindow::slot_save_folder() {
    photo_change::entering("void MainWindow::slot_save_folder()");
    dz_dialog_saving& dialog = saving();
    if (!can_save_output()) {
        // A run under way ends with the turn its checks stopped (their box has hidden its dialog): no turn of it is
        // asked any more, and a run asked later is a run of its own, not joined to this one.
        if (folder_save.running()) {
            end_folder_run();
        } else {
            finish_folder_write();
            photo_ahead.drop();
        }
        return;
    }
    const bool first_turn = !folder_save.running();

    if (first_turn) {
        const QString shown = current_photo_path();
        if (shown.isEmpty() || !folder_save.start(photo_listing::clean_path(shown))) {
            // No run begins and the photo stays shown: nothing is lost when its file cannot be written (logged).
            (void)write_brush();
            return;
        }
        ++folder_runs_begun_;
        // Every result goes where the output folder pointed when the run was asked.
        folder_save_target = asked_target_ ? *std::exchange(asked_target_, std::nullopt) : save_target_now();
        // The photo the window shows now is the run's first.
        folder_run_load_ = photo_loads_.count();
        // Shown as it was read before "Ignore orientation" or the fallback profile changed, it is read again: the run
        // writes every photo as the choices in force at its start read it. Its markings reach its brush file first.
        if (image_input.is_valid() && image_input_read_as_ != reading_now()) {
            const std::optional<leaving_photo> leaving = leave_photo();
            if (!leaving) {
                qWarning().noquote() << "slot_save_folder: the run does not begin at"
                                     << QString::fromStdString(kv::printable_path(folder_save.at()))
                                     << "- its brush file could not be written";
                end_folder_run();
                return;
            }
            load_for_folder_run(folder_save.at());
        }
        // Every photo takes the start photo's corrections, and the start photo gets them back at the end.
        if (use_current_settings_for_folder) {
            folder_start_corrections = std::make_unique<const photo_corrections>(current_corrections());
            folder_start_settings =
                std::make_unique<const brush_packet::brush_settings>(brush_settings_from_controls());
        }
    } else if (!dialog.isVisible() || folder_save.cancelled() || folder_save.is_saved(folder_save.at())) {
        // The run ends here (cancelled, its dialog closed, or its photo already saved). The photo it shows keeps its
        // markings in its brush file without a box: one whose file cannot be written is named in the log. A cancelled
        // run ends once the commands that came in before the Cancel have run.
        if (!use_current_settings_for_folder && shows_folder_run_photo()) (void)write_brush();
        end_folder_run_after(folder_save.received_before_cancel());
        return;
    }
    // The photo this turn saves is the one the run stepped to, whatever the window was given to show since.
    const QString current = folder_save.at();

    // The try opens the run's photo again when another command opened another one since the run's own load (between
    // two turns), and composes it. A photo that cannot be opened again is left out and named in the log. No other
    // photo comes in during the turn (every way in waits for it, see `photo_change`); should one come all the same,
    // which `photo_change::entering` reports, the photo is composed again rather than written with another's pixels,
    // and left out after three tries.
    std::shared_ptr<result_write> written;
    // Set when another save wrote this photo's result during the run from what the run's save would make it from.
    bool on_drive = false;
    std::string left_out = "other photos kept being opened while it was saved";
    bool opened = true;
    for (int tries = 0; tries < 3 && !left_out.empty(); ++tries) {
        if (!shows_folder_run_photo() && !load_for_folder_run(current)) {
            left_out = "it could not be opened again after another photo was opened during the run";
            opened = false;
            break;
        }
        if (!shows_folder_run_photo()) continue;
        // The next photo is decoded while this one is keyed and saved. The plan is asked as if this one were saved
        // (it is marked saved in the plan itself once the tries are over): a photo it would find missing now is passed
        // over only when the run steps on, as without the read ahead. The turn before began that read already when it
        // had stepped on to this photo.
        const QString after = folder_save.next_photo_ahead(current, {current});
        if (photo_ahead.pending() != after)
            photo_ahead.start(after, load_upright(), growing_file_limit_ms, prepare_ahead(after));
        // The photo after that one is read from now on as well, beside this photo's composition and the wait for the
        // write before it: its read takes about as long as a whole turn. The step below names it again, as read.
        if (!after.isEmpty()) {
            const QString after_after = folder_save.next_photo_ahead(after, {current, after});
            photo_ahead.follow_with(after_after, load_upright(), growing_file_limit_ms, prepare_ahead(after_after));
        }
        // Shown once the reads are under way: showing it handles the window's pending events.
        if (first_turn && tries == 0) show_saving_dialog(true, folder_save.total());
        if (!shows_folder_run_photo()) continue;
        update_output_file_name();
        // This photo's files are written on a writer thread while the run steps on and keys the next photo. The write
        // before this one is waited for and announced once that photo is open, before the views show it: the window
        // never waits for a write while it opens a photo. This one's files take their names only after that
        // announcement.
        QString name;
        // What the result is made from, taken before the keying: its announcement answers LoadFiles by it.
        const result_inputs made_from = result_inputs_now(folder_save_target);
        if (folder_save.who_writes(current, made_from, true) == folder_run::who::on_drive) {
            qInfo().noquote() << "slot_save_folder:" << QString::fromStdString(kv::printable_path(current))
                              << "has its result on the drive already, saved during the run from the same inputs";
            on_drive = true;
            left_out.clear();
            break;
        }
        try {
            const save_under_way saving(*this);
            const identity_lut_scope identity(*this);
            written =
                compose_result(name, folder_save_target, [this, &current] { return run_write_called_off(current); });
            if (written) written->made_from = made_from;
        } catch (const std::bad_alloc&) {
            // A result whose pictures could not all be made is not written: the photo is left out, and the run goes
            // on.
            written.reset();
            photo_loads_.settle_give_up();
            left_out = kv::ran_out_of_memory_text("its result was made");
            break;
        }
        // A photo opened in an event pass of the composition may have taken the place of this one's pixels or
        // markings: that result is not written, and the photo is composed again.
        if (shows_folder_run_photo())
            left_out.clear();
        else
            written.reset();
    }
    folder_save.mark_saved(current);
    // The photo the run begins at is left only once its markings and settings are on the drive (written after the
    // composition, whose keying of the photo its preview shows): when its brush file cannot be written and the user
    // cancels, the run does not begin and nothing of it is written. Marks made on it while the next photo is read
    // reach that file too.
    const bool leaves_start = first_turn && shows_folder_run_photo();
    const std::optional<leaving_photo> leaving = leaves_start ? leave_photo() : std::nullopt;
    if (leaves_start && !leaving) {
        qWarning().noquote() << "slot_save_folder: the run does not begin at"
                             << QString::fromStdString(kv::printable_path(current))
                             << "- its brush file could not be written";
        written.reset();
        end_folder_run();
        return;
    }
    if (!left_out.empty()) {
        folder_save.note_left_out(current, QString::fromStdString(left_out));
        if (opened)
            log_left_out(current, left_out);
        else
            log_not_opened(current, left_out);
    } else {
        // The photo being left keeps its own settings; with the current settings for the whole folder only the
        // photo the run started on has its brush file written.
        // The run goes on unasked: a photo whose file cannot be written is named in the log.
        if (!first_turn && !use_current_settings_for_folder) (void)write_brush();
        if (written) {
            start_folder_write(std::move(written));
        } else {
            finish_folder_write();
            // Its result stands on the drive: the photo is done as if the run had written it.
            if (on_drive) {
                dialog.progress_bar->setValue(dialog.progress_bar->value() + 1);
                dialog.update_time();
            }
        }
    }

    // Step on to the next photo of the plan; one that cannot be loaded counts as done and is stepped over.
    QString from = current;
    for (;;) {
        const QString next = folder_save.next_photo(from);
        const bool cancelled = !dialog.isVisible() || folder_save.cancelled();
        if (next.isEmpty() || cancelled) {
            // The last result is written and announced before the window opens its last photo: that photo is weighed
            // against memory that the result's pictures and the encoder no longer take, as it would be without them,
            // and nothing is saved beside it any more. Photos left to a cancelled run get their results first.
            finish_folder_write();
            save_owed_results();
            // The window ends on the last photo another command opened during the run, with its own brush file, as
            // that command had opened it; otherwise a complete run steps on once more, back to the photo it began at,
            // as its last step always would.
            if (!folder_save.window_photo().isEmpty()) {
                show_photo_opened_during_run();
            } else {
                const QString start = folder_save.start_photo();
                if (!cancelled && start != photo_listing::clean_path(current_photo_path()) &&
                    QFileInfo(start).isFile()) {
                    photo_ahead.drop();
                    load_for_folder_run(start);
                }
            }
            end_folder_run_after_waiting_asks();
            return;
        }
        // A photo read ahead that the run no longer steps to (deleted meanwhile) is not kept beside the next.
        if (photo_ahead.pending() != next) photo_ahead.drop();
        // The photo after it is read at once, beside it, and then while it is keyed and composed: asked as if it were
        // saved, as the next turn asks.
        const QString after_next = folder_save.next_photo_ahead(next, {next});
        photo_ahead.follow_with(after_next, load_upright(), growing_file_limit_ms, prepare_ahead(after_next));
        // The photo read after that one, a turn later, is looked at now: when it stays as it is until its read, the
        // turn's time counts for the wait for a file still being written, and its read need not sleep.
        if (!after_next.isEmpty()) {
            photo_ahead.look_ahead(folder_save.next_photo_ahead(after_next, {next, after_next}));
        }
        // Keyed for the views as well: they show the photo being saved, never the previous one over its frame. The
        // run is at it from the load on.
        folder_save.move_to(next);
        if (load_for_folder_run(next)) break;
        log_not_opened(next, "it could not be opened");
        folder_save.mark_saved(next);
        folder_save.note_left_out(next, QStringLiteral("it could not be opened"));
        from = next;
    }
    finish_folder_writes_but_latest();
    update_output_file_name();
    kv::process_events();
    // The run's next turn opens its own photo, whatever was opened between its turns. A run that has ended before
    // it (cancelled, given up) leaves it nothing to do: it never begins a run of its own.
    photo_changes.ask_save(QStringLiteral("the folder run's next photo"), false, [this, run = folder_runs_begun_] {
        if (!folder_save.running() || run != folder_runs_begun_) {
            qInfo("slot_save_folder: a turn of a folder run that has ended starts nothing.");
            return;
        }
        slot_save_folder();
    });
}

void MainWindow::end_folder_run_after_waiting_asks() {
    // Every turn takes in the input and the peer's commands that came while it worked before the next turn begins;
    // the last one does so before the run ends. The peer asks again once it has seen the last announcements while
    // IsBusy still says true, and a click on the window meets the run's saving dialog while it shows: such asks belong
    // to this run, they do not begin a whole new one. Only an ExportAllInFolder can join the run: when the channel
    // holds one, the end waits for it and every command read before it (the work those ask waits until this pass has
    // returned). A cancelled run waits the same way for the commands that came in before its Cancel: a photo one of
    // them opens was asked of the run before the Cancel, and is still left to it. Otherwise the run ends now, and what
    // came meanwhile (a photo, a question, an ask of another kind) runs after its end, as it would had it come a
    // moment later. Asks that come later are runs of their own.
    kv::process_events();
    const quint64 joining = ipc_server.last_waiting([](const QString& command, const QVariantMap& arguments) {
        return command == QLatin1String("DoAction") &&
               arguments.value(QStringLiteral("Name")).toString() == QLatin1String("ExportAllInFolder");
    });
    end_folder_run_after(std::max<std::uint64_t>(joining, folder_save.received_before_cancel()));
}

void MainWindow::end_folder_run_after(std::uint64_t mark) {
    const std::uint64_t run = folder_runs_begun_;
    const auto ends = [this, run] {
        if (folder_save.running() && run == folder_runs_begun_) end_folder_run();
    };
    struct waiting {
        bool done = false;
        /// Held from the moment the end waits: the window is busy until it ends.
        std::shared_ptr<const void> asked;
    };
    const auto wait = std::make_shared<waiting>();
    ipc_server.when_done(mark, this, [this, ends, wait] {
        wait->done = true;
        if (!wait->asked) {
            ends();
            return;
        }
        // Once no work waits, as a way in of its own: its owed saves and the photo it ends on open photos. A quit
        // meanwhile lets the run go on to its end.
        kv::event_wait::when_none(this, [ends, asked = std::move(wait->asked)] {
            const photo_change::asked_work work;
            ends();
        });
    });
    if (!wait->done) wait->asked = photo_changes.mark_asked();
}

void MainWindow::show_photo_opened_during_run() {
    const QString other = folder_save.window_photo();
    if (other.isEmpty() || !QFileInfo(other).isFile()) return;
    // Shown already as its opening (or the owed save that stands for it) put it in place.
    if (opening_load_ == photo_loads_.count() && photo_listing::clean_path(image_input_path) == other) return;
    photo_ahead.drop();
    load_photo_as(load_purpose::reopening, other, true, true, false);
    update_thumbnails();
}

bool MainWindow::save_owed_results() {
    const QStringList owed = folder_save.owed();
    if (owed.isEmpty()) return false;
    // Opened as the command that left it to the run opened it, with its own brush file, and saved as a save beside
    // the run is, into the run's output folder. No Cancel calls these off (`cancel_calls_off`): they are owed whatever
    // becomes of the run. Each is tried once: its record says what came of it.
    const photo_change::asked_work open;
    bool opened = false;
    for (const QString& photo : owed) {
        const QString printable = QString::fromStdString(kv::printable_path(photo));
        if (!QFileInfo(photo).isFile()) {
            qWarning().noquote() << "slot_save_folder: no result for" << printable
                                 << "- it was deleted before the run wrote it";
            folder_save.note_left_out(photo, QStringLiteral("it was deleted before the run wrote it"));
            continue;
        }
        // The photo as the command that left it to the run shows it, or opened again as that command opened it.
        if (opening_load_ != photo_loads_.count() || photo_listing::clean_path(image_input_path) != photo) {
            photo_ahead.drop();
            load_photo_as(load_purpose::owed_save, photo, true, true, false);
            opened = true;
        }
        std::string left_out;
        if (photo_listing::clean_path(image_input_path) != photo || !working_photo().is_valid())
            left_out = "it could not be opened again for the result another command left to the run";
        else if (!border_fits())
            left_out = "the border is too big for the output size";
        if (!left_out.empty()) {
            log_left_out(photo, left_out);
            folder_save.note_left_out(photo, QString::fromStdString(left_out));
            continue;
        }
        qInfo().noquote() << "slot_save_folder: saving" << printable
                          << "- the run ended before it wrote the result another command left to it";
        QString name;
        if (!save_shown_result(name, folder_save_target, folder_run::writer::owed, false))
            folder_save.note_left_out(photo, QStringLiteral("its result could not be written"));
    }
    if (opened) update_thumbnails();
    return opened;
}

void MainWindow::end_folder_run() {
    for (const QString& missing : folder_save.missing())
        qWarning().noquote() << "slot_save_folder: passed over" << QString::fromStdString(kv::printable_path(missing))
                             << "(deleted during the run)";
    finish_folder_write();
    photo_ahead.drop();
    // A run that ends before it wrote the photos other commands left to it (cancelled, stopped) owes them their
    // results; the window then ends on the last photo another command opened, as a run that steps to its end does.
    if (save_owed_results()) show_photo_opened_during_run();
    folder_save.finish();
    watch_photo_folder();
    folder_run_aside_ = folder_run_aside();
    folder_start_corrections.reset();
    folder_start_settings.reset();
    saving().hide();
    is_busy_saving = false;
    // Boxes held while the run's dialog showed come from the event loop, one each.
    for (std::function<void()>& ask : std::exchange(asks_after_folder_run_, {}))
        QTimer::singleShot(0, this, std::move(ask));
    // A run asked meanwhile for another folder or output folder begins now.
    ask_waiting_folder_run();
}

// ---- Removing the current photo ----

void MainWindow::slot_remove_single() {
    photo_change::entering("void MainWindow::slot_remove_single()");
    if (!working_photo().is_valid()) {
        kv::message_box::critical(this, tr("Error"), tr("There is no image loaded which could be removed."));
        return;
    }
    if (kv::message_box::question(this, tr("Delete image?"),
                                  tr("Do you really want to delete this photo, brush and saved results?")) !=
        QMessageBox::Yes)
        return;
    const QString photo = photo_listing::clean_path(current_photo_path());
    photo_removal::request r;
    r.photo_path = photo;
    r.output_folder = path_save;
    r.postfix =
        settings.value(settings_keys::settings_file_postfix, settings_keys::settings_file_postfix_default).toString();
    r.background_path = view && view->background_type == 3 ? background_line() : QString();
    const QStringList files = photo_removal::files_to_remove(r);
    QString next = photo_removal::next_photo(photo);
    if (next.isEmpty()) next = photo_folder;

    const std::vector<photo_removal::failure> failures =
        photo_removal::remove_files(files, "void MainWindow::slot_remove_single()");
    if (!failures.empty())
        kv::message_box::critical(
            this, tr("Error"), tr("Some files could not be removed:\n%1").arg(photo_removal::failure_lines(failures)));

    const bool kept_auto_save = cb_auto_save && cb_auto_save->isChecked();
    if (cb_auto_save) cb_auto_save->setChecked(false);
    brush_changed = false;
    settings_changed = false;
    load_photo(next, true, true, true, true);
    if (cb_auto_save) cb_auto_save->setChecked(kept_auto_save);
    if (on_image_removed) on_image_removed(photo);
}

// ---- Folder watch and newcomer detector ----

void MainWindow::photo_folder_filter(QDir& dir) { photo_listing::photo_folder_filter(dir); }

void MainWindow::remove_brush_files(QFileInfoList& entries) { photo_listing::remove_brush_files(entries); }

void MainWindow::update_known_files() {
    const QString& folder = watched_photo_folder.isEmpty() ? photo_folder : watched_photo_folder;
    if (folder.isEmpty()) return;
    newcomers.update_known_files(folder);
}

void MainWindow::watch_folder(const QString& folder, int tries) { photo_watch.watch_folder(folder, tries); }

void MainWindow::watch_photo_folder() {
    // A folder run's folder stays watched while the run lasts, whichever photo another command shows between its
    // turns: a camera goes on shooting into it.
    const QString folder =
        folder_save.running() ? QFileInfo(folder_save.start_photo()).absolutePath() + QLatin1Char('/') : photo_folder;
    if (folder.isEmpty()) return;
    if (photo_listing::clean_folder(folder) != photo_listing::clean_folder(watched_photo_folder)) {
        if (!watched_photo_folder.isEmpty()) photo_watch.stop_watching(watched_photo_folder);
        watched_photo_folder = folder;
        const bool detecting = cb_detect_newcomer && cb_detect_newcomer->isChecked();
        if (newcomers.move_to(folder, detecting) && detecting) {
            is_busy_newcomer_queue = true;
            // Opened by a pass of their own once the work that moved the watch has returned, never inside it.
            QTimer::singleShot(0, this, [this] { newcomer_detector(); });
        }
    }
    if (!photo_watch.is_watching(folder)) watch_folder(folder, 10);
}

void MainWindow::start_folder_watch() {
    connect(&newcomer_watcher, &QFileSystemWatcher::directoryChanged, this,
            [this](const QString&) { newcomer_detector(); });
    connect(&half_second_timer_, &QTimer::timeout, this, &MainWindow::qtimer_every_half_second);
    half_second_timer_.start(500);
}

void MainWindow::qtimer_every_half_second() {
    if (photo_watch.check_vanished()) update_known_files();
    // A file that was empty when listed may have its contents now; the watch is not told when a file grows.
    if (newcomers.waiting_for_empty_files()) newcomer_detector();
}

void MainWindow::newcomer_detector() {
    if (!cb_detect_newcomer || !cb_detect_newcomer->isChecked()) return;
    // A newcomer opens as a photo of its own: never inside the wait of other work (its pass runs once that work has
    // returned, a single pass for every signal that came meanwhile).
    if (newcomer_pass_asked_) return;
    // A change that brought no newcomer (the window's own brush file or result written into the folder) asks for no
    // pass, unless one that opened a file asks for the next; a close holds only a pass that has a file to open.
    if (!newcomers.busy() && newcomers.new_files().isEmpty()) return;
    newcomer_pass_asked_ = true;
    photo_changes.ask_pass(QStringLiteral("the newcomer pass"), [this] {
        newcomer_pass_asked_ = false;
        newcomer_pass();
    });
}

void MainWindow::newcomer_pass() {
    if (!cb_detect_newcomer || !cb_detect_newcomer->isChecked()) return;
    kv::profiling_timer timer("newcomer_detector");
    const auto open = [this](const QString& path) {
        is_busy_newcomer_queue = true;
        // A camera writing in chunks pauses longer than the loader's growth check: wait until the file has
        // been quiet for a moment (files that arrived complete and settled cost nothing).
        wait_until_quiet(path, newcomer_quiet_ms, growing_file_limit_ms, [] { kv::process_events(); });
        // A press on the photo being left ends before its brush file is written.
        if (view) view->end_press();
        const auto leaving = leave_photo();
        // The photo shown stays with its markings: the newcomer waits in the folder for a later pass.
        if (!leaving) return false;
        if (!auto_save_only_when_loading(settings)) auto_save();
        load_photo(path, false, true, true, true);
        update_images();
        if (auto_save_only_when_loading(settings)) auto_save();
        brush_changed = false;
        settings_changed = false;
        if (navigation_view) kv::fit_view_to_items(navigation_view);
        return true;
    };
    const auto enabled = [this] { return cb_detect_newcomer && cb_detect_newcomer->isChecked(); };
    // One newcomer a pass: between them the event loop runs (repaints, the remote peer's commands, the deletion of
    // the thumbnail strip's old buttons), and the next pass lists the folder again.
    newcomers.run(open, enabled, &newcomer_watcher, 1);
    if (newcomers.running()) return;
    is_busy_newcomer_queue = newcomers.busy();
    if (newcomers.busy() && enabled()) QTimer::singleShot(0, this, [this] { newcomer_detector(); });
}
