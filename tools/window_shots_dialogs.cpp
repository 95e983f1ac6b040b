// The window-shots tool's pictures of the application's dialogs: settings (with the companion program's colour
// variables), About with its library information, and the saving progress at 3 of 10 after 12.34 s.
#include "window_shots_dialogs.h"

#include <iostream>

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>

#include <kv/dialog_3rd_part_lib_info.h>
#include <kv/dialog_about.h>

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

    kv::dialog_about about(nullptr, true, QStringLiteral("#logobg{ background-image:url(:/images/Head.png);}"), 97, 10);
    about.default_3rdparty_libs(true, true);
    if (!shoot(about, dir, QStringLiteral("about_dialog"), settle)) return 3;
    kv::dialog_3rd_part_lib_info* libraries = kv::dialog_about::make_library_dialog(&about, true, true);
    libraries->setFixedSize(libraries->sizeHint());
    if (!shoot(*libraries, dir, QStringLiteral("library_dialog"), settle)) return 3;

    dz_dialog_saving saving(&window);
    saving.start(true);
    saving.progress_bar->setRange(0, 10);
    saving.progress_bar->setValue(3);
    saving.progress_bar->setTextVisible(true);
    saving.clock.start = kv::profiling_timer::now_ns() - 12340000000LL;
    saving.update_time();
    if (!shoot(saving, dir, QStringLiteral("saving_dialog"), settle)) return 3;
    return 0;
}
