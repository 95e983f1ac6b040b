// The Photo panel's steps and fit, and the open dialogs of the Photo and Background panels.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <kv/core/event_wait.h>
#include <kv/core/profiling_timer.h>
#include <kv/core/regular_file.h>
#include <kv/image/io/decoder_process.h>
#include <kv/image/io/image_extensions.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/message_box.h>
#include <kv/widgets/prompt_provider.h>

#include "files/folder_stepping.h"
#include "files/foreground_fit.h"
#include "files/photo_listing.h"
#include "main_window/main_window.h"
#include "main_window/panels/panel_paths.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view_external.h"
#include "views/scene_image.h"

namespace {

QString image_file_filter() {
    return QCoreApplication::translate("MainWindow", "All Supported Image Files") + QStringLiteral(" (") +
           kv::loadable_image_extensions().join(QLatin1Char(' ')) + QStringLiteral(")");
}

}  // namespace

void MainWindow::open_photo_dialog() {
    photo_change::entering("void MainWindow::open_photo_dialog()");
    if (!settings.value(settings_keys::auto_save_only_when_loading, false).toBool()) auto_save();
    const QSize photo_before(image_input_rotated.width(), image_input_rotated.height());
    const QSize mask_before(image_mask_input.width(), image_mask_input.height());

    const QString start = panel_paths::existing_or_pictures(
        settings.value(settings_keys::path_photo, QString::fromLatin1(settings_keys::path_photo_unset)).toString() +
        QLatin1Char('/'));
    const QString chosen = kv::get_open_file_name(this, tr("Open Photo"), start, image_file_filter());
    kv::process_events();
    if (chosen.isEmpty()) return;

    const auto leaving = leave_photo();
    if (!leaving) return;
    // The photo folder, its watch, its known files and the strip follow the photo only once it is open: a file
    // that is not opened leaves the window, and the newcomers of the folder it shows, as they were.
    load_photo(chosen, true, true, true, true);
    const QString absolute = photo_listing::clean_path(chosen);
    if (image_input_path != absolute) {
        std::string refused = kv::decoder_process::earlier_refusal(absolute);
        // A path that is no regular file (a named pipe, a device) was refused as well, for its kind.
        const QFileInfo chosen_info(absolute);
        if (refused.empty() && chosen_info.exists() && !chosen_info.isFile() && !chosen_info.isDir())
            kv::is_regular_file(absolute, &refused);
        if (!refused.empty())
            kv::message_box::critical(this, tr("Error: Couldn't load %1").arg(QFileInfo(absolute).fileName()),
                                      tr("%1 cannot be loaded: %2").arg(absolute, QString::fromStdString(refused)),
                                      QMessageBox::Ok, QMessageBox::Ok, Qt::PlainText);
        return;
    }
    settings.setValue(settings_keys::path_photo, photo_folder);

    if (QSize(image_mask_input.width(), image_mask_input.height()) != mask_before ||
        QSize(image_input_rotated.width(), image_input_rotated.height()) != photo_before)
        QTimer::singleShot(0, b_zoom_fit, &QPushButton::click);
    update_known_files();
}

void MainWindow::open_background_dialog() {
    kv::profiling_timer timer("open background");
    const QString start = panel_paths::existing_or_pictures(
        settings
            .value(settings_keys::path_background,
                   settings.value(settings_keys::photo_path, panel_paths::pictures_folder()))
            .toString());
    const QString chosen = kv::get_open_file_name(this, tr("Open Background"), start, image_file_filter());
    kv::process_events();
    // The load's update brings the blur it resets to 0 to the picture, and the record every save is made from, in
    // every view; the output view composes the new background once the image type is chosen below.
    load_background(chosen, true, true);
    kv::process_events();
    // Also after a cancelled dialog: the image type is chosen again, which does nothing without a background.
    QTimer::singleShot(5, b_background_image, &QPushButton::click);
}

void MainWindow::fit_foreground() {
    const auto place = [this](int x, int y) {
        for (scene_image* item : {foreground_placement, external_scene_image}) {
            if (!item) continue;
            item->offset_x = x;
            item->offset_y = y;
        }
        if (label_offset_x) label_offset_x->setText(QString::number(x));
        if (label_offset_y) label_offset_y->setText(QString::number(y));
    };
    place(0, 0);
    settings_changed = true;
    sync_scene_offsets();
    if (!image_input_rotated.is_valid() || !image_background_work.is_valid()) return;

    const foreground_fit fit = ::fit_foreground(image_input_rotated.width(), image_input_rotated.height(),
                                                image_background_work.width(), image_background_work.height());
    set_foreground_scale(fit.scale);
    const int x = fit.offset_x, y = fit.offset_y;
    place(x, y);
    settings_changed = true;
    sync_scene_offsets();
    if (external_view) {
        external_view->viewport()->update();
        kv::fit_view_to_scene(external_view);
    }
    repaint_views();
}

void MainWindow::step_photo_clicked(bool backward) {
    photo_change::entering("void MainWindow::step_photo_clicked(bool)");
    updates_suspended = true;
    const bool photo_shown = !current_photo_path().isEmpty();
    const std::uint64_t loads_before = photo_loads_.count();
    // Whatever the step does, updates must not stay held back: the closing step runs on every way out. The edits
    // marked are those of the photo shown: a step that put no other photo in place (its photo's brush file could
    // not be written, or the next one not opened) leaves them marked, to be written when the photo is left.
    const auto closing_step = [this, photo_shown, loads_before](bool update) {
        const bool kept_brush = brush_changed, kept_settings = settings_changed;
        if (dial_lut) dial_lut->set_value(float(dial_lut->QAbstractSlider::value()) / 1000.0f, true);
        const bool stayed = photo_shown && photo_loads_.count() == loads_before;
        brush_changed = stayed && kept_brush;
        settings_changed = stayed && kept_settings;
        updates_suspended = false;
        if (update) update_images();
    };
    try {
        if (backward)
            photo_prev();
        else
            photo_next();
    } catch (...) {
        closing_step(false);
        throw;
    }
    closing_step(true);
}

bool MainWindow::photo_prev() { return photo_prev(true, true, true, true); }

bool MainWindow::photo_next() { return photo_next(true, true, true, true); }
