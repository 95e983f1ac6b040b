// The window-shots tool's pictures of the application's dialogs: settings (with the companion program's colour
// variables), the window's About dialog with its library information, and the saving progress at 3 of 10 after 12.34 s,
// also as it stands after a Quit that waits for the run.
#include "window_shots_dialogs.h"

#include <iostream>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>

#include <kv/widgets/dialog_3rd_part_lib_info.h>
#include <kv/widgets/dialog_about.h>

#include "main_window/dialogs/dz_dialog_saving.h"
#include "main_window/dialogs/dz_dialog_settings.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"

namespace {

// Shows the dialog at the screen's top left, lets it paint and writes its picture; prints "dialog NAME W H".
bool shoot(QWidget& dialog, const QString& dir, const QString& name, const std::function<void(int)>& settle) {
    dialog.move(0, 0);
    dialog.show();
    dialog.raise();
    settle(300);
    const QPixmap picture = dialog.screen() ? dialog.screen()->grabWindow(dialog.winId()) : dialog.grab();
    std::cout << "dialog " << name.toStdString() << " " << picture.width() << " " << picture.height() << std::endl;
    const bool saved = picture.save(QDir(dir).filePath(name + QStringLiteral(".png")), "PNG");
    dialog.hide();
    return saved;
}

}  // namespace

int shoot_dialogs(MainWindow& window, const QString& dir, const std::function<void(int)>& settle) {
    QDir().mkpath(dir);
    QSettings companion(QStringLiteral("Zentavo"), QStringLiteral("Quorvel"));
    companion.setValue(QStringLiteral("metadata"),
                       QStringLiteral(R"([{"display_name":"Backdrop colour","code":"backdrop","type":5},)"
                                      R"({"display_name":"Shirt colour","code":"shirt","type":5}])"));
    companion.sync();
    window.settings.setValue(QString::fromLatin1(settings_keys::qv_color_metadata), QStringLiteral("shirt"));
    // The version line shows what the program sets at start.
    QCoreApplication::setApplicationVersion(QStringLiteral(KV_PROJECT_VERSION));

    dz_dialog_settings settings(&window);
    if (!shoot(settings, dir, QStringLiteral("settings_dialog"), settle)) return 3;

    // The About dialog as the window's About button opens it, with its Changelog line.
    window.show_about();
    kv::dialog_about* about = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<kv::dialog_about*>(top)) about = found;
    if (!about) return 3;
    if (!shoot(*about, dir, QStringLiteral("about_dialog"), settle)) return 3;
    kv::dialog_3rd_part_lib_info* libraries = kv::dialog_about::make_library_dialog(about, true, true);
    libraries->setFixedSize(libraries->sizeHint());
    if (!shoot(*libraries, dir, QStringLiteral("library_dialog"), settle)) return 3;

    // The saving progress at 3 of 10 after 12.34 s; then the same after a Quit that waits for the run.
    dz_dialog_saving saving(&window);
    for (const bool after_quit : {false, true}) {
        if (after_quit) saving.say_program_closes_after();
        saving.start(true);
        saving.progress_bar->setRange(0, 10);
        saving.progress_bar->setValue(3);
        saving.progress_bar->setTextVisible(true);
        saving.clock.start = kv::profiling_timer::now_ns() - 12340000000LL;
        saving.update_time();
        const QString name = after_quit ? QStringLiteral("saving_dialog_quit") : QStringLiteral("saving_dialog");
        if (!shoot(saving, dir, name, settle)) return 3;
    }
    return 0;
}
