// The window's own events.
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileOpenEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>
#include <QTimer>
#include <QWindow>

#include <kv/core/event_wait.h>
#include <kv/core/global_flags.h>
#include <kv/core/memory_words.h>
#include <kv/core/misc.h>
#include <kv/core/profiling_timer.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/meta/exiftool.h>
#include <kv/widgets/application.h>
#include <kv/widgets/input_moment.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/message_box.h>
#include <kv/widgets/prompt_provider.h>

#include "files/photo_listing.h"
#include "main_window/dialogs/dz_dialog_saving.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"

bool MainWindow::event(QEvent* e) {
    if (e->type() == QEvent::FileOpen) {
        const QString path = static_cast<QFileOpenEvent*>(e)->file();
        // Two files opened within a second (a photo and its mask dropped together) pair up.
        const bool pairs = last_file_open_.isValid() && last_file_open_.elapsed() <= 1000;
        last_file_open_.start();
        if (!pairs) {
            photo_changes.ask_action(
                QStringLiteral("the file-open event of ") + QString::fromStdString(kv::printable_path(path)),
                [this, path] {
                    // A press on the photo being left ends before its brush file is written.
                    if (view) view->end_press();
                    const auto leaving = leave_photo();
                    // The photo shown stays: a file that follows is a photo of its own, not a mask for this one.
                    if (!leaving) {
                        last_file_open_.invalidate();
                        return;
                    }
                    load_photo(path);
                },
                photo_change::asker::other);
        } else {
            load_mask(path);
        }
    }
    return kv::main_window::event(e);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    kv::main_window::keyPressEvent(event);
    if (view && view->underMouse()) view->viewport()->update();
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    kv::main_window::keyReleaseEvent(event);
    if (view && view->underMouse()) view->viewport()->update();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    kv::main_window::moveEvent(event);
    main_monitor_profile.check_screen(this);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    kv::main_window::resizeEvent(event);
    refresh_views(false);
}

void MainWindow::ask_save(const QString& what, void (MainWindow::*work)(), std::shared_ptr<const void> held) {
    const save_target target = save_target_now();
    photo_changes.ask_save(what, true, [this, work, target, held = std::move(held)]() mutable {
        // Released as the work returns, not whenever the ask is deleted after it.
        const std::shared_ptr<const void> held_while_working = std::move(held);
        asked_target_ = target;
        // Also when the work is given up by a throw (the out-of-memory net).
        const std::shared_ptr<void> taken(nullptr, [this](void*) { asked_target_.reset(); });
        (this->*work)();
    });
}

MainWindow::folder_run_request MainWindow::folder_run_request_now() const {
    // Between a run's turns the window shows the run's photo again and again: an ask is for the photo another command
    // opened during the run, the one the window ends on.
    const QString opened = folder_save.window_photo();
    return folder_run_request{opened.isEmpty() ? photo_listing::clean_path(current_photo_path()) : opened,
                              save_target_now()};
}

bool MainWindow::same_folder_run(const folder_run_request& a, const folder_run_request& b) {
    const QString folder_a = QFileInfo(a.start).absolutePath(), folder_b = QFileInfo(b.start).absolutePath();
    return !a.start.isEmpty() && !b.start.isEmpty() && photo_listing::same_folder(folder_a, folder_b) &&
           photo_listing::same_folder(output_names::output_folder_for(a.target.folder, folder_a),
                                      output_names::output_folder_for(b.target.folder, folder_b));
}

bool MainWindow::ask_folder_run(const QString& what, bool joins_any) {
    const folder_run_request request = folder_run_request_now();
    if (folder_run_asked_or_under_way()) {
        // A second run over the folder would save every photo again, and into the folder in force at its own asking:
        // it joins the run asked for that folder and output folder, under way or waiting.
        const std::shared_ptr<const folder_run_request> asked = folder_run_asked_.lock();
        bool joins = joins_any ||
                     (folder_save.running() ? same_folder_run(request, {folder_save.start_photo(), folder_save_target})
                                            : asked && same_folder_run(request, *asked));
        for (const waiting_folder_run& w : waiting_folder_runs_) joins = joins || same_folder_run(request, w.request);
        if (joins) {
            qInfo().noquote() << QStringLiteral(
                                     "slot_save_folder: %1 joins the folder run asked before: each photo is saved "
                                     "once, where the output folder pointed when that run was asked.")
                                     .arg(what);
            return false;
        }
        // Another folder, or another output folder (a LoadFiles or a SetPath came before it): a run of its own, once
        // the runs before it have ended. Busy from now on.
        qInfo().noquote() << QStringLiteral(
                                 "slot_save_folder: %1 asks for another folder or output folder: its run begins once "
                                 "the folder run under way has ended.")
                                 .arg(what);
        waiting_folder_runs_.push_back({what, request, photo_changes.mark_asked()});
        return true;
    }
    ask_save(what, &MainWindow::slot_save_folder, folder_run_asked(request));
    return true;
}

std::shared_ptr<const MainWindow::folder_run_request> MainWindow::folder_run_asked(const folder_run_request& request) {
    // When the ask ends (its first turn has returned, or it was dropped), a run that waits behind it may begin.
    const std::shared_ptr<const folder_run_request> asked(
        new folder_run_request(request), [window = QPointer<MainWindow>(this)](const folder_run_request* r) {
            delete r;
            if (window) QTimer::singleShot(0, window.data(), [window] { window->ask_waiting_folder_run(); });
        });
    folder_run_asked_ = asked;
    return asked;
}

void MainWindow::ask_waiting_folder_run() {
    if (folder_run_asked_or_under_way() || waiting_folder_runs_.empty()) return;
    const waiting_folder_run next = waiting_folder_runs_.front();
    waiting_folder_runs_.pop_front();
    // Begins at the photo it was asked on, unless the window shows another photo of that folder; into the output
    // folder in force at its asking.
    photo_changes.ask_save(next.what, false, [this, next, asked = folder_run_asked(next.request)] {
        const QString start = next.request.start;
        const QString shown = photo_listing::clean_path(current_photo_path());
        if (QFileInfo(start).isFile() &&
            !photo_listing::same_folder(QFileInfo(shown).absolutePath(), QFileInfo(start).absolutePath()))
            load_photo(start, true, true, true, false);
        asked_target_ = next.request.target;
        const std::shared_ptr<void> taken(nullptr, [this](void*) { asked_target_.reset(); });
        slot_save_folder();
    });
}

void MainWindow::main_view_painted(bool output_view) {
    // Without a picture of the photo there is no composition of it to wait for: the output view shows none.
    const bool composition = output_view && !image_output.isNull();
    if (!photo_loads_.painted(composition)) return;
    // The paint went into the window's buffer, which the window hands over to the window system once all its widgets
    // have painted, before its update (or expose, or resize) returns. The moment is taken then, on the clock the
    // window system's input stamps are carried over to, so that input is compared with what the user could see when
    // making it. A paint outside the window's own events (into a picture of its own) shows nothing on the screen.
    QWidget* top = window();
    const std::uint64_t changes = photo_loads_.changes();
    const QPointer<MainWindow> alive(this);
    const bool handed_over = kv::dispatch_scope::when_returned({top, top->windowHandle()}, [this, alive, changes] {
        if (alive && photo_loads_.reached_window_system(changes, kv::input_moment::window_system_now()) && photo_shown)
            photo_shown();
    });
    if (!handed_over) {
        photo_loads_.not_handed_over();
        return;
    }
    if (photo_painted) photo_painted();
}

bool MainWindow::main_view_can_paint() const {
    if (!view || !view->viewport()->isVisible() || view->viewport()->rect().isEmpty() || view->window()->isMinimized())
        return false;
    const QWindow* handle = view->window()->windowHandle();
    return handle && handle->isExposed();
}

bool MainWindow::is_busy() const { return is_busy_saving || photo_changes.asked() > 0 || is_busy_newcomer_queue; }

void MainWindow::give_up_work_under_way(const kv::out_of_memory_report& report) {
    // Work below the event that failed is still on the stack (it waits with events: a box, a save's event passes, a
    // read; or it sent the event itself): it goes on, and ends itself.
    if (!report.outermost || kv::event_wait::depth() > 0) return;
    const bool run = folder_save.running();
    if (run) {
        // The net's line above has the memory words.
        qWarning().noquote() << "slot_save_folder: the run ends at"
                             << QString::fromStdString(kv::printable_path(folder_save.at()))
                             << "- it ran out of memory";
        end_folder_run();
    }
    if (saving_dialog) saving_dialog->hide();
    is_busy_saving = false;
    // Pictures the work left part made are keyed anew by the next update.
    keying_stale = true;
    if (report.user_input && !run)
        kv::message_box::memory_failure(tr("Error"), QString::fromStdString(report.words), QMessageBox::Ok,
                                        QMessageBox::Ok);
}

void MainWindow::run_held_close() {
    if (!close_held_) return;
    close_held_ = false;
    close();
}

void MainWindow::run_held_close_at_quit() {
    // The event loop has ended: a box would wait for its answer for ever. Each is answered as one that the quit
    // closed unanswered in the loop.
    struct unanswered : kv::prompt_provider {
        kv::prompt_answer ask(const kv::prompt_request&, const std::function<kv::prompt_answer()>&) override {
            return kv::prompt_answer();
        }
    } provider;
    kv::prompt_provider* const before = kv::prompt_provider::install(&provider);
    // The saves and folder runs asked before the quit end first, with all their results.
    photo_changes.finish_asked_saves();
    run_held_close();
    kv::prompt_provider::install(before);
    tool_through_quit_.reset();
}

void MainWindow::program_ends() {
    ipc_server.stop_for_quit();
    photo_changes.quit();
}

void MainWindow::quit_program() {
    // The saves and folder runs asked before go on to their end once the event loop has ended (its boxes closed
    // unanswered), with the metadata tool they began with and a saving dialog that says the program closes then; a
    // close held now, or later by the work still on the stack, runs then, and the window it deletes goes right after.
    program_ends();
    saving().say_program_closes_after();
    if (!tool_through_quit_) tool_through_quit_ = kv::exiftool::hold_through_quit();
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &MainWindow::run_held_close_at_quit,
            Qt::UniqueConnection);
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A close that arrives while work waits with events (a load, a save, a folder run's turn, a box: the remote
    // Quit's close or the window's close button) would close the window under that work, and one that arrives while
    // a save or a folder run is asked would close it before their results are written: it is held and runs once the
    // work has returned and those have ended.
    if (photo_change::work_waits() || photo_changes.asked() > 0) {
        event->ignore();
        if (!close_held_) {
            close_held_ = true;
            photo_changes.when_idle([this] { run_held_close(); });
        }
        return;
    }
    // From here the close is under way: a newcomer, the peer's commands, a file opened or a save asked while its
    // questions are open or its result is written would leave or write the photo under them. They wait, and run once
    // the close returns without being taken (the user chose to stay), whichever way it returns, or are dropped as the
    // program ends.
    photo_change::closing closing(photo_changes);
    // A folder run's result still being written is finished, and announced, while the window is whole.
    finish_folder_write();
    // The window closes only once the photo's markings are on the drive, or the user keeps it open (a station under
    // remote control writes no brush file at its close: the peer saves the brushes it wants).
    const bool writes_brush = !kv::global_flags::get("in_remote_mode", false);
    const std::optional<leaving_photo> leaving = writes_brush ? leave_photo() : std::nullopt;
    if (writes_brush && !leaving) {
        event->ignore();
        return;
    }
    if (cb_auto_save && cb_auto_save->isChecked() &&
        !settings.value(settings_keys::auto_save_only_when_loading, false).toBool() && !shown_result_on_drive()) {
        const int answer = kv::message_box::question(
            this, tr("Save current image?"),
            tr("You have activated the \"auto save\" function and the current image was not saved so far.\nDo you "
               "want to save it before closing Orvessa?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort, QMessageBox::Yes);
        if (answer == QMessageBox::Abort) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Yes && !settings.value(settings_keys::auto_save_only_when_loading, false).toBool())
            auto_save();
        // The box ends without an answer only when the program quits: the photo goes unsaved, as after No.
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            qInfo("closeEvent: \"Save current image?\" ended unanswered: '%s' is left unsaved.",
                  kv::printable_path(current_photo_path()).c_str());
    }
    settings.setValue(settings_keys::window_geometry, saveGeometry());
    if (external_view) external_view->close();
    kv::main_window::closeEvent(event);
    if (!event->isAccepted()) return;
    brush_written_at_close_ = writes_brush;
    closing.taken();
    program_ends();
}

void MainWindow::apply_d50_fallback_profile_setting() {
    const QString value =
        QSettings().value(QString::fromLatin1(settings_keys::d50_fallback_profile), QStringLiteral("srgb")).toString();
    const int before = kv::image_freeimage::d50_fallback_profile;
    if (value == QLatin1String("srgb")) {
        kv::image_freeimage::d50_fallback_profile = 0;
    } else if (value == QLatin1String("adobe")) {
        kv::image_freeimage::d50_fallback_profile = 1;
    }
    // The buffered photos were converted into the old fallback.
    if (kv::image_freeimage::d50_fallback_profile != before) images_buffer.clear();
}

void MainWindow::auto_save() {
    if (!cb_auto_save || !cb_auto_save->isChecked()) return;
    // Written once for its coming in: again only once something was changed on it; and never beside the folder run
    // that writes it.
    switch (who_writes_shown()) {
        case folder_run::who::on_drive:
            return;
        case folder_run::who::the_run:
            qInfo().noquote() << "auto_save:" << QString::fromStdString(kv::printable_path(image_input_path))
                              << "is saved by the folder run under way";
            return;
        case folder_run::who::this_save:
            break;
    }
    dz_dialog_saving& dialog = saving();
    // Every other save has ended before anything else starts, but a folder run shows the dialog from its first photo
    // to its last.
    if (dialog.isVisible()) {
        if (folder_save.running()) save_beside_folder_run();
        return;
    }
    const std::shared_ptr<const void> asked = photo_changes.mark_asked();
    const save_target target = save_target_now();
    kv::profiling_timer timer("void MainWindow::auto_save()");
    dialog.start(false);
    dialog.raise();
    kv::process_events();
    try {
        const identity_lut_scope identity(*this);
        kv::process_events();
        if (image_input.is_valid()) {
            QString name;
            save_shown_result(name, target, folder_run::writer::other, false);
        }
        kv::process_events();
    } catch (const std::bad_alloc&) {
        // No identity table for the save: it is given up, and whatever was to follow goes on.
        give_up_save_for_memory(current_photo_path(), target.folder, kv::ran_out_of_memory_text("it was saved"), false);
    }
    kv::process_events();
    dialog.hide();
}

void MainWindow::save_beside_folder_run() {
    // The run saves its own photos, once each. A photo that came in between two of them (the peer's, a newcomer) is
    // saved now, as it would be after the run, inside the run's dialog, which goes on showing the run's progress.
    if (shows_folder_run_photo() || !image_input.is_valid()) return;
    const std::shared_ptr<const void> asked = photo_changes.mark_asked();
    // The run's results written so far are announced first, and no result of the run is made beside this one.
    finish_folder_write();
    QProgressBar& bar = *saving().progress_bar;
    const int run_progress = bar.value();
    QString name;
    save_shown_result(name, save_target_now(), folder_run::writer::beside, false);
    bar.setValue(run_progress);
}

folder_run::who MainWindow::who_writes_shown() const {
    // The record knows the photo as its last opening showed it; the run's own loads are the run's business. A photo the
    // record does not hold, outside a run, has nothing to ask it.
    if (!image_input.is_valid() || opening_load_ != photo_loads_.count()) return folder_run::who::this_save;
    if (!folder_save.keeps(image_input_path)) return folder_run::who::this_save;
    return folder_save.who_writes(image_input_path, result_inputs_now(save_target_now()));
}

bool MainWindow::shown_result_on_drive() const { return who_writes_shown() == folder_run::who::on_drive; }

bool MainWindow::fallback_brush_exists() const {
    const QString path = settings.value(settings_keys::settings_fallback_brush).toString();
    return !path.isEmpty() && QFile::exists(path);
}
