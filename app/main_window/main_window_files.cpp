// Photo and LUT loading, thin over the image core.
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <kv/checkbox.h>
#include <kv/exception.h>
#include <kv/global_flags.h>
#include <kv/image_extensions.h>
#include <kv/lineedit.h>
#include <kv/message_box.h>
#include <kv/prompt_provider.h>

#include "main_window/main_window.h"
#include "main_window/settings_keys.h"

namespace {

QString couldnt_open(const QString& path) {
    return QCoreApplication::translate("MainWindow",
                                       "Couldn't open: %1\nDoes it still exist? Is the drive plugged in / reachable?")
        .arg(path);
}

}  // namespace

void MainWindow::load_photo(const QString& path) { load_photo(path, true, true, true, true); }

void MainWindow::load_mask(const QString&) {
    // Separately shot masks come with the photo-files work.
}

void MainWindow::load_photo(const QString& given_path, bool update, bool, bool with_brush, bool) {
    if (given_path.isEmpty()) return;
    const QString path = QFileInfo(given_path).absoluteFilePath();
    const bool upright = !(cb_ignore_orientation && cb_ignore_orientation->isChecked());
    image_photo loaded;
    bool ok = false;
    try {
        ok = QFileInfo(path).isFile() && loaded.load(path, false, false, upright) && loaded.is_valid();
        if (ok) loaded.convert_to_32_bits();
        ok = ok && loaded.is_valid() && loaded.bytes_per_pixel() == 4;
    } catch (const std::exception&) {
        ok = false;
    } catch (const std::string&) {
        ok = false;
    }
    if (!ok) {
        // The window keeps the photo it shows.
        kv::message_box::warning(this, tr("Error"), couldnt_open(path));
        return;
    }

    photo_path = path;
    photo_folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    if (!newcomer_watcher.directories().contains(QFileInfo(path).absolutePath()))
        newcomer_watcher.addPath(QFileInfo(path).absolutePath());
    if (le_open_file_input) le_open_file_input->setText(path);
    if (!kv::global_flags::get("dz_dont_save_settings", false))
        settings.setValue(settings_keys::settings_file_last_photo, path);

    image_input = std::move(loaded);
    image_input_rotated = image_input;
    if (monitor_icc_profile) image_input_rotated.store().set_target_profile(monitor_icc_profile);
    if (!with_brush) {
        image_brush = image8(image_input_rotated.width(), image_input_rotated.height());
        for (int y = 0; y < image_brush.height(); ++y)
            std::fill_n(image_brush.scanline(y), image_brush.width(), correction_image_neutral);
        shrink_rect = QRectF(0, 0, image_input_rotated.width(), image_input_rotated.height());
    }
    // Brush files: the photo's own markings and settings, before the first update.
    if (with_brush) {
        QString own_brush;
        load_brush(true, own_brush);
    }
    display_profile_changed = true;
    if (update) {
        update_images();
        refresh_views(true);
    }
    // Brush files: the previews of the folder's brush files for the thumbnail strip.
    load_thumbnails(path);
}

void MainWindow::load_background(const QString& path, bool, bool) {
    // Background images come with the Background panel; an empty path loads nothing.
    (void)path;
}

void MainWindow::load_lut(const QString& given_path) {
    if (given_path.isEmpty()) {
        // Nothing loaded: the identity table is already in place (its full table costs half a second).
        if (le_lut_path && le_lut_path->text().isEmpty()) return;
        lut.set_identity(1.0f);
        if (le_lut_path) le_lut_path->clear();
        calc_lut_full();
        return;
    }
    const QString path = QFileInfo(given_path).absoluteFilePath();
    while (!QFileInfo(path).isFile()) {
        const int answer = kv::message_box::warning(this, tr("Error"), couldnt_open(path),
                                                    QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
        if (answer != QMessageBox::Retry) return;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    try {
        if (suffix == QLatin1String("kvlut"))
            lut.load_kvlut(path);
        else if (suffix == QLatin1String("cube"))
            lut.load_cube(path);
        else
            lut.load_3dl(path);
    } catch (const kv::exception& e) {
        kv::message_box::critical(this, tr("Error"), QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception& e) {
        kv::message_box::critical(this, tr("Error"), QString::fromUtf8(e.what()));
        return;
    }
    if (le_lut_path) le_lut_path->setText(path);
    if (!kv::global_flags::get("dz_dont_save_settings", false)) settings.setValue(settings_keys::path_lut, path);
    calc_lut_full();
}

void MainWindow::update_known_files() {
    known_files[0].clear();
    known_files[1].clear();
    for (int i = 0; i < 2; ++i) {
        const QString folder = i == 0 ? photo_folder : mask_folder;
        if (folder.isEmpty()) continue;
        for (const QString& name : QDir(folder).entryList(QDir::Files)) known_files[i].insert(folder + name);
    }
}

void MainWindow::open_photo() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString start = settings.value(settings_keys::path_photo, pictures).toString();
    QStringList patterns;
    for (const QString& ext : kv::loadable_image_extensions()) patterns << QStringLiteral("*.") + ext;
    const QString filter =
        tr("All Supported Image Files") + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
    const QString chosen = kv::get_open_file_name(this, tr("Open Photo"), start, filter);
    if (chosen.isEmpty()) return;
    settings.setValue(settings_keys::path_photo, QFileInfo(chosen).absolutePath());
    save_brush();  // Brush files: leaving a photo writes its brush file.
    load_photo(chosen, true, true, true, true);
}

void MainWindow::color_picked(QColor color) {
    qInfo().noquote() << "Picked color:" << color.name(QColor::HexArgb);
    // Sending the colour to the companion program comes with the remote channel.
}

void MainWindow::add_theme(const QString&, const QString&) {
    // Theme buttons come with the Theme panel.
}
