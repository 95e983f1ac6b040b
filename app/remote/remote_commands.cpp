// The main window's remote commands: the table the companion shooting program drives the window with, the
// notifications it gets back and the picked colour it is handed. Thin over the window's own operations; the
// checks of the paths a peer names live in files/remote_paths.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <kv/core/event_wait.h>
#include <kv/core/global_flags.h>
#include <kv/core/misc.h>
#include <kv/ipc/ipc_v2_response.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/message_box.h>

#include "files/brush_file.h"
#include "files/remote_paths.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"

namespace {

const char* const do_action_signature = "void MainWindow::ipc_do_action(const IPCFunctionArgsType&)";
const char* const set_path_signature = "void MainWindow::ipc_set_path(const QVariantMap&)";
const char* const load_files_signature = "void MainWindow::ipc_load_files(const QVariantMap&)";
const char* const set_brush_signature = "void MainWindow::ipc_set_brush(const QVariantMap&)";
const char* const save_brush_signature = "void MainWindow::ipc_save_brush(const QVariantMap&)";
const char* const query_signature = "QVariant MainWindow::ipc_query(const QVariantMap&) const";
const char* const save_before_signature =
    "QVariant MainWindow::ipc_save_before_folder_switch(const QVariantMap&) const";

}  // namespace

QString MainWindow::remote_server_name = QStringLiteral("kv.orvessa.ipc");

std::function<void(int)> MainWindow::end_process = [](int exit_code) {
    // The window is half built and the event loop never ran: nothing is left to save, so the process ends
    // here, with what it wrote so far on its streams.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(exit_code);
};

void MainWindow::start_remote_mode() {
    qDebug("Enabling IPC remote mode");
    std::cout << "Enabling IPC remote mode" << std::endl;
    QGuiApplication::setApplicationDisplayName(QGuiApplication::applicationDisplayName() +
                                               QStringLiteral(" [Remote Mode]"));
    kv::global_flags::set("in_remote_mode", true);
    register_remote_commands();
    on_image_saved = [this](const QString&) { send_action_done(QStringLiteral("ImageSaved")); };
    on_image_removed = [this](const QString&) { send_action_done(QStringLiteral("ImageRemoved")); };

    // Paused until the window is complete: a command that arrived while a box of the construction waits for
    // the user would otherwise run on a half-built window. The constructor's last step resumes it.
    if (ipc_server.listen(remote_server_name, true)) return;
    const QString error_text = ipc_server.error_string();
    const int error_code = ipc_server.error();
    qCritical("Failed to start IPC server: %s (%d)", qUtf8Printable(error_text), error_code);
    kv::message_box::critical(
        this, tr("Startup failed"),
        tr("The IPC remote mode failed to start.\nError: %1 (%2)").arg(error_text).arg(error_code), QMessageBox::Ok);
    // The companion program learns from the exit code that this station is not serving.
    end_process(EXIT_FAILURE);
}

void MainWindow::register_remote_commands() {
    // The commands that replace the photo or write its brush file wait for the work under way (a save, a question
    // of that work, a read, an update) to return, as the window's own clicks and a close do: they are asked through
    // `photo_changes`, in one order with those, and that work ends on the photo it began with. The others are
    // answered at once; the saves and the folder run they ask for are asked there in turn (`ask_save`).
    using start = kv::ipc_v2::start;
    ipc_server.wait_for_work_under_way([] { return photo_change::work_waits(); },
                                       [this](std::function<void()> go_on) {
                                           photo_changes.ask_pass(QStringLiteral("the peer's held command"),
                                                                  std::move(go_on));
                                       });
    ipc_server.register_void_command(
        QStringLiteral("DoAction"), [this](const QVariantMap& a) { ipc_do_action(a); }, start::at_once);
    ipc_server.register_void_command(
        QStringLiteral("SetPath"), [this](const QVariantMap& a) { ipc_set_path(a); }, start::at_once);
    ipc_server.register_void_command(
        QStringLiteral("LoadFiles"), [this](const QVariantMap& a) { ipc_load_files(a); }, start::after_work_under_way);
    ipc_server.register_void_command(
        QStringLiteral("LoadBrush"), [this](const QVariantMap& a) { ipc_set_brush(a); }, start::after_work_under_way);
    ipc_server.register_void_command(
        QStringLiteral("SaveBrush"), [this](const QVariantMap& a) { ipc_save_brush(a); }, start::after_work_under_way);
    ipc_server.register_command(
        QStringLiteral("Query"), [this](const QVariantMap& a) { return ipc_query(a); }, start::at_once);
    ipc_server.register_command(
        QStringLiteral("SaveBeforeFolderChange"),
        [this](const QVariantMap& a) { return ipc_save_before_folder_switch(a); }, start::at_once);
}

void MainWindow::send_action_done(const QString& name) {
    if (!ipc_server.is_connected()) return;
    ipc_server.send_command_detached(QStringLiteral("ActionDone"), QVariantMap{{QStringLiteral("Name"), name}});
}

void MainWindow::ipc_do_action(const IPCFunctionArgsType& args) {
    qDebug("%s called", do_action_signature);
    if (!args.contains(QStringLiteral("Name"))) {
        qCritical("%s: Invalid IPC message format. Does not contain \"Name\" key", do_action_signature);
        return;
    }
    const QString name = args.value(QStringLiteral("Name")).toString();
    const QByteArray name_text = name.toUtf8();
    if (name == QLatin1String("ExportAllInFolder")) {
        qDebug("IPC: %s called", name_text.constData());
        // Busy from now on, into the output folder of now; or joins the run asked before.
        ask_folder_run(QStringLiteral("ExportAllInFolder"));
    } else if (name == QLatin1String("ActivateWindow")) {
        qDebug("IPC: %s called", name_text.constData());
        activateWindow();
        raise();
    } else if (name == QLatin1String("EnableAutoMode") || name == QLatin1String("DisableAutoMode")) {
        qDebug("IPC: %s called", name_text.constData());
        const bool on = name == QLatin1String("EnableAutoMode");
        if (cb_auto_save) cb_auto_save->setChecked(on);
        kv::global_flags::set("remote_auto_mode", on);
    } else if (name == QLatin1String("RefreshNewcomer")) {
        qDebug("IPC: %s called", name_text.constData());
        update_known_files();
        update_thumbnails();
    } else if (name == QLatin1String("Quit")) {
        qDebug("IPC: %s called", name_text.constData());
        // Neither lands inside work that waits with events: the close is held until it has returned, and the
        // quit ends the event loop only then (`quit_program`).
        QTimer::singleShot(50, this, [this] { close(); });
        QTimer::singleShot(100, qApp, [window = QPointer<MainWindow>(this)] {
            if (window)
                window->quit_program();
            else
                QCoreApplication::quit();
        });
        kv::process_events();
    } else if (name == QLatin1String("IgnoreOrientation")) {
        const bool enabled = args.value(QStringLiteral("Enabled"), false).toBool();
        qDebug("IPC: %s(%d) called", name_text.constData(), int(enabled));
        if (cb_ignore_orientation) cb_ignore_orientation->setChecked(enabled);
    } else {
        std::cerr << "Unknown action for DoAction IPC Call: \"" << name_text.constData() << "\"" << std::endl;
    }
}

void MainWindow::ipc_set_path(const QVariantMap& args) {
    qDebug("%s called", set_path_signature);
    if (!args.contains(QStringLiteral("Name")) || !args.contains(QStringLiteral("Value"))) {
        qCritical("%s: Invalid IPC message format. Does not contain \"Name\" and \"Value\" keys", set_path_signature);
        return;
    }
    const QString name = args.value(QStringLiteral("Name")).toString();
    const QString given = args.value(QStringLiteral("Value")).toString();
    if (name != QLatin1String("ExportLocation")) {
        const QString value = given.endsWith(QLatin1Char('/')) ? given : given + QLatin1Char('/');
        qCritical("%s: Unknown path name '%s'. Value is '%s'", set_path_signature, kv::printable_path(name).c_str(),
                  kv::printable_path(value).c_str());
        return;
    }
    // An empty or relative value would become "/" or a folder relative to wherever the program was started.
    const QString folder = remote_paths::export_folder(given);
    if (folder.isEmpty()) {
        qCritical("%s: Refusing export location '%s': not an absolute path", set_path_signature,
                  kv::printable_path(given).c_str());
        return;
    }
    qInfo("IPC: Setting export location");
    if (le_output_folder) le_output_folder->setText(folder);
    path_save = folder;
    update_output_file_name();
}

void MainWindow::ipc_load_files(const QVariantMap& args) {
    qDebug() << load_files_signature << "called";
    if (!args.contains(QStringLiteral("Photo"))) {
        std::cerr << load_files_signature << " Invalid IPC message format. Does not contain \"Photo\" key" << std::endl;
        return;
    }
    load_photo(args.value(QStringLiteral("Photo")).toString(), true, true, true, true);
    update_thumbnails();
}

void MainWindow::ipc_set_brush(const QVariantMap& args) {
    photo_change::entering(set_brush_signature);
    qDebug("%s called", set_brush_signature);
    if (!args.contains(QStringLiteral("Filename"))) {
        qCritical("%s: Invalid IPC message format. Does not contain \"Filename\" key", set_brush_signature);
        return;
    }
    remote_brush_file = args.value(QStringLiteral("Filename")).toString();
    if (remote_brush_file.isEmpty()) {
        qCritical("%s: Filename is empty or can't be converted to string", set_brush_signature);
        return;
    }
    force_keep_brush = args.value(QStringLiteral("ForceKeepBrush"), false).toBool();
    qInfo("%s: Loading brush '%s', force keep: %d", set_brush_signature, kv::printable_path(remote_brush_file).c_str(),
          int(force_keep_brush));
    QString path = remote_brush_file;
    load_brush(true, path);
    if (image_input_rotated.width() > 0 && image_input_rotated.height() > 0) {
        image_brush = brush_file::fit_to(image_brush, QSize(image_input_rotated.width(), image_input_rotated.height()));
        // Brushes sent in a burst show the last one once.
        request_update(false, true);
    }
}

void MainWindow::ipc_save_brush(const QVariantMap& args) {
    photo_change::entering(save_brush_signature);
    const QString file_name = args.value(QStringLiteral("FileName")).toString();
    if (file_name.isEmpty()) {
        qDebug("%s called", save_brush_signature);
        // The peer asks no box: a failure is logged, as the reply does not carry one.
        (void)write_brush();
        return;
    }
    const std::string printable = kv::printable_path(file_name);
    qDebug("%s(%s) called", save_brush_signature, printable.c_str());
    // The peer names any path it likes: the brush goes only where the user's photos and results already are,
    // and never over a file that is not a brush file.
    const QString refusal = remote_paths::brush_target_refusal(file_name, {photo_folder, path_save});
    if (!refusal.isEmpty()) {
        qCritical("%s: Refusing to write the brush file '%s': %s", save_brush_signature, printable.c_str(),
                  qUtf8Printable(refusal));
        return;
    }
    // The peer asks no box: a failure is logged, as the reply does not carry one.
    (void)write_brush(file_name);
}

QVariant MainWindow::ipc_query(const QVariantMap& args) const {
    qDebug("%s called", query_signature);
    const QString value = args.value(QStringLiteral("Value")).toString();
    if (value == QLatin1String("AutoModeAIActive")) return kv::global_flags::get("remote_auto_ai_mode", false);
    if (value == QLatin1String("AutoModeActive")) return kv::global_flags::get("remote_auto_mode", false);
    if (value == QLatin1String("Version")) return QCoreApplication::applicationVersion();
    if (value == QLatin1String("IsBusy")) {
        // A save or folder run asked and not begun yet is saving already.
        const bool saving = is_busy_saving || photo_changes.asked() > 0;
        const bool busy = is_busy();
        qDebug("ipc_query IsBusy=%d (is_busy_saving=%d, is_busy_newcomer_queue=%d).", int(busy), int(saving),
               int(is_busy_newcomer_queue));
        return busy;
    }
    if (value == QLatin1String("NeedsSaveBeforeFolderSwitch")) {
        return image_input.is_valid() && cb_auto_save && cb_auto_save->isChecked() &&
               !settings.value(settings_keys::auto_save_only_when_loading, false).toBool() && !shown_result_on_drive();
    }
    qCritical("%s: Unknow value '%s'.", query_signature, qUtf8Printable(value));
    return QVariant();
}

QVariant MainWindow::ipc_save_before_folder_switch(const QVariantMap&) {
    qDebug("%s called", save_before_signature);
    const bool needed = !settings.value(settings_keys::auto_save_only_when_loading, false).toBool() && cb_auto_save &&
                        cb_auto_save->isChecked();
    if (!needed) {
        qDebug("%s: Not necessary: Automatically saving right after image is loaded.", save_before_signature);
        return false;
    }
    if (!image_input.is_valid()) {
        qDebug("%s: Not necessary: No input image.", save_before_signature);
        return false;
    }
    if (shown_result_on_drive()) {
        qDebug("%s: Not necessary: The folder run saved this image, and nothing was changed on it since.",
               save_before_signature);
        return false;
    }
    qDebug("%s: Saving result.", save_before_signature);
    // The reply goes out first; the peer learns of the finished save from "ActionDone". The save is of this photo,
    // into the output folder of now, with the settings of now.
    ask_save(QStringLiteral("SaveBeforeFolderChange"), &MainWindow::save_before_folder_change);
    return true;
}

void MainWindow::save_before_folder_change() {
    if (shown_result_on_drive()) {
        qDebug("%s: Not necessary any more: The folder run saved this image since, and nothing was changed on it.",
               save_before_signature);
        return;
    }
    slot_save_single();
}

void MainWindow::send_picked_color(QColor color) {
    qDebug() << "Picked color:" << color;
    const bool in_remote = kv::global_flags::get("in_remote_mode", false);
    const bool pick = settings.value(settings_keys::pick_qv_color_metadata).toBool();
    const QString code = settings.value(settings_keys::qv_color_metadata).toString();
    if (!(in_remote && pick && !code.isEmpty())) {
        qDebug(
            "Not sending picked color to QV. in_remote_mode: %d, pick_qv_color_metadata: %d, "
            "qv_color_metadata: '%s'",
            int(in_remote), int(pick), qUtf8Printable(code));
        return;
    }
    qDebug("Dending picked color to QV. pick_qv_color_metadata: %d, qv_color_metadata: '%s'", 1, qUtf8Printable(code));
    const QVariantMap arguments{{QStringLiteral("Code"), code}, {QStringLiteral("Value"), QVariant(color)}};
    kv::ipc_v2_response* response = ipc_server.send_command(QStringLiteral("SetMetadata"), arguments);
    connect(response, &kv::ipc_v2_response::finished, this, [this, response] {
        int code = -1;
        if (response->succeeded()) {
            // A reply that is no number (a peer that does not know the command answers with nothing) set
            // nothing: it counts as a failed command, not as success.
            bool is_number = false;
            const int replied = response->result().toInt(&is_number);
            if (is_number) code = replied;
        }
        if (code == 0) {
            response->deleteLater();
            return;
        }
        static const std::map<int, QString> texts{
            {1, tr("Metadata variable not found.")},
            {2, tr("Metadata variable not compatible.")},
            {-1, tr("IPC command failed.")},
        };
        const auto known = texts.find(code);
        const QString text = known != texts.end() ? known->second : tr("Unknown error (%1).").arg(code);
        kv::message_box::warning(this, tr("Can't set metadata"),
                                 tr("Can't set metadata variable:\n%1\n\nPlease make sure you have selected a valid "
                                    "color variable in the settings dialog.")
                                     .arg(text),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        response->deleteLater();
    });
}
