// Saving one result, stepping, the folder run, removal and the folder watch on the real window, with real
// temporary folders, the real exiftool and the real inotify-backed folder watcher.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <kv/core/huge_page_allocations.h>
#include <kv/image/io/decoder_process.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/kit/widget_fold.h>

#include "app_frame_support.h"
#include "brush_test_support.h"
#include "files/file_names.h"
#include "libpng_reader.h"
#include "main_window/dialogs/dz_dialog_saving.h"
#include "main_window/dialogs/dz_dialog_settings.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "main_window/widget_thumbnail.h"
#include "scripted_prompts.h"
#include "synthetic_photo.h"
#include "test_support.h"
#include "view_pictures.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_navigation.h"
#include <sys/resource.h>
#include <unistd.h>

#define KV_FIXTURE_APP_NAME "OrvessaSavingTest"
#include "leaving_fixture.h"
#include "window_fixture.h"

namespace {

namespace k = settings_keys;

class counting_window : public MainWindow {
public:
    int brush_saves = 0;
    std::function<void()> on_brush_save;

protected:
    brush_write write_brush(const QString& file_name = QString()) override {
        if (!file_name.isEmpty()) return MainWindow::write_brush(file_name);
        ++brush_saves;
        if (on_brush_save) on_brush_save();
        return brush_write::done;
    }
};

QStringList files_in(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString exif_value(const QString& path, const QString& tag) {
    QProcess p;
    p.start(QStringLiteral("exiftool"), {QStringLiteral("-s3"), QStringLiteral("-") + tag, path});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// What the saving window has drawn, read off the paints of its bar and time text: the bar's value at its last
// paint, and the text at the text's last paint with the bar's value it was written for.
class drawn_progress : public QObject {
public:
    explicit drawn_progress(dz_dialog_saving& d) : dialog_(d) {
        d.progress_bar->installEventFilter(this);
        d.label_time->installEventFilter(this);
    }
    ~drawn_progress() override {
        dialog_.progress_bar->removeEventFilter(this);
        dialog_.label_time->removeEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const int value = dialog_.progress_bar->value();
            if (watched == dialog_.progress_bar) {
                if (bars.empty() || bars.back() != value) bars.push_back(value);
            } else if (watched == dialog_.label_time) {
                text = dialog_.label_time->text();
                text_for = value;
            }
        }
        return false;
    }
    /// The bar's values as painted, each once while it stood.
    std::vector<int> bars;
    QString text;
    int text_for = -1;

private:
    dz_dialog_saving& dialog_;
};

class saving_test : public window_fixture {
protected:
    counting_window& open_counting() {
        window = std::make_unique<counting_window>();
        window->resize(1280, 880);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return static_cast<counting_window&>(*window);
    }
    QString photo_at(const QString& dir, const QString& name, int w = 64, int h = 48) {
        QDir().mkpath(dir);
        const QString path = dir + '/' + name;
        const QString format = QFileInfo(name).suffix().toLower() == QLatin1String("jpg") ? "JPEG" : "PNG";
        EXPECT_TRUE(kv_test::save_photo(kv_test::make_green_screen_photo(w, h).image, path, format));
        return path;
    }
    QString photos() const { return folder.path() + QStringLiteral("/photos"); }
    QString out() const { return folder.path() + QStringLiteral("/out"); }
    void set_output(MainWindow& w, const QString& dir) {
        w.path_save = dir + '/';
        w.update_output_file_name();
    }
    /// A user's corrections on a 320 x 240 photo: a white stroke over the backdrop, and the Shrink Mask rectangle
    /// dragged to cut off the subject's right side.
    static void correct_photo(MainWindow& w) {
        for (int y = 40; y < 80; ++y)
            for (int x = 50; x < 90; ++x) w.image_brush.scanline(y)[x] = 255;
        w.brush_changed = true;
        w.cb_shrink_mask->setChecked(true);
        w.shrink_rect = QRectF(40, 30, 150, 180);
        w.shrink_rect_from_brush = true;
    }
    /// Every output of a folder, decoded.
    static std::map<QString, QImage> decoded(const QString& dir) {
        std::map<QString, QImage> images;
        for (const QString& name : files_in(dir)) images[name] = QImage(dir + '/' + name);
        return images;
    }
    /// A run's decoded outputs against the single saves of the same photos: count files each, under the same
    /// names, each decoding to the same image.
    static void expect_same_outputs(const std::map<QString, QImage>& run, const std::map<QString, QImage>& single,
                                    std::size_t count) {
        ASSERT_EQ(run.size(), count);
        ASSERT_EQ(single.size(), run.size());
        for (const auto& r : run) {
            SCOPED_TRACE(r.first.toStdString());
            ASSERT_EQ(single.count(r.first), 1u);
            EXPECT_FALSE(r.second.isNull());
            EXPECT_EQ(r.second.size(), single.at(r.first).size());
            EXPECT_EQ(r.second, single.at(r.first));
        }
    }
};

// ---- Saving one result ----

TEST_F(saving_test, output_names_follow_the_photo_format_and_background) {
    struct row {
        const char* photo;
        const char* postfix;
        int background_type;
        std::vector<const char*> formats;  // settings keys switched on (PNG off unless listed)
        std::vector<const char*> expected;
    };
    const row rows[] = {
        {"IMG_1.png", "_ov", 0, {k::settings_format_png}, {"IMG_1_ov_transparent_background.png"}},
        {"IMG_1.png", "_ov", 1, {k::settings_format_png}, {"IMG_1_ov_white_background.png"}},
        {"IMG_1.png", "_ov", 2, {k::settings_format_png}, {"IMG_1_ov_black_background.png"}},
        {"IMG_1.png", "", 1, {k::settings_format_png}, {"IMG_1_white_background.png"}},
        {"a.b.c.png", "_x", 1, {k::settings_format_png}, {"a.b.c_x_white_background.png"}},
        {"noext", "_ov", 1, {k::settings_format_png}, {"noext_ov_white_background.png"}},
        {"IMG_2.png",
         "_ov",
         0,
         {k::settings_format_png, k::settings_format_tiff, k::settings_format_jpeg, k::settings_format_bmp},
         {"IMG_2_ov.bmp", "IMG_2_ov.jpg", "IMG_2_ov_transparent_background.png",
          "IMG_2_ov_transparent_background.tif"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.photo) + " postfix " + r.postfix + " type " + std::to_string(r.background_type));
        QDir(out()).removeRecursively();
        MainWindow& w = open_window();
        for (const char* key :
             {k::settings_format_png, k::settings_format_tiff, k::settings_format_jpeg, k::settings_format_bmp})
            w.settings.setValue(key, false);
        for (const char* key : r.formats) w.settings.setValue(key, true);
        w.settings.setValue(k::settings_file_postfix, QString::fromLatin1(r.postfix));
        w.load_photo(photo_at(photos(), QString::fromLatin1(r.photo)), true, true, true, true);
        w.view->background_type = r.background_type;
        set_output(w, out());
        QString name;
        EXPECT_TRUE(save_result(w, name));
        QStringList expected;
        for (const char* e : r.expected) expected << QString::fromLatin1(e);
        EXPECT_EQ(files_in(out()), expected);
        window.reset();
    }
}

TEST_F(saving_test, output_folder_equal_to_the_photo_folder_goes_to_its_output_subfolder_also_through_a_link) {
    MainWindow& w = open_window();
    const QString photo = photo_at(photos(), QStringLiteral("IMG_7.png"));
    w.load_photo(photo, true, true, true, true);
    ASSERT_TRUE(QFile::link(photos(), folder.path() + QStringLiteral("/alias")));
    set_output(w, folder.path() + QStringLiteral("/alias"));
    QString name;
    EXPECT_TRUE(save_result(w, name));
    EXPECT_EQ(files_in(photos() + QStringLiteral("/output")), QStringList{"IMG_7_ov_transparent_background.png"});
    EXPECT_EQ(files_in(photos()), QStringList{"IMG_7.png"});
    EXPECT_TRUE(w.path_save.endsWith(QLatin1String("/output/")));
    // The redirection stays and the name keeps the photo's base even after the line shows a bare folder.
    w.le_output_folder->setText(out());
    name.clear();
    EXPECT_TRUE(save_result(w, name));
    EXPECT_TRUE(name.contains(QLatin1String("/output/IMG_7_ov")));
}

// A store with every format off (edited by hand, or older; the settings dialog refuses it) reads as PNG alone: a
// single save and a folder run write PNG results, never report a save of no file, and the dialog shows PNG on.
TEST_F(saving_test, a_store_with_every_format_off_saves_png) {
    MainWindow& w = open_window();
    for (const char* key :
         {k::settings_format_png, k::settings_format_tiff, k::settings_format_jpeg, k::settings_format_bmp})
        w.settings.setValue(key, false);
    for (const char* n : {"a.png", "b.png"}) photo_at(photos(), QString::fromLatin1(n));
    w.load_photo(photos() + QStringLiteral("/a.png"), true, true, true, true);
    set_output(w, out());
    QStringList saved;
    w.on_image_saved = [&](const QString& p) { saved << QFileInfo(p).fileName(); };
    QString name;
    EXPECT_TRUE(save_result(w, name));
    EXPECT_EQ(files_in(out()), QStringList{"a_ov_transparent_background.png"});
    EXPECT_EQ(saved, QStringList{"a_ov_transparent_background.png"});

    QDir(out()).removeRecursively();
    saved.clear();
    w.use_current_settings_for_folder = true;
    w.slot_save_folder();
    EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    EXPECT_EQ(files_in(out()), (QStringList{"a_ov_transparent_background.png", "b_ov_transparent_background.png"}));
    EXPECT_EQ(saved.size(), 2);

    dz_dialog_settings dialog(&w);
    EXPECT_TRUE(dialog.cb_format_png->isChecked());
    EXPECT_FALSE(dialog.cb_format_tiff->isChecked() || dialog.cb_format_jpeg->isChecked() ||
                 dialog.cb_format_bmp->isChecked());
}

TEST_F(saving_test, written_files_carry_the_photos_tags_and_leave_no_temporaries) {
    MainWindow& w = open_window();
    const QString photo = photo_at(photos(), QStringLiteral("tagged.jpg"), 64, 48);
    ASSERT_TRUE(kv_test::write_tags_with_exiftool(photo, {QStringLiteral("-Orientation#=1")}));
    ASSERT_TRUE(kv_test::write_tags_with_exiftool(photo, {QStringLiteral("-FileModifyDate=2020:01:02 03:04:05")}));
    for (const char* key : {k::settings_format_png, k::settings_format_tiff, k::settings_format_jpeg})
        w.settings.setValue(key, true);
    w.load_photo(photo, true, true, true, true);
    w.view->background_type = 1;
    set_output(w, out());
    QString name;
    ASSERT_TRUE(save_result(w, name));
    const QStringList written = files_in(out());
    ASSERT_EQ(written.size(), 3);
    for (const QString& f : written) {
        SCOPED_TRACE(f.toStdString());
        const QString path = out() + '/' + f;
        EXPECT_FALSE(f.contains(QLatin1String("_original")));
        EXPECT_EQ(exif_value(path, QStringLiteral("ExifImageWidth")), QStringLiteral("64"));
        EXPECT_EQ(exif_value(path, QStringLiteral("ExifImageHeight")), QStringLiteral("48"));
        EXPECT_EQ(exif_value(path, QStringLiteral("Orientation")), QStringLiteral("Horizontal (normal)"));
        // The photo's file date is taken over.
        EXPECT_EQ(QFileInfo(path).lastModified(), QFileInfo(photo).lastModified());
    }
}

// A PNG result of the fast writer (both of its modes) carries the photo's working profile as libpng reads an iCCP
// chunk, so its numbers, converted from that profile, are the photo's colours; a photo without a profile of its own,
// worked on in sRGB, gives a PNG without one, which every viewer takes as sRGB.
TEST_F(saving_test, a_png_result_carries_the_photos_profile_and_so_its_colours) {
    MainWindow& w = open_window();
    for (const char* key : {k::settings_format_tiff, k::settings_format_jpeg, k::settings_format_bmp})
        w.settings.setValue(key, false);
    w.settings.setValue(k::settings_format_png, true);
    QDir().mkpath(photos());
    const QString wide = photos() + QStringLiteral("/wide.jpg");
    ASSERT_TRUE(QFile::copy(kv_test::data_path(QStringLiteral("wide_gamut/pillow.jpg")), wide));
    const QString plain = photo_at(photos(), QStringLiteral("plain.png"));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    for (const int compression : {0, 1}) {
        w.settings.setValue(k::settings_format_png_compression, compression);
        for (const QString& photo : {wide, plain}) {
            SCOPED_TRACE(QFileInfo(photo).fileName().toStdString() + ", compression " + std::to_string(compression));
            QDir(out()).removeRecursively();
            w.load_photo(photo, true, true, true, true);
            ASSERT_TRUE(settle_window(w));
            w.view->background_type = 0;
            set_output(w, out());
            QString name;
            ASSERT_TRUE(save_result(w, name));
            const QStringList written = files_in(out());
            ASSERT_EQ(written.size(), 1);
            const QByteArray file = read_file(out() + '/' + written.front());
            const kv_test::libpng_file read =
                kv_test::read_with_libpng(std::vector<std::uint8_t>(file.begin(), file.end()));
            ASSERT_TRUE(read.read);
            ASSERT_EQ(read.colour_type, PNG_COLOR_TYPE_RGB_ALPHA);
            ASSERT_EQ(read.bit_depth, 8);
            const FIICCPROFILE* own = w.image_input_rotated.get_icc_profile();
            ASSERT_TRUE(own && own->data && own->size > 0);
            const auto* own_bytes = static_cast<const std::uint8_t*>(own->data);
            if (photo == plain) {
                EXPECT_FALSE(read.has_profile);
                continue;
            }
            EXPECT_TRUE(read.has_profile);
            EXPECT_EQ(read.profile_name, "Orvessa Wide RGB (Adobe RGB 1998 compatible)");
            EXPECT_EQ(read.profile_compression, PNG_COMPRESSION_TYPE_BASE);
            EXPECT_EQ(read.profile.size(), 704u);
            EXPECT_TRUE(read.profile == std::vector<std::uint8_t>(own_bytes, own_bytes + own->size));

            // Every opaque pixel, converted from the profile the file carries (sRGB, as a viewer takes a PNG without
            // one), is the photo's pixel converted from the photo's profile.
            cmsHPROFILE carried = read.has_profile
                                      ? cmsOpenProfileFromMem(read.profile.data(), cmsUInt32Number(read.profile.size()))
                                      : cmsCreate_sRGBProfile();
            cmsHPROFILE photo_profile = cmsOpenProfileFromMem(own_bytes, cmsUInt32Number(own->size));
            ASSERT_TRUE(carried && photo_profile);
            cmsHTRANSFORM from_file =
                cmsCreateTransform(carried, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
            cmsHTRANSFORM from_photo =
                cmsCreateTransform(photo_profile, TYPE_BGRA_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
            ASSERT_TRUE(from_file && from_photo);
            ASSERT_EQ(int(read.width), w.image_input_rotated.width());
            ASSERT_EQ(int(read.height), w.image_input_rotated.height());
            int opaque = 0, differing = 0, worst = 0;
            for (int y = 0; y < int(read.height); ++y) {
                for (int x = 0; x < int(read.width); ++x) {
                    const std::uint8_t* stored = &read.pixels[(std::size_t(y) * read.width + std::size_t(x)) * 4];
                    if (stored[3] != 255) continue;
                    ++opaque;
                    std::uint8_t seen[4], meant[4];
                    cmsDoTransform(from_file, stored, seen, 1);
                    cmsDoTransform(from_photo, w.image_input_rotated.scanline(y) + 4 * x, meant, 1);
                    int d = 0;
                    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(seen[c]) - int(meant[c])));
                    worst = std::max(worst, d);
                    if (d > 1) ++differing;
                }
            }
            cmsDeleteTransform(from_file);
            cmsDeleteTransform(from_photo);
            cmsCloseProfile(carried);
            cmsCloseProfile(photo_profile);
            // Most of the six blocks are kept: all but the green one.
            EXPECT_GE(opaque, 3 * 64);
            EXPECT_EQ(differing, 0) << "largest difference " << worst << " of " << opaque << " opaque pixels";
        }
    }
    cmsCloseProfile(srgb);
}

// Ctrl+S writes the brush file beside the photo only when its markings hold a correction and were changed, or their
// settings were; the result is reported by its path.
TEST_F(saving_test, single_save_writes_changed_markings_and_reports_the_saved_path) {
    MainWindow& w = open_window();
    const QString photo = photo_at(photos(), QStringLiteral("IMG_3.png"));
    const QString brush = file_names::brush_path(photo);
    w.load_photo(photo, true, true, true, true);
    set_output(w, out());
    QStringList saved;
    w.on_image_saved = [&](const QString& p) { saved << p; };
    w.slot_save_single();
    EXPECT_FALSE(QFileInfo::exists(brush)) << "nobody edited the photo";
    EXPECT_EQ(files_in(out()), QStringList{"IMG_3_ov_transparent_background.png"});
    EXPECT_EQ(saved, QStringList{out() + "/IMG_3_ov_transparent_background.png"});
    EXPECT_FALSE(w.is_busy_saving);
    EXPECT_FALSE(w.saving().isVisible());

    w.settings_changed = true;
    w.slot_save_single();
    EXPECT_FALSE(QFileInfo::exists(brush)) << "changed settings without a marking";

    w.image_brush.scanline(0)[0] = 0;
    w.brush_changed = true;
    w.slot_save_single();
    EXPECT_TRUE(QFileInfo::exists(brush));
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(saving_test, save_as_uses_the_chosen_path_without_its_extension) {
    MainWindow& w = open_window();
    const QString photo = photo_at(photos(), QStringLiteral("IMG_4.png"));
    w.load_photo(photo, true, true, true, true);
    w.view->background_type = 2;
    w.image_brush.scanline(0)[0] = 0;
    w.brush_changed = true;
    QDir().mkpath(out());
    prompts.files({out() + QStringLiteral("/portrait.png")});
    w.save_single(true);
    // The brush file goes beside the chosen name, none beside the photo.
    EXPECT_EQ(files_in(out()), (QStringList{"portrait.brush", "portrait_black_background.png"}));
    EXPECT_FALSE(QFileInfo::exists(file_names::brush_path(photo)));
    EXPECT_EQ(stored(k::dir_save_image).toString(), out() + '/');
}

// A brush file that cannot be written asks Retry or Cancel, naming it; Cancel ends the whole save.
TEST_F(saving_test, an_unwritable_brush_file_asks_and_cancel_writes_nothing) {
    const std::vector<QMessageBox::StandardButton> answers[] = {{QMessageBox::Cancel},
                                                                {QMessageBox::Retry, QMessageBox::Cancel}};
    for (const auto& row : answers) {
        SCOPED_TRACE(row.size());
        QDir(out()).removeRecursively();
        MainWindow& w = open_window();
        w.load_photo(photo_at(photos(), QStringLiteral("IMG_6.png")), true, true, true, true);
        w.image_brush.scanline(0)[0] = 0;
        w.brush_changed = true;
        // A folder stands where the brush file would go.
        const QString brush = out() + QStringLiteral("/portrait.brush");
        ASSERT_TRUE(QDir().mkpath(brush));
        prompts.asked.clear();
        prompts.files({out() + QStringLiteral("/portrait.png")});
        for (QMessageBox::StandardButton b : row) prompts.button(b);
        w.save_single(true);
        ASSERT_EQ(prompts.asked.size(), row.size() + 1);
        const kv::prompt_request& q = prompts.asked.back();
        EXPECT_EQ(q.title, QStringLiteral("Saving failed: ") + brush);
        EXPECT_TRUE(q.text.startsWith(QStringLiteral("Can't save:\n\"") + brush + QStringLiteral("\"\n")));
        EXPECT_EQ(q.buttons, QMessageBox::Retry | QMessageBox::Cancel);
        EXPECT_TRUE(files_in(out()).isEmpty()) << "no result after Cancel";
        EXPECT_FALSE(w.saving().isVisible());
        window.reset();
    }
}

TEST_F(saving_test, bad_output_writes_nothing_and_reports_failure) {
    MainWindow& w = open_window();
    // No photo: the box, nothing written.
    set_output(w, out());
    w.slot_save_single();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_TRUE(prompts.asked[0].text.startsWith(QLatin1String("There's no output image")));
    EXPECT_TRUE(files_in(out()).isEmpty());

    // Border too big for the Output Size.
    w.load_photo(photo_at(photos(), QStringLiteral("IMG_5.png")), true, true, true, true);
    set_output(w, out());
    w.rb_output_size->setChecked(true);
    w.put_output_text(w.le_output_size_x, QStringLiteral("100"));
    w.put_output_text(w.le_output_size_y, QStringLiteral("80"));
    w.put_output_text(w.le_output_size_border, QStringLiteral("40"));
    w.slot_save_single();
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_TRUE(prompts.asked[1].text.startsWith(QLatin1String("The border is too big")));
    EXPECT_TRUE(files_in(out()).isEmpty());
    w.rb_output_keep_size->setChecked(true);

    // An output folder that cannot be written: read-only, or (for root, who writes into read-only folders) one
    // below a regular file. The box names the folder, no partial file, the save reports failure.
    QString target = out();
    if (geteuid() == 0) {
        QFile blocker(folder.path() + QStringLiteral("/blocker"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        target = blocker.fileName() + QStringLiteral("/out");
    } else {
        QDir().mkpath(out());
        QFile::setPermissions(out(), QFile::ReadOwner | QFile::ExeOwner);
    }
    set_output(w, target);
    bool saved = false;
    w.on_image_saved = [&](const QString&) { saved = true; };
    QString name;
    EXPECT_FALSE(save_result(w, name));
    QFile::setPermissions(out(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(prompts.asked.size(), 3u);
    EXPECT_EQ(prompts.asked[2].title, QStringLiteral("Error: Saving failed at: ") + target + '/');
    EXPECT_TRUE(prompts.asked[2].text.contains(target + '/'));
    EXPECT_TRUE(files_in(out()).isEmpty());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), geteuid() == 0 ? 1 : 0);
    EXPECT_FALSE(saved);
}

TEST_F(saving_test, a_result_never_replaces_the_photo) {
    MainWindow& w = open_window();
    // A photo named like the result a postfix-less save would write into its own folder through Save As.
    const QString photo = photo_at(photos(), QStringLiteral("same_white_background.png"));
    const QByteArray before = read_file(photo);
    w.load_photo(photo, true, true, true, true);
    w.view->background_type = 1;
    QString name = photos() + QStringLiteral("/same");
    EXPECT_FALSE(save_result(w, name));
    EXPECT_EQ(read_file(photo), before);
}

// What a save is made from counts as changed when the result it writes would change, and only then: the Shrink Mask
// rectangle's edge moved by less than a photo pixel (a drag at a close zoom) keys one row of the subject less, while
// a background file named with the background left white changes nothing.
TEST_F(saving_test, what_a_save_is_made_from_counts_as_changed_when_its_result_would) {
    const QString photo = photo_at(photos(), QStringLiteral("IMG_8.png"), 320, 240);
    const QString backdrop = photo_at(folder.path() + QStringLiteral("/backgrounds"), QStringLiteral("sky.png"));
    struct row {
        const char* what;
        std::function<void(MainWindow&)> change;
        bool changed;
    };
    const row rows[] = {
        {"nothing", [](MainWindow&) {}, false},
        {"the Shrink Mask's top edge moved down by 0.4 pixels",
         [](MainWindow& w) { w.shrink_rect.setTop(w.shrink_rect.top() + 0.4); }, true},
        {"a background named, the background white", [&](MainWindow& w) { w.le_background->setText(backdrop); }, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        QDir(out()).removeRecursively();
        MainWindow& w = open_window();
        w.load_photo(photo, true, true, true, true);
        w.view->background_type = 1;
        // The rectangle's top edge crosses the subject.
        w.cb_shrink_mask->setChecked(true);
        w.shrink_rect = QRectF(40, 120, 150, 90);
        w.shrink_rect_from_brush = true;
        w.update_images();
        set_output(w, out());
        const result_inputs before = w.result_inputs_now(w.save_target_now());
        QString name;
        ASSERT_TRUE(save_result(w, name));
        const std::map<QString, QImage> first = decoded(out());
        ASSERT_EQ(first.size(), 1u);
        r.change(w);
        w.update_images();
        EXPECT_EQ(w.result_inputs_now(w.save_target_now()) != before, r.changed);
        name.clear();
        ASSERT_TRUE(save_result(w, name));
        const std::map<QString, QImage> second = decoded(out());
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second.begin()->second != first.begin()->second, r.changed) << "the result itself";
        window.reset();
    }
}

// Switches the settings dialog's "Disable color recovery and desaturation with the white brush" as a user does: the
// header's settings button, a click on the check box and "Ok".
void switch_white_brush_rule(MainWindow& w, bool on) {
    bool shown = false;
    // Runs inside the dialog's exec(), once it shows.
    QTimer::singleShot(0, &w, [&] {
        dz_dialog_settings* d = w.findChild<dz_dialog_settings*>();
        if (!d || !d->isVisible()) return;
        shown = true;
        kv::checkbox* rule = d->cb_white_brush_disables_color_correction;
        if (rule->isChecked() != on)
            QTest::mouseClick(rule, Qt::LeftButton, Qt::NoModifier, QPoint(6, rule->height() / 2));
        EXPECT_EQ(rule->isChecked(), on);
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Ok")) QTest::mouseClick(b, Qt::LeftButton);
        if (d->isVisible()) {
            ADD_FAILURE() << "Ok did not close the settings dialog";
            d->reject();
        }
    });
    QTest::mouseClick(w.b_settings, Qt::LeftButton);
    EXPECT_TRUE(shown) << "the settings dialog did not show";
}

// The settings dialog's white-brush rule as a user meets it. With Recover Colors 5 and Desaturate Key 50 on a photo
// with a white and a black stroke, switching the rule on at the dialog's "Ok" gives every pixel under the white stroke
// the colour and alpha it has without any spill correction (its alpha raised by the stroke), and leaves every other
// pixel, the black stroke's included, as it was: in the window's picture, a single save, Auto Save and folder runs
// with the current settings and with the settings of the brush files. Switched off again, the picture is as before.
TEST_F(saving_test, the_white_brush_rule_reaches_the_picture_and_every_save) {
    const QString a = photo_at(photos(), QStringLiteral("A.png"), 160, 120);
    const QString b = photo_at(photos(), QStringLiteral("B.png"), 160, 120);
    const QRect white(20, 20, 70, 60), black(100, 30, 40, 60);
    MainWindow& w = open_window();
    w.settings.setValue(k::auto_save_only_when_loading, false);
    w.rb_output_keep_size->setChecked(true);
    w.load_photo(a, true, true, true, true);
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3; }));
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            if (white.contains(x, y)) w.image_brush.scanline(y)[x] = 255;
            if (black.contains(x, y)) w.image_brush.scanline(y)[x] = 0;
        }
    w.brush_changed = true;
    const auto set_dials = [&](float recover, float desaturate) {
        w.dial_chroma_factor->set_value(recover, true);
        w.dial_desaturate_key->set_value(desaturate, true);
        ASSERT_TRUE(settle_window(w));
        w.update_images();
    };
    const auto picture = [&] {
        return static_cast<const QImage&>(w.image_output).convertToFormat(QImage::Format_ARGB32);
    };
    const QString result = QStringLiteral("/A_ov_transparent_background.png");
    const auto save_into = [&](const QString& dir) {
        set_output(w, dir);
        QString name;
        EXPECT_TRUE(save_result(w, name));
        return QImage(dir + result).convertToFormat(QImage::Format_ARGB32);
    };
    // Under the white stroke the image without the spill correction, elsewhere the one with it.
    const auto expect_rule_kept = [&](const QImage& seen, const QImage& corrected, const QImage& uncorrected) {
        ASSERT_EQ(seen.size(), QSize(160, 120));
        int under_white = 0, elsewhere = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const bool in_white = white.contains(x, y);
                if (seen.pixel(x, y) != (in_white ? uncorrected : corrected).pixel(x, y))
                    ++(in_white ? under_white : elsewhere);
            }
        EXPECT_EQ(under_white, 0) << "pixels under the white stroke that differ from the uncorrected ones";
        EXPECT_EQ(elsewhere, 0) << "pixels elsewhere that differ from the corrected ones";
    };
    // The correction has work to do under the white stroke, and none under the black stroke changes.
    const auto differing_under_white = [&](const QImage& x, const QImage& y) {
        int n = 0;
        for (int yy = white.top(); yy <= white.bottom(); ++yy)
            for (int xx = white.left(); xx <= white.right(); ++xx) n += x.pixel(xx, yy) != y.pixel(xx, yy);
        return n;
    };

    set_dials(0, 0);
    const QImage uncorrected_picture = picture();
    const QImage uncorrected = save_into(folder.path() + QStringLiteral("/uncorrected"));
    set_dials(5, 50);
    const QImage corrected_picture = picture();
    const QImage corrected = save_into(folder.path() + QStringLiteral("/corrected"));
    ASSERT_GT(differing_under_white(corrected_picture, uncorrected_picture), white.width() * white.height() / 2);
    ASSERT_GT(differing_under_white(corrected, uncorrected), white.width() * white.height() / 2);
    ASSERT_EQ(w.write_brush().how, MainWindow::brush_write::done);
    ASSERT_TRUE(QFile::copy(file_names::brush_path(a), file_names::brush_path(b)));

    switch_white_brush_rule(w, true);
    ASSERT_TRUE(settle_window(w));
    {
        SCOPED_TRACE("the window's picture");
        expect_rule_kept(picture(), corrected_picture, uncorrected_picture);
    }
    {
        SCOPED_TRACE("a single save");
        expect_rule_kept(save_into(folder.path() + QStringLiteral("/single")), corrected, uncorrected);
    }
    {
        SCOPED_TRACE("Auto Save as the photo is left");
        const QString dir = folder.path() + QStringLiteral("/auto");
        set_output(w, dir);
        w.cb_auto_save->setChecked(true);
        ASSERT_TRUE(w.photo_next(true, true, true, true));
        w.cb_auto_save->setChecked(false);
        ASSERT_EQ(w.image_input_path, b);
        expect_rule_kept(QImage(dir + result).convertToFormat(QImage::Format_ARGB32), corrected, uncorrected);
    }
    for (const bool current_settings : {false, true}) {
        SCOPED_TRACE(current_settings ? "a folder run with the current settings" : "a folder run with the brush files");
        w.load_photo(a, true, true, true, true);
        ASSERT_TRUE(settle_window(w));
        const QString dir = folder.path() + (current_settings ? QStringLiteral("/current") : QStringLiteral("/files"));
        set_output(w, dir);
        w.use_current_settings_for_folder = current_settings;
        w.slot_save_folder();
        ASSERT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
        for (const char* name : {"/A_ov_transparent_background.png", "/B_ov_transparent_background.png"}) {
            SCOPED_TRACE(name);
            expect_rule_kept(QImage(dir + QLatin1String(name)).convertToFormat(QImage::Format_ARGB32), corrected,
                             uncorrected);
        }
    }

    switch_white_brush_rule(w, false);
    ASSERT_TRUE(settle_window(w));
    ASSERT_EQ(w.image_input_path, a);
    EXPECT_EQ(picture(), corrected_picture) << "switched off, the picture corrects under the white stroke again";
}

// A background opened over one blurred by 20 is saved as the Blur control shows it, unblurred, whichever view shows:
// in the composite view as from the photo and the output views, opened with the Background panel's button or loaded
// with the update as a theme loads one, by Ctrl+S and by a folder run started then, whose photos (all alike) all come
// out as the single save.
TEST_F(saving_test, a_background_opened_in_any_view_is_saved_with_the_blur_its_control_shows) {
    const QString p1 = photo_at(photos(), QStringLiteral("P1.png"), 160, 120);
    photo_at(photos(), QStringLiteral("P2.png"), 160, 120);
    const QString first = banded_background(folder.path() + QStringLiteral("/first.png"), 240, 160);
    const QString second = banded_background(folder.path() + QStringLiteral("/second.png"), 200, 150);
    struct row {
        const char* name;
        kv::button_dark* MainWindow::*mode;
        int view_mode;
    };
    const row rows[] = {{"the photo view", &MainWindow::b_mode_photo, 0},
                        {"the composite view", &MainWindow::b_mode_composite, 3},
                        {"the output view", &MainWindow::b_mode_output, 4}};
    std::map<QString, QImage> reference;
    int made = 0;
    for (const row& r : rows) {
        for (const bool by_button : {true, false}) {
            SCOPED_TRACE(r.name);
            SCOPED_TRACE(by_button ? "the Background panel's button" : "load_background with the update");
            MainWindow& w = open_window();
            w.rb_output_keep_size->setChecked(true);
            w.load_photo(p1, true, true, true, true);
            w.load_background(first, true, true);
            ASSERT_TRUE(settle_window(w));
            QTest::mouseClick(w.b_background_image, Qt::LeftButton);
            ASSERT_TRUE(settle_window(w));
            ASSERT_TRUE(w.le_background_blur->isVisible());
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            ASSERT_TRUE(replace_field_text(w.le_background_blur, QStringLiteral("20"), false));
            QTest::keyClick(w.le_background_blur, Qt::Key_Return);
            ASSERT_TRUE(settle_window(w));
            ASSERT_EQ(w.controls.background_blur, 20);
            QTest::mouseClick(w.*r.mode, Qt::LeftButton);
            ASSERT_TRUE(settle_window(w));
            ASSERT_EQ(w.view_mode, r.view_mode);

            if (by_button) {
                kv::button_dark* open_button = nullptr;
                for (kv::button_dark* b : w.fold_background->findChildren<kv::button_dark*>())
                    if (b->toolTip() == QStringLiteral("Load background image")) open_button = b;
                ASSERT_NE(open_button, nullptr);
                prompts.files({second});
                QTest::mouseClick(open_button, Qt::LeftButton);
            } else {
                w.load_background(second, true, true);
            }
            ASSERT_TRUE(settle_window(w));
            ASSERT_EQ(w.le_background->text(), second);
            ASSERT_EQ(w.le_background_blur->text(), QStringLiteral("0"));
            EXPECT_EQ(w.controls.background_blur, 0) << "the picture's blur";

            const QString single = folder.path() + QStringLiteral("/single_") + QString::number(++made);
            set_output(w, single);
            QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(settle_window(w));
            const std::map<QString, QImage> saved = decoded(single);
            ASSERT_EQ(saved.size(), 1u);
            if (reference.empty()) reference = saved;
            expect_same_outputs(saved, reference, 1);

            const QString run = folder.path() + QStringLiteral("/run_") + QString::number(made);
            set_output(w, run);
            w.use_current_settings_for_folder = true;
            w.slot_save_folder();
            ASSERT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
            std::map<QString, QImage> ran = decoded(run);
            ASSERT_EQ(ran.size(), 2u);
            for (const auto& [name, image] : ran) EXPECT_EQ(image, reference.begin()->second) << name.toStdString();
            window.reset();
        }
    }
}

// The folder run's Cancel, clicked in its dialog: a save beside the run writes nothing more, unless the photo's result
// is one another command left to the run, which is owed whatever becomes of the run; any other save begun after the
// Cancel is saved as any other photo.
TEST_F(saving_test, the_folder_runs_cancel_writes_nothing_more_beside_it_but_an_owed_result) {
    MainWindow& w = open_window();
    const QString photo = photo_at(photos(), QStringLiteral("IMG_6.png"));
    w.load_photo(photo, true, true, true, true);
    set_output(w, out());
    struct row {
        const char* what;
        folder_run::writer by;
        bool left_to_run;
        bool written;
    };
    const row table[] = {
        {"a save beside the run", folder_run::writer::beside, false, false},
        {"a save beside the run of a result left to the run", folder_run::writer::beside, true, true},
        {"a save begun after the Cancel", folder_run::writer::other, false, true},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.what);
        for (const QString& f : files_in(out())) QFile::remove(out() + QLatin1Char('/') + f);
        ASSERT_TRUE(w.folder_save.start(photo));
        if (r.left_to_run) w.folder_save.note_opened(photo, 1, true);
        w.saving().start(true);
        QTest::mouseClick(w.saving().button_cancel, Qt::LeftButton);
        EXPECT_FALSE(w.saving().isVisible());
        ASSERT_TRUE(w.folder_save.cancelled());
        QString name;
        EXPECT_EQ(w.save_shown_result(name, w.save_target_now(), r.by, false), r.written);
        EXPECT_EQ(files_in(out()).size(), r.written ? 1 : 0);
        w.folder_save.finish();
    }
}

// ---- Stepping ----

TEST_F(saving_test, stepping_wraps_in_code_unit_order_and_skips_dot_files) {
    MainWindow& w = open_window();
    for (const char* n : {"a.png", "B.png", "c.png", ".hidden.png"}) photo_at(photos(), QString::fromLatin1(n));
    QFile(photos() + QStringLiteral("/a.brush")).open(QIODevice::WriteOnly);
    w.load_photo(photos() + QStringLiteral("/c.png"), true, true, true, true);
    QStringList order;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(w.photo_next(true, true, true, true));
        order << QFileInfo(w.le_open_file_input->text()).fileName();
    }
    EXPECT_EQ(order, (QStringList{"B.png", "a.png", "c.png", "B.png"}));
    ASSERT_TRUE(w.photo_prev(true, true, true, true));
    EXPECT_EQ(QFileInfo(w.le_open_file_input->text()).fileName(), QStringLiteral("c.png"));

    // A deleted current photo steps backward to the last file.
    QFile::remove(photos() + QStringLiteral("/c.png"));
    ASSERT_TRUE(w.photo_prev(true, true, true, true));
    EXPECT_EQ(QFileInfo(w.le_open_file_input->text()).fileName(), QStringLiteral("a.png"));

    // An empty folder: Retry lists again, Cancel gives up.
    for (const char* n : {"a.png", "B.png"}) QFile::remove(photos() + '/' + n);
    prompts.button(QMessageBox::Retry).button(QMessageBox::Cancel);
    EXPECT_FALSE(w.photo_next(true, true, true, true));
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_TRUE(prompts.asked[0].title.startsWith(QLatin1String("Error: Empty directory")));
}

TEST_F(saving_test, background_stepping_moves_through_the_background_folder) {
    MainWindow& w = open_with_photo(64, 48);
    const QString backgrounds = folder.path() + QStringLiteral("/bg");
    for (const char* n : {"one.png", "two.png"}) photo_at(backgrounds, QString::fromLatin1(n));
    w.load_background(backgrounds + QStringLiteral("/two.png"), true, false);
    w.background_next();
    EXPECT_EQ(w.background_path, backgrounds + QStringLiteral("/one.png"));
    EXPECT_EQ(w.view->background_type, 3);
    w.background_prev();
    EXPECT_EQ(w.background_path, backgrounds + QStringLiteral("/two.png"));
}

// ---- The folder run ----

TEST_F(saving_test, folder_run_from_the_middle_saves_each_photo_once_and_skips_newcomers) {
    counting_window& w = open_counting();
    for (const char* n : {"p1.png", "p2.png", "p3.png", "p4.png"}) photo_at(photos(), QString::fromLatin1(n));
    w.load_photo(photos() + QStringLiteral("/p3.png"), true, true, true, true);
    set_output(w, out());
    QStringList saved;
    w.on_image_saved = [&](const QString& p) {
        saved << QFileInfo(p).fileName();
        // The next photo's result is being written meanwhile, but takes its name only after this announcement.
        QStringList so_far = saved;
        so_far.sort();
        EXPECT_EQ(files_in(out()), so_far);
    };
    // While the run composes p4's result, p1 after it is read ahead but not yet opened. Arrives during the run: not
    // saved. Deleted during the run: passed over.
    bool changed = false;
    w.update_listener = [&](const MainWindow::update_call& c) {
        if (changed || !c.with_record || QFileInfo(w.image_input_path).fileName() != QLatin1String("p4.png")) return;
        changed = true;
        photo_at(photos(), QStringLiteral("p0.png"));
        QFile::remove(photos() + QStringLiteral("/p1.png"));
    };
    w.use_current_settings_for_folder = true;
    const int brush_before = w.brush_saves;
    w.slot_save_folder();
    EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    EXPECT_TRUE(changed);
    EXPECT_EQ(saved, (QStringList{"p3_ov_transparent_background.png", "p4_ov_transparent_background.png",
                                  "p2_ov_transparent_background.png"}));
    // With the current settings only the start photo has its brush written.
    EXPECT_EQ(w.brush_saves, brush_before + 1);
    EXPECT_EQ(w.saving().progress_bar->maximum(), 4);
    EXPECT_EQ(w.saving().progress_bar->value(), 3);
    EXPECT_FALSE(w.saving().isVisible());
    EXPECT_FALSE(w.folder_save.running());
    // The run ends on the photo it began at.
    EXPECT_EQ(w.image_input_path, photos() + QStringLiteral("/p3.png"));
    EXPECT_EQ(w.le_open_file_input->text(), photos() + QStringLiteral("/p3.png"));
}

// "Ignore orientation" switched while a photo is shown leaves the window showing it as it was read; a folder run
// started then writes that photo, as every other, under the rule in force at its start.
TEST_F(saving_test, a_folder_run_writes_the_shown_photo_under_the_orientation_rule_in_force) {
    MainWindow& w = open_window();
    w.images_buffer.limit = 64 << 20;
    QStringList paths;
    for (const char* n : {"c.jpg", "d.jpg", "e.jpg"}) paths << photo_at(photos(), QString::fromLatin1(n), 64, 48);
    for (const QString& p : paths)
        ASSERT_TRUE(kv_test::write_tags_with_exiftool(p, {QStringLiteral("-Orientation#=6")}));
    w.load_photo(paths[0], true, true, true, true);
    ASSERT_EQ(w.image_input_rotated.width(), 48);  // turned upright
    w.cb_ignore_orientation->setChecked(true);
    EXPECT_EQ(w.image_input_rotated.width(), 48);  // shown as it was read
    // Gone back to after the switch, it is read under the new rule, not taken from the buffer as it was read.
    w.load_photo(paths[1], true, true, true, true);
    w.load_photo(paths[0], true, true, true, true);
    EXPECT_EQ(w.image_input_rotated.width(), 64);

    // A run started after the switch back writes the photo shown as well as the others upright.
    w.load_photo(paths[2], true, true, true, true);
    w.cb_ignore_orientation->setChecked(false);
    EXPECT_EQ(w.image_input_rotated.width(), 64);
    set_output(w, out());
    w.use_current_settings_for_folder = true;
    w.slot_save_folder();
    EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    const std::map<QString, QImage> run = decoded(out());
    ASSERT_EQ(run.size(), 3u);
    for (const auto& r : run) EXPECT_EQ(r.second.size(), QSize(48, 64)) << r.first.toStdString();

    // So does a run with the settings from the brush files, after a switch to ignoring the tag.
    ASSERT_EQ(w.image_input_rotated.width(), 48);
    w.cb_ignore_orientation->setChecked(true);
    const QString second = folder.path() + QStringLiteral("/second");
    set_output(w, second);
    w.use_current_settings_for_folder = false;
    w.slot_save_folder();
    EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    const std::map<QString, QImage> turned = decoded(second);
    ASSERT_EQ(turned.size(), 3u);
    for (const auto& r : turned) EXPECT_EQ(r.second.size(), QSize(64, 48)) << r.first.toStdString();
}

// The saving window's time follows its bar: whenever the run leaves the window as drawn (while a result is announced
// and when the window goes), the time shown was written for the step the bar shows, and at 100 % the estimate is
// the elapsed time. A single save's bar moves with its steps, drawn as they end.
TEST_F(saving_test, the_saving_windows_time_and_bar_show_the_same_step) {
    counting_window& w = open_counting();
    for (const char* n : {"p1.png", "p2.png", "p3.png", "p4.png"}) photo_at(photos(), QString::fromLatin1(n));
    w.load_photo(photos() + QStringLiteral("/p1.png"), true, true, true, true);
    set_output(w, out());
    dz_dialog_saving& dialog = w.saving();
    struct shown {
        int bar, text_for;
        QString text;
    };
    std::vector<shown> seen;
    {
        drawn_progress drawn(dialog);
        const auto look = [&] {
            seen.push_back({drawn.bars.empty() ? -1 : drawn.bars.back(), drawn.text_for, drawn.text});
        };
        w.on_image_saved = [&](const QString&) { look(); };
        struct on_hide : QObject {
            std::function<void()> f;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Hide) f();
                return false;
            }
        } watch;
        watch.f = look;
        dialog.installEventFilter(&watch);
        w.use_current_settings_for_folder = true;
        w.slot_save_folder();
        EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
        dialog.removeEventFilter(&watch);
        w.on_image_saved = nullptr;
    }
    ASSERT_EQ(seen.size(), 5u) << "four announcements and the window's end";
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].bar, seen[i].text_for) << i;
    EXPECT_EQ(seen.back().bar, 4);
    const QStringList figures = seen.back().text.split(QStringLiteral(" / ~"));
    ASSERT_EQ(figures.size(), 2) << seen.back().text.toStdString();
    EXPECT_EQ(figures[0], figures[1]) << "at 100 % the estimate is the elapsed time";

    // A single save: PNG and TIFF, so two files; the bar is drawn at each of its steps.
    w.settings.setValue(k::settings_format_tiff, true);
    drawn_progress drawn(dialog);
    w.slot_save_single();
    EXPECT_EQ(dialog.progress_bar->maximum(), 5) << "subject search, keying, composition and two files";
    // The busy indicator it starts as (value -1) aside.
    std::vector<int> steps = drawn.bars;
    steps.erase(std::remove(steps.begin(), steps.end(), -1), steps.end());
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(dialog.isVisible());
}

// A run with the current settings keys every photo with the corrections the user made on the first: the markings
// and the Shrink Mask rectangle, brought to each photo's size. Two equal photos give equal results.
TEST_F(saving_test, a_current_settings_run_keeps_the_corrections_on_every_photo) {
    const QString c1 = photo_at(photos(), QStringLiteral("c1.png"), 320, 240);
    photo_at(photos(), QStringLiteral("c2.png"), 320, 240);
    photo_at(photos(), QStringLiteral("c3.png"), 640, 480);
    MainWindow& w = open_window();
    w.rb_output_keep_size->setChecked(true);
    w.cb_auto_optimize->setChecked(true);
    w.load_photo(c1, true, true, true, true);
    correct_photo(w);
    w.update_images();
    set_output(w, out());
    w.use_current_settings_for_folder = true;
    w.slot_save_folder();
    ASSERT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    EXPECT_EQ(w.image_input_path, c1);
    EXPECT_EQ(files_in(out()), (QStringList{"c1_ov_transparent_background.png", "c2_ov_transparent_background.png",
                                            "c3_ov_transparent_background.png"}));
    const QImage r1(out() + QStringLiteral("/c1_ov_transparent_background.png"));
    const QImage r2(out() + QStringLiteral("/c2_ov_transparent_background.png"));
    const QImage r3(out() + QStringLiteral("/c3_ov_transparent_background.png"));
    ASSERT_EQ(r1.size(), QSize(320, 240));
    // The same mask: the photos are equal and so are their corrections.
    EXPECT_EQ(r2.convertToFormat(QImage::Format_Alpha8), r1.convertToFormat(QImage::Format_Alpha8));
    ASSERT_EQ(r3.size(), QSize(640, 480));
    struct spot {
        const char* what;
        QPoint at;  // in the 320 x 240 photos; doubled in the large one
        bool opaque;
    };
    const spot spots[] = {
        {"the stroke", {70, 60}, true},
        {"backdrop beside it", {120, 60}, false},
        {"subject inside the rectangle", {150, 150}, true},
        {"subject right of the rectangle", {210, 150}, false},
    };
    for (const spot& s : spots) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(qAlpha(r1.pixel(s.at)) > 127, s.opaque);
        EXPECT_EQ(qAlpha(r3.pixel(s.at * 2)) > 127, s.opaque);
    }
}

// A run with the current settings fits each photo's markings and rectangle once, from those of the photo it began
// at, whatever sizes it met before; the start photo comes back with its markings, rectangle and brush file as they
// were before the run, and every result is a single save of its photo with the start photo's corrections fitted
// once.
TEST_F(saving_test, a_current_settings_run_fits_every_photo_from_the_start_photo_and_gives_it_back_unchanged) {
    const struct {
        const char* name;
        int width, height;
    } sizes[] = {{"f1.png", 320, 240}, {"f2.png", 120, 160}, {"f3.png", 250, 130}, {"f4.png", 320, 240}};
    QStringList paths;
    for (const auto& s : sizes) paths << photo_at(photos(), QString::fromLatin1(s.name), s.width, s.height);
    MainWindow& w = open_window();
    w.rb_output_keep_size->setChecked(true);
    w.cb_auto_optimize->setChecked(false);
    w.load_photo(paths[0], true, true, true, true);
    // Besides, a black stroke with a soft end over the subject, so that every resampling shows, and the second plane
    // a ramp.
    correct_photo(w);
    for (int y = 100; y < 170; ++y)
        for (int x = 120; x < 160; ++x) w.image_brush.scanline(y)[x] = (x - 120) * 3;
    w.image_brush_extra = brush_test::ramp(320, 240, 7);
    w.update_images();
    set_output(w, out());
    (void)w.write_brush();
    const QString start_brush = file_names::brush_path(paths[0]);
    const QByteArray file_before = read_file(start_brush);
    ASSERT_FALSE(file_before.isEmpty());
    const MainWindow::photo_corrections before = w.current_corrections();

    w.use_current_settings_for_folder = true;
    w.slot_save_folder();
    ASSERT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    ASSERT_EQ(w.image_input_path, paths[0]);
    EXPECT_TRUE(brush_test::same_pixels(w.image_brush, before.brush));
    EXPECT_TRUE(brush_test::same_pixels(w.image_brush_extra, before.extra));
    for (const auto& r : {std::make_pair(w.shrink_rect, before.shrink_rect),
                          std::make_pair(w.shrink_rect_last_valid, before.shrink_rect_last_valid)}) {
        EXPECT_EQ(r.first.x(), r.second.x());
        EXPECT_EQ(r.first.y(), r.second.y());
        EXPECT_EQ(r.first.width(), r.second.width());
        EXPECT_EQ(r.first.height(), r.second.height());
    }
    // Stepping on writes the start photo's brush file as it stood before the run.
    ASSERT_TRUE(settle_window(w));
    user_click(w.b_photo_next);
    ASSERT_EQ(w.image_input_path, paths[1]);
    EXPECT_TRUE(read_file(start_brush) == file_before);

    // Each photo on its own: the start photo with its brush file, then the photo opened without its own.
    const QString single = folder.path() + QStringLiteral("/single");
    set_output(w, single);
    for (const QString& p : paths) {
        w.load_photo(paths[0], false, true, true, false);
        if (p != paths[0]) w.load_photo(p, false, true, false, false);
        w.save_single(false);
    }
    expect_same_outputs(decoded(out()), decoded(single), 4);
}

// After a folder run the strip outlines the photo the window shows again, the one the run began at, on the
// screen: a run with the current settings opens it without its brush file, which rebuilds no strip.
TEST_F(saving_test, after_a_folder_run_the_strip_outlines_the_photo_shown) {
    for (const bool current_settings : {true, false}) {
        SCOPED_TRACE(current_settings ? "current settings" : "settings from brush files");
        QDir(photos()).removeRecursively();
        QDir(out()).removeRecursively();
        QStringList paths;
        for (const char* n : {"t1.png", "t2.png", "t3.png"}) paths << photo_at(photos(), QString::fromLatin1(n));
        MainWindow& w = open_window();
        w.load_photo(paths[0], true, true, true, true);
        set_output(w, out());
        ASSERT_TRUE(settle_window(w));
        w.use_current_settings_for_folder = current_settings;
        w.slot_save_folder();
        ASSERT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
        ASSERT_EQ(w.le_open_file_input->text(), paths[0]);
        ASSERT_TRUE(settle_window(w));
        const auto outlined = [](widget_thumbnail* button) {
            const QRgb edge = on_screen(button).pixel(0, button->height() / 2);
            return std::abs(qRed(edge) - 198) + std::abs(qGreen(edge) - 213) + std::abs(qBlue(edge) - 210) < 20;
        };
        QStringList shown_outlined;
        const auto read_strip = [&] {
            shown_outlined.clear();
            for (int i = 0; i < w.thumbnail_layout->count(); ++i)
                if (auto* b = qobject_cast<widget_thumbnail*>(w.thumbnail_layout->itemAt(i)->widget()))
                    if (outlined(b)) shown_outlined << b->photo_path;
            return shown_outlined == QStringList{paths[0]};
        };
        EXPECT_TRUE(QTest::qWaitFor(read_strip, 5000)) << shown_outlined.join(' ').toStdString();
        window.reset();
    }
}

// Every Qt warning while a test runs.
QStringList warnings;
void keep_warnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) warnings << message;
}

// A photo whose decoder hangs is refused once the decoder program's time is up, reported, and the run saves every
// other photo; no retry box stops it and no decoder process is left.
TEST_F(saving_test, folder_run_reports_a_photo_whose_decoder_hangs_and_saves_the_others) {
    MainWindow& w = open_window();
    for (const char* n : {"h1.png", "h3.png", "h4.png"}) photo_at(photos(), QString::fromLatin1(n));
    const QString hanging = photos() + QStringLiteral("/h2.pct");
    {
        QFile f(hanging);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(150, '\0'));
    }
    w.load_photo(photos() + QStringLiteral("/h1.png"), true, true, true, true);
    set_output(w, out());
    QStringList saved;
    w.on_image_saved = [&](const QString& p) { saved << QFileInfo(p).fileName(); };
    const int time_limit = kv::decoder_process::time_limit_ms;
    kv::decoder_process::time_limit_ms = 1000;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keep_warnings);
    w.slot_save_folder();
    EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }) || settle_until([&] { return !w.is_busy_saving; }));
    qInstallMessageHandler(previous);
    kv::decoder_process::time_limit_ms = time_limit;
    kv::decoder_process::forget_refusals();
    EXPECT_EQ(saved, (QStringList{"h1_ov_transparent_background.png", "h3_ov_transparent_background.png",
                                  "h4_ov_transparent_background.png"}));
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_TRUE(warnings.contains(QStringLiteral("load_photo: skipped ") + hanging +
                                  QStringLiteral(" - It took longer than 1 s to decode.")))
        << warnings.join('\n').toStdString();
    EXPECT_FALSE(w.folder_save.running());
}

// A JPEG cut short (copied halfway from the card) is refused, not saved as a grey picture: the run reports it with
// its cause and saves every other photo, and no box stops it.
// A folder run names each photo it cannot read once, with the cause, though the photo is read ahead before the run
// steps onto it: a JPEG cut short (refused by the decoder in this process) and a photo whose decoder program hangs.
// Both are reported and passed over; the others are saved.
TEST_F(saving_test, folder_run_reports_each_photo_it_cannot_read_once_and_saves_the_others) {
    MainWindow& w = open_window();
    for (const char* n : {"j1.png", "j4.png"}) photo_at(photos(), QString::fromLatin1(n));
    const QString cut = photos() + QStringLiteral("/j2.jpg");
    {
        const QByteArray whole = read_file(photo_at(folder.path() + QStringLiteral("/staging"), "j2.jpg", 320, 240));
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.left(whole.size() / 2));
    }
    const QString hanging = photos() + QStringLiteral("/j3.pct");
    {
        QFile f(hanging);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(150, '\0'));
    }
    w.load_photo(photos() + QStringLiteral("/j1.png"), true, true, true, true);
    set_output(w, out());
    QStringList saved;
    w.on_image_saved = [&](const QString& p) { saved << QFileInfo(p).fileName(); };
    warnings.clear();
    const int time_limit = kv::decoder_process::time_limit_ms;
    kv::decoder_process::time_limit_ms = 1000;
    std::string err;
    {
        kv_test::std_streams_to_file streams;
        const QtMessageHandler previous = qInstallMessageHandler(keep_warnings);
        w.slot_save_folder();
        EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }) || settle_until([&] { return !w.is_busy_saving; }));
        qInstallMessageHandler(previous);
        err = streams.text();
    }
    kv::decoder_process::time_limit_ms = time_limit;
    kv::decoder_process::forget_refusals();
    EXPECT_EQ(saved, (QStringList{"j1_ov_transparent_background.png", "j4_ov_transparent_background.png"}));
    EXPECT_TRUE(prompts.asked.empty());
    const struct {
        QString path;
        std::string cause;
    } refused[] = {{cut, "The data end early: the file may be incomplete or damaged."},
                   {hanging, "It took longer than 1 s to decode."}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.path.toStdString());
        EXPECT_EQ(kv_test::count_of(err, "Can't load " + r.path.toStdString() + ". "), 1) << err;
        EXPECT_EQ(kv_test::count_of(err, "Can't load " + r.path.toStdString() + ". " + r.cause + "\n"), 1);
        EXPECT_TRUE(warnings.contains(QStringLiteral("load_photo: skipped ") + r.path + QStringLiteral(" - ") +
                                      QString::fromStdString(r.cause)))
            << warnings.join('\n').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(out() + QStringLiteral("/j2_ov_transparent_background.png")));
}

// A newcomer that arrives as a folder run starts is opened by the newcomer detector between the run's photos, never
// inside one of them, and the run comes to it as well: a decoder that hangs on it is named by each of the two loads,
// with its cause, and the run saves the other photos without asking anything.
TEST_F(saving_test, a_newcomer_that_arrives_as_a_run_starts_is_opened_between_its_photos) {
    MainWindow& w = open_window();
    for (const char* n : {"n1.png", "n2.png"}) photo_at(photos(), QString::fromLatin1(n));
    w.load_photo(photos() + QStringLiteral("/n1.png"), true, true, true, true);
    set_output(w, out());
    w.newcomer_quiet_ms = 0;
    w.cb_detect_newcomer->setChecked(true);
    // Renamed in after the window has listed the folder, and with no event handled before the run starts: the run
    // lists it as its third photo and begins reading it beside the second; the detector opens it once the run's first
    // photo is saved.
    const QString hanging = photos() + QStringLiteral("/n3.pct");
    const QString staging = folder.path() + QStringLiteral("/staging/n3.pct");
    QDir().mkpath(QFileInfo(staging).absolutePath());
    {
        QFile f(staging);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(150, '\0'));
    }
    QStringList saved;
    w.on_image_saved = [&](const QString& p) { saved << QFileInfo(p).fileName(); };
    const int time_limit = kv::decoder_process::time_limit_ms;
    kv::decoder_process::time_limit_ms = 3000;
    warnings.clear();
    std::string err;
    {
        kv_test::std_streams_to_file streams;
        const QtMessageHandler previous = qInstallMessageHandler(keep_warnings);
        ASSERT_TRUE(QFile::rename(staging, hanging));
        w.slot_save_folder();
        EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving && !w.is_busy_newcomer_queue; }) ||
                    settle_until([&] { return !w.is_busy_saving && !w.is_busy_newcomer_queue; }));
        qInstallMessageHandler(previous);
        err = streams.text();
    }
    kv::decoder_process::time_limit_ms = time_limit;
    kv::decoder_process::forget_refusals();
    const QString skipped =
        QStringLiteral("load_photo: skipped ") + hanging + QStringLiteral(" - It took longer than 3 s to decode.");
    EXPECT_EQ(warnings.count(skipped), 2) << warnings.join('\n').toStdString();
    EXPECT_EQ(kv_test::count_of(err, "Can't load "), 2) << err;
    EXPECT_EQ(kv_test::count_of(err, "Can't load " + hanging.toStdString() + ". It took longer than 3 s to decode.\n"),
              2)
        << err;
    EXPECT_EQ(saved, (QStringList{"n1_ov_transparent_background.png", "n2_ov_transparent_background.png"}));
    EXPECT_TRUE(prompts.asked.empty());
}

// Stepping onto a photo whose decoder hangs reports it and goes on to the photo after it.
TEST_F(saving_test, stepping_steps_over_a_photo_whose_decoder_hangs) {
    MainWindow& w = open_window();
    for (const char* n : {"s1.png", "s3.png"}) photo_at(photos(), QString::fromLatin1(n));
    {
        QFile f(photos() + QStringLiteral("/s2.pct"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(150, '\0'));
    }
    w.load_photo(photos() + QStringLiteral("/s1.png"), true, true, true, true);
    const int time_limit = kv::decoder_process::time_limit_ms;
    kv::decoder_process::time_limit_ms = 1000;
    EXPECT_TRUE(w.photo_next_or_prev(true, true, false, false, true));
    EXPECT_EQ(w.image_input_path, photos() + QStringLiteral("/s3.png"));
    EXPECT_TRUE(w.image_input.is_valid());
    // And back: the refused photo is passed over without a second decode. The decoder may now take 30 s, so a
    // second decode would show as a step of 30 s or more, however busy the machine is.
    EXPECT_FALSE(kv::decoder_process::earlier_refusal(photos() + QStringLiteral("/s2.pct")).empty());
    kv::decoder_process::time_limit_ms = 30000;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(w.photo_next_or_prev(true, true, false, true, true));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(w.image_input_path, photos() + QStringLiteral("/s1.png"));
    EXPECT_TRUE(prompts.asked.empty());
    kv::decoder_process::time_limit_ms = time_limit;
    kv::decoder_process::forget_refusals();
}

TEST_F(saving_test, folder_run_stops_when_cancelled) {
    MainWindow& w = open_window();
    for (const char* n : {"q1.png", "q2.png", "q3.png", "q4.png"}) photo_at(photos(), QString::fromLatin1(n));
    w.load_photo(photos() + QStringLiteral("/q1.png"), true, true, true, true);
    set_output(w, out());
    int saved = 0;
    w.on_image_saved = [&](const QString&) {
        if (++saved == 2) w.saving().button_cancel->click();
    };
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keep_warnings);
    w.slot_save_folder();
    EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    qInstallMessageHandler(previous);
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(files_in(out()).size(), 2);
    // The third photo's result, already being written, is called off quietly: no failure is reported for it.
    EXPECT_TRUE(warnings.filter(QStringLiteral("Can't")).isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_TRUE(prompts.asked.empty());
}

// During a folder run and after it the views show the photo being saved, also after a photo of another shape:
// the keyed picture always has the loaded photo's size, and what the main view and the Navigator show at the end
// is what a fresh update of the same photo shows.
// The photo after next is read from the start of a turn on, beside the composition of the photo being saved,
// which the start photo's brush file follows.
TEST_F(saving_test, a_folder_run_reads_the_photo_after_next_while_it_composes) {
    counting_window& w = open_counting();
    QStringList paths;
    for (const char* n : {"q1.png", "q2.png", "q3.png"}) paths << photo_at(photos(), QString::fromLatin1(n));
    w.load_photo(paths[0], true, true, true, true);
    set_output(w, out());
    QStringList pending, following;
    w.on_brush_save = [&] {
        pending << w.photo_ahead.pending();
        following << w.photo_ahead.following();
    };
    w.use_current_settings_for_folder = true;
    w.slot_save_folder();
    EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    EXPECT_EQ(pending, QStringList{paths[1]});
    EXPECT_EQ(following, QStringList{paths[2]});
    EXPECT_EQ(files_in(out()).size(), 3);
}

TEST_F(saving_test, the_views_show_the_photo_being_saved_during_and_after_a_folder_run) {
    MainWindow& w = open_window();
    photo_at(photos(), QStringLiteral("r1.png"), 48, 64);
    photo_at(photos(), QStringLiteral("r2.png"), 96, 64);
    photo_at(photos(), QStringLiteral("r3.png"), 96, 64);
    w.load_photo(photos() + QStringLiteral("/r1.png"), true, true, true, true);
    set_output(w, out());
    ASSERT_TRUE(settle_window(w));
    QStringList stale;
    w.on_image_saved = [&](const QString& p) {
        const QSize shown(w.image_output.width(), w.image_output.height());
        if (shown != QSize(w.working_photo().width(), w.working_photo().height())) stale << QFileInfo(p).fileName();
    };
    w.slot_save_folder();
    ASSERT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    EXPECT_TRUE(stale.isEmpty()) << stale.join(' ').toStdString();
    EXPECT_EQ(w.image_input_path, photos() + QStringLiteral("/r1.png"));
    ASSERT_TRUE(settle_window(w));
    const QImage view_after = w.view->viewport()->grab().toImage();
    const QImage navigator_after = w.navigation_view->viewport()->grab().toImage();
    w.update_images();
    w.refresh_views(false);
    ASSERT_TRUE(settle_window(w));
    EXPECT_LT(kv_test::mean_channel_difference(view_after, w.view->viewport()->grab().toImage()), 0.5);
    EXPECT_LT(kv_test::mean_channel_difference(navigator_after, w.navigation_view->viewport()->grab().toImage()), 0.5);
}

// The folder run reads the next photo ahead while it saves the current one; the results must be those of single
// saves of the same files, and a file changed after it was read ahead must be saved from its new content.
class read_ahead_test : public saving_test {
protected:
    QString seeded_photo(const QString& name, unsigned seed, int width = 96, int height = 64) {
        QDir().mkpath(photos());
        const QString path = photos() + '/' + name;
        EXPECT_TRUE(
            kv_test::save_photo(kv_test::make_green_screen_photo(width, height, false, seed).image, path, "JPEG"));
        return path;
    }
    /// The photos loaded and saved one at a time with the settings of a run with "Current settings".
    std::map<QString, QImage> single_saves(const QStringList& photo_paths, const QString& dir) {
        MainWindow& w = open_window();
        set_output(w, dir);
        for (const QString& p : photo_paths) {
            w.load_photo(p, false, true, false, false);
            w.save_single(false);
        }
        window.reset();
        return decoded(dir);
    }
};

TEST_F(read_ahead_test, a_run_saves_every_photo_once_as_single_saves_do) {
    QStringList paths;
    for (unsigned i = 1; i <= 4; ++i) paths << seeded_photo(QStringLiteral("r%1.jpg").arg(i), i);
    // One photo stands on its side: the read ahead turns it upright as the window's own read does.
    ASSERT_TRUE(kv_test::write_tags_with_exiftool(paths[1], {QStringLiteral("-Orientation#=6")}));
    MainWindow& w = open_window();
    w.load_photo(paths[0], true, true, true, true);
    set_output(w, out());
    std::map<QString, int> saves;
    w.on_image_saved = [&](const QString& p) { ++saves[QFileInfo(p).fileName()]; };
    w.use_current_settings_for_folder = true;
    w.slot_save_folder();
    EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    // The three photos stepped to came from the read ahead, and nothing is held after the run.
    EXPECT_EQ(w.photo_ahead.taken(), 3);
    EXPECT_TRUE(w.photo_ahead.pending().isEmpty());
    EXPECT_EQ(w.saving().progress_bar->value(), 4);
    window.reset();
    ASSERT_EQ(saves.size(), 4u);
    for (const auto& s : saves) EXPECT_EQ(s.second, 1) << s.first.toStdString();

    const std::map<QString, QImage> run = decoded(out());
    const std::map<QString, QImage> single = single_saves(paths, folder.path() + QStringLiteral("/single"));
    expect_same_outputs(run, single, 4);
    EXPECT_EQ(run.at(QStringLiteral("r2_ov_transparent_background.png")).size(), QSize(64, 96));
}

// The run keys each photo for the views as it steps to it; its save takes that update's mask, stains and mask
// filters instead of running them again, and writes what a single save of the photo writes. The photos are large
// enough for their buffers to be kept and handed out again, as the application does: blocks that hold an earlier
// photo's bytes must change no pixel.
TEST_F(read_ahead_test, a_run_saves_from_the_mask_its_view_update_made_as_single_saves_do) {
    struct keeping {
        keeping() { kv::keep_large_blocks(kv::default_kept_block_limit()); }
        ~keeping() { kv::keep_large_blocks(0); }
    } keep;
    QStringList paths;
    for (unsigned i = 1; i <= 4; ++i) paths << seeded_photo(QStringLiteral("m%1.jpg").arg(i), 20 + i, 1600, 1400);
    const auto set_mask_controls = [](MainWindow& w) {
        w.le_mask_blur->setText(QStringLiteral("3"));
        w.le_stain_remover->setText(QStringLiteral("40"));
        w.le_hole_remover->setText(QStringLiteral("30"));
    };
    MainWindow& w = open_window();
    set_mask_controls(w);
    w.load_photo(paths[0], true, true, true, true);
    set_output(w, out());
    w.use_current_settings_for_folder = true;
    const int reused_before = w.reused_mask_runs;
    w.slot_save_folder();
    EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    // The first photo was keyed before the run; the composite view's switch may key the second once more.
    EXPECT_GE(w.reused_mask_runs - reused_before, 2);
    window.reset();

    // The reference: each photo keyed by its save alone. What the last mask was made from is forgotten after the load
    // and again as every update begins, so no update takes another's mask: not the save's own, whatever view update
    // ran before it (the load's, late on a busy machine), nor a view update that the window's start-up left waiting
    // for a view change (the photo it opened again keyed, then shown in the view restored).
    const QString single_dir = folder.path() + QStringLiteral("/single");
    MainWindow& s = open_window();
    set_mask_controls(s);
    set_output(s, single_dir);
    s.update_listener = [&s](const MainWindow::update_call&) { s.forget_mask_inputs(); };
    const int reused_at_start = s.reused_mask_runs;
    for (const QString& p : paths) {
        s.load_photo(p, false, true, false, false);
        QCoreApplication::processEvents();
        s.forget_mask_inputs();
        s.save_single(false);
    }
    EXPECT_EQ(s.reused_mask_runs, reused_at_start);
    window.reset();
    EXPECT_GT(kv::kept_blocks().reused, 0u);
    expect_same_outputs(decoded(out()), decoded(single_dir), 4);
}

// A save right after the views' update takes its mask and subject box; markings drawn into the brush since, without
// an update, make the save key the photo again with them.
TEST_F(read_ahead_test, a_save_takes_the_views_mask_only_while_the_brush_is_as_that_update_saw_it) {
    const QString photo = seeded_photo(QStringLiteral("b1.jpg"), 31);
    const auto mark = [](MainWindow& w) {
        for (int y = 10; y < 40; ++y)
            std::fill_n(&w.image_brush.scanline(y)->v + 20, 30, static_cast<unsigned char>(255));
    };
    const auto save_in = [&](bool keep_views_mask, bool marked, const QString& dir) {
        MainWindow& w = open_window();
        w.le_stain_remover->setText(QStringLiteral("40"));
        set_output(w, dir);
        w.load_photo(photo, true, true, false, false);
        QCoreApplication::processEvents();
        // A save that is to key the photo anew forgets what the last mask was made from now, and again as every
        // update begins (its own, and any view update that runs inside it), whatever update ran in between.
        if (!keep_views_mask) {
            w.forget_mask_inputs();
            w.update_listener = [&w](const MainWindow::update_call&) { w.forget_mask_inputs(); };
        }
        if (marked) mark(w);
        const int reused = w.reused_mask_runs;
        const int skipped = w.repeated_searches_skipped;
        const int sums = w.image_sums_read;
        w.save_single(false);
        const int taken = w.reused_mask_runs - reused;
        // With the mask taken, the save's subject searches before and after its keying find what the views'
        // update found and are left out; the images' checksums are read once, by the first, and the mask check
        // and the second search take them. A save that keys the photo anew has the second search read them again
        // off the new masks.
        if (taken > 0) {
            EXPECT_GE(w.repeated_searches_skipped - skipped, 2);
            EXPECT_EQ(w.image_sums_read - sums, 1);
        } else {
            EXPECT_GE(w.image_sums_read - sums, 2);
        }
        EXPECT_FALSE(w.image_sums_hold);
        window.reset();
        return taken;
    };
    const QString root = folder.path();
    EXPECT_EQ(save_in(true, false, root + QStringLiteral("/plain_taken")), 1);
    EXPECT_EQ(save_in(false, false, root + QStringLiteral("/plain_keyed")), 0);
    EXPECT_EQ(save_in(true, true, root + QStringLiteral("/marked_taken")), 0);
    EXPECT_EQ(save_in(false, true, root + QStringLiteral("/marked_keyed")), 0);
    const auto plain = decoded(root + QStringLiteral("/plain_taken"));
    const auto marked = decoded(root + QStringLiteral("/marked_taken"));
    expect_same_outputs(plain, decoded(root + QStringLiteral("/plain_keyed")), 1);
    expect_same_outputs(marked, decoded(root + QStringLiteral("/marked_keyed")), 1);
    // The marking reached the file.
    EXPECT_NE(plain.begin()->second, marked.begin()->second);
}

// A save that took the views' mask leaves it to the next save and view switch, which show what a fresh keying shows;
// markings drawn meanwhile, without an update, make the next one key the photo again.
TEST_F(read_ahead_test, after_a_save_that_took_the_views_mask_the_next_save_and_switch_take_it_too) {
    const QString photo = seeded_photo(QStringLiteral("t1.jpg"), 41);
    MainWindow& w = open_window();
    w.le_stain_remover->setText(QStringLiteral("40"));
    set_output(w, out());
    w.load_photo(photo, true, true, false, false);
    QCoreApplication::processEvents();
    const int reused = w.reused_mask_runs;
    w.save_single(false);
    w.save_single(false);
    EXPECT_EQ(w.reused_mask_runs, reused + 2);
    w.switch_to_mask_view();
    EXPECT_EQ(w.reused_mask_runs, reused + 3);
    const QImage taken = static_cast<const QImage&>(w.image_output).copy();
    w.forget_mask_inputs();
    w.update_images();
    EXPECT_EQ(static_cast<const QImage&>(w.image_output), taken);

    w.save_single(false);
    EXPECT_EQ(w.reused_mask_runs, reused + 4);
    for (int y = 10; y < 40; ++y) std::fill_n(&w.image_brush.scanline(y)->v + 20, 30, static_cast<unsigned char>(255));
    w.switch_to_composite_view();
    EXPECT_EQ(w.reused_mask_runs, reused + 4);
}

TEST_F(read_ahead_test, a_photo_changed_after_it_was_read_ahead_is_saved_from_its_new_content) {
    for (const bool rename : {true, false}) {
        SCOPED_TRACE(rename ? "replaced by a rename" : "rewritten in place");
        QDir(photos()).removeRecursively();
        QDir(out()).removeRecursively();
        const QStringList paths = {seeded_photo(QStringLiteral("s1.jpg"), 1), seeded_photo(QStringLiteral("s2.jpg"), 2),
                                   seeded_photo(QStringLiteral("s3.jpg"), 3)};
        MainWindow& w = open_window();
        w.load_photo(paths[0], true, true, true, true);
        set_output(w, out());
        bool replaced = false;
        w.update_listener = [&](const MainWindow::update_call& c) {
            if (replaced || !c.with_record || w.image_input_path != paths[1]) return;
            replaced = true;
            // The run composes s2's result: s3 has been read ahead and is not yet opened. Now s3 gets other pixels
            // under the same name.
            EXPECT_EQ(w.photo_ahead.pending(), paths[2]);
            EXPECT_TRUE(w.photo_ahead.wait());
            QImage other = kv_test::make_green_screen_photo(96, 64, false, 77).image;
            other.invertPixels(QImage::InvertRgb);
            if (rename) {
                const QString staged = folder.path() + QStringLiteral("/staged.jpg");
                ASSERT_TRUE(kv_test::save_photo(other, staged, "JPEG"));
                QFile::remove(paths[2]);
                ASSERT_TRUE(QFile::rename(staged, paths[2]));
            } else {
                ASSERT_TRUE(kv_test::save_photo(other, paths[2], "JPEG"));
            }
        };
        w.use_current_settings_for_folder = true;
        w.slot_save_folder();
        EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
        EXPECT_TRUE(replaced);
        EXPECT_EQ(w.photo_ahead.taken(), 1);  // s2 only
        window.reset();

        const std::map<QString, QImage> run = decoded(out());
        const QString single_dir = folder.path() + QStringLiteral("/single");
        QDir(single_dir).removeRecursively();
        const std::map<QString, QImage> single = single_saves(paths, single_dir);
        expect_same_outputs(run, single, 3);
    }
}

/// The tags exiftool reads from a file, but for those of the file system (name, folder, dates, permissions).
QStringList tags_without_file_system(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("exiftool"),
            {QStringLiteral("-S"), QStringLiteral("-a"), QStringLiteral("-G1"), QStringLiteral("--System:all"), path});
    p.waitForFinished(20000);
    QStringList tags = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The embedded colour profile is stamped with the moment it was made.
    tags.erase(
        std::remove_if(tags.begin(), tags.end(),
                       [](const QString& t) { return t.startsWith(QLatin1String("[ICC-header] ProfileDateTime:")); }),
        tags.end());
    return tags;
}

// A run's files are written on a thread of their own while the next photo is keyed: every format of every photo
// must still be what a single save writes, pixels and tags.
TEST_F(read_ahead_test, files_written_beside_the_keying_equal_single_saves_in_pixels_and_tags) {
    QStringList paths;
    for (unsigned i = 1; i <= 4; ++i) {
        QDir().mkpath(photos());
        paths << photos() + QStringLiteral("/w%1.jpg").arg(i);
        ASSERT_TRUE(
            kv_test::save_photo(kv_test::make_green_screen_photo(640, 480, false, 10 + i).image, paths.last(), "JPEG"));
    }
    MainWindow& w = open_window();
    for (const char* key : {k::settings_format_png, k::settings_format_jpeg}) w.settings.setValue(key, true);
    w.load_photo(paths[0], true, true, true, true);
    set_output(w, out());
    QStringList announced;
    w.on_image_saved = [&](const QString& p) { announced << QFileInfo(p).fileName(); };
    w.use_current_settings_for_folder = true;
    w.slot_save_folder();
    EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    // In photo order, each once, and only when both of its files are there.
    EXPECT_EQ(announced, (QStringList{"w1_ov.jpg", "w2_ov.jpg", "w3_ov.jpg", "w4_ov.jpg"}));
    EXPECT_EQ(w.saving().progress_bar->value(), 4);
    EXPECT_TRUE(prompts.asked.empty());
    window.reset();

    const QString single_dir = folder.path() + QStringLiteral("/single");
    const std::map<QString, QImage> run = decoded(out());
    const std::map<QString, QImage> single = single_saves(paths, single_dir);
    expect_same_outputs(run, single, 8);
    for (const auto& r : run) {
        SCOPED_TRACE(r.first.toStdString());
        const QStringList tags = tags_without_file_system(out() + '/' + r.first);
        const QStringList single_tags = tags_without_file_system(single_dir + '/' + r.first);
        // Tagged by the writer, not merely encoded.
        EXPECT_TRUE(tags.contains(QStringLiteral("[ExifIFD] ExifImageWidth: 640"))) << tags.join('\n').toStdString();
        for (const QString& t : tags) EXPECT_TRUE(single_tags.contains(t)) << "only in the run: " << t.toStdString();
        for (const QString& t : single_tags) EXPECT_TRUE(tags.contains(t)) << "only single: " << t.toStdString();
        EXPECT_EQ(tags.size(), single_tags.size());
        EXPECT_EQ(QFileInfo(out() + '/' + r.first).lastModified(),
                  QFileInfo(single_dir + '/' + r.first).lastModified());
    }
}

/// Name and nice value of each of this process's threads, from /proc.
std::vector<std::pair<QString, int>> thread_priorities() {
    std::vector<std::pair<QString, int>> threads;
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // "tid (name) state ppid ...": the nice value is the 17th field after the closing parenthesis.
        const int close = line.lastIndexOf(')');
        const int open = line.indexOf('(');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (open < 0 || close < open || fields.size() < 17) continue;
        threads.emplace_back(QString::fromUtf8(line.mid(open + 1, close - open - 1)), fields[16].toInt());
    }
    return threads;
}

// A folder run writes on threads below the window's priority, in every format; the window's thread and the image
// pools' workers, which the writes never start, keep the priority they had.
TEST_F(saving_test, a_folder_runs_writers_run_below_the_windows_priority_and_leave_the_pools_as_they_were) {
    MainWindow& w = open_window();
    for (const char* n : {"n1.png", "n2.png", "n3.png"}) photo_at(photos(), QString::fromLatin1(n), 320, 240);
    for (const char* key :
         {k::settings_format_png, k::settings_format_tiff, k::settings_format_jpeg, k::settings_format_bmp})
        w.settings.setValue(key, true);
    w.load_photo(photos() + QStringLiteral("/n1.png"), true, true, true, true);
    set_output(w, out());
    w.use_current_settings_for_folder = true;
    w.slot_save_folder();
    EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    EXPECT_EQ(files_in(out()).size(), 12);

    const int own = getpriority(PRIO_PROCESS, 0);
    int writers = 0;
    for (const auto& t : thread_priorities()) {
        SCOPED_TRACE(t.first.toStdString());
        if (t.first == QLatin1String("result writer")) {
            ++writers;
            EXPECT_EQ(t.second, std::max(own, 10));
        } else {
            EXPECT_EQ(t.second, own);
        }
    }
    // Both writers took turns.
    EXPECT_EQ(writers, 2);
}

// A write that fails in the middle of a run shows the box naming the output folder and reports nothing saved for
// that photo; the run goes on with the next photos, whose writes fail alike.
TEST_F(saving_test, a_write_failing_during_a_folder_run_shows_the_box_and_the_run_goes_on) {
    MainWindow& w = open_window();
    for (const char* n : {"f1.png", "f2.png", "f3.png"}) photo_at(photos(), QString::fromLatin1(n), 320, 240);
    w.load_photo(photos() + QStringLiteral("/f1.png"), true, true, true, true);
    set_output(w, out());
    QStringList saved;
    w.on_image_saved = [&](const QString& p) {
        saved << QFileInfo(p).fileName();
        if (saved.size() > 1) return;
        // The output folder stops taking files: read-only, or (for root, who writes into read-only folders) a
        // regular file in its place.
        if (geteuid() == 0) {
            ASSERT_TRUE(QDir().rename(out(), out() + QStringLiteral("_first")));
            QFile blocker(out());
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        } else {
            QFile::setPermissions(out(), QFile::ReadOwner | QFile::ExeOwner);
        }
    };
    w.slot_save_folder();
    EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    QFile::setPermissions(out(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(saved, QStringList{"f1_ov_transparent_background.png"});
    ASSERT_EQ(prompts.asked.size(), 2u);
    for (const auto& box : prompts.asked) {
        EXPECT_EQ(box.title, QStringLiteral("Error: Saving failed at: ") + out() + '/');
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("Can't save at:\n\"") + out() + '/'));
    }
    EXPECT_EQ(w.saving().progress_bar->value(), 3);
    EXPECT_FALSE(w.saving().isVisible());
    EXPECT_FALSE(w.folder_save.running());
    // Nothing half-written is left where the files were to go.
    const QString first = geteuid() == 0 ? out() + QStringLiteral("_first") : out();
    EXPECT_EQ(files_in(first), QStringList{"f1_ov_transparent_background.png"});
}

// ---- Removal ----

TEST_F(saving_test, removal_takes_only_the_photo_its_brush_and_its_own_results) {
    for (const char* postfix : {"_ov", ""}) {
        SCOPED_TRACE(postfix);
        QDir(photos()).removeRecursively();
        QDir(out()).removeRecursively();
        MainWindow& w = open_window();
        w.settings.setValue(k::settings_file_postfix, QString::fromLatin1(postfix));
        for (const char* n : {"IMG_1.png", "IMG_10.png"}) photo_at(photos(), QString::fromLatin1(n));
        for (const char* n : {"IMG_1.brush", "IMG_10.brush"}) QFile(photos() + '/' + n).open(QIODevice::WriteOnly);
        w.load_photo(photos() + QStringLiteral("/IMG_10.png"), true, true, true, true);
        set_output(w, out());
        QString name;
        ASSERT_TRUE(save_result(w, name));
        w.load_photo(photos() + QStringLiteral("/IMG_1.png"), true, true, true, true);
        name.clear();
        ASSERT_TRUE(save_result(w, name));
        const QStringList others = files_in(out()).filter(QStringLiteral("IMG_10"));
        ASSERT_EQ(others.size(), 1);
        QString removed;
        w.on_image_removed = [&](const QString& p) { removed = p; };
        prompts.button(QMessageBox::Yes);
        w.slot_remove_single();
        EXPECT_EQ(files_in(photos()), (QStringList{"IMG_10.brush", "IMG_10.png"}));
        EXPECT_EQ(files_in(out()), others);
        EXPECT_EQ(removed, photos() + QStringLiteral("/IMG_1.png"));
        EXPECT_EQ(w.le_open_file_input->text(), photos() + QStringLiteral("/IMG_10.png"));
        window.reset();
    }
}

TEST_F(saving_test, removal_lists_a_file_that_cannot_be_deleted) {
    if (geteuid() == 0) GTEST_SKIP() << "root deletes from read-only folders";
    MainWindow& w = open_window();
    w.load_photo(photo_at(photos(), QStringLiteral("keep.png")), true, true, true, true);
    set_output(w, out());
    QString name;
    ASSERT_TRUE(save_result(w, name));
    QFile::setPermissions(out(), QFile::ReadOwner | QFile::ExeOwner);
    prompts.button(QMessageBox::Yes);
    w.slot_remove_single();
    QFile::setPermissions(out(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_GE(prompts.asked.size(), 2u);
    EXPECT_TRUE(prompts.asked[1].text.startsWith(QLatin1String("Some files could not be removed:")));
    EXPECT_TRUE(prompts.asked[1].text.contains(QLatin1String("keep_ov_transparent_background.png")));
    EXPECT_FALSE(QFile::exists(photos() + QStringLiteral("/keep.png")));
}

// ---- Folder watch and automatic saving ----

TEST_F(saving_test, newcomers_open_complete_in_order_and_results_never_open) {
    MainWindow& w = open_window();
    w.load_photo(photo_at(photos(), QStringLiteral("start.png")), true, true, true, true);
    set_output(w, out());
    w.cb_detect_newcomer->setChecked(true);
    QStringList opened;
    w.update_listener = [&](const MainWindow::update_call&) {
        const QString name = QFileInfo(w.image_input_path).fileName();
        // Updates the start photo still has pending (deferred refreshes) are not arrivals.
        if (name == QLatin1String("start.png")) return;
        if (opened.isEmpty() || opened.last() != name) opened << name;
    };
    // Written elsewhere, then renamed in: complete at once. Brush files and text files never count.
    const QString staging = folder.path() + QStringLiteral("/staging");
    for (const char* n : {"c.png", "B.png", "a.png"}) photo_at(staging, QString::fromLatin1(n));
    QFile(photos() + QStringLiteral("/x.brush")).open(QIODevice::WriteOnly);
    QFile t(photos() + QStringLiteral("/notes.txt"));
    t.open(QIODevice::WriteOnly);
    t.write("x");
    t.close();
    for (const char* n : {"c.png", "B.png", "a.png"}) ASSERT_TRUE(QFile::rename(staging + '/' + n, photos() + '/' + n));
    EXPECT_TRUE(settle_until([&] { return opened.size() >= 3 && !w.is_busy_newcomer_queue; }));
    EXPECT_EQ(opened, (QStringList{"B.png", "a.png", "c.png"}));
    EXPECT_TRUE(w.image_input.is_valid());
}

// A JPEG still being written is one whose data end early until the camera is done: it is waited for all the same.
TEST_F(saving_test, a_newcomer_written_in_slow_chunks_opens_complete) {
    MainWindow& w = open_window();
    w.load_photo(photo_at(photos(), QStringLiteral("start.png")), true, true, true, true);
    w.cb_detect_newcomer->setChecked(true);
    const QString staging = folder.path() + QStringLiteral("/staging");
    for (const QString& name : {QStringLiteral("slow.png"), QStringLiteral("slow.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = read_file(photo_at(staging, name, 200, 150));
        // The camera writes on its own thread while the window's event loop runs.
        const QString target = photos() + QLatin1Char('/') + name;
        std::thread writer([bytes, target] {
            QFile f(target);
            if (!f.open(QIODevice::WriteOnly)) return;
            const int chunk = bytes.size() / 4 + 1;
            for (int at = 0; at < bytes.size(); at += chunk) {
                f.write(bytes.mid(at, chunk));
                f.flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
        const bool opened = settle_until([&] { return w.image_input_path == target; }) ||
                            settle_until([&] { return w.image_input_path == target; });
        writer.join();
        EXPECT_TRUE(opened);
        EXPECT_EQ(prompts.asked.size(), 0u);
        EXPECT_EQ(w.image_input.width(), 200);
        EXPECT_EQ(w.image_input.height(), 150);
    }
}

TEST_F(saving_test, newcomers_are_saved_before_leaving_or_after_loading_per_setting) {
    for (bool after_loading : {false, true}) {
        SCOPED_TRACE(after_loading);
        QDir(photos()).removeRecursively();
        QDir(out()).removeRecursively();
        MainWindow& w = open_window();
        w.settings.setValue(k::auto_save_only_when_loading, after_loading);
        w.load_photo(photo_at(photos(), QStringLiteral("first.png")), true, true, true, true);
        set_output(w, out());
        w.cb_detect_newcomer->setChecked(true);
        w.cb_auto_save->setChecked(true);
        const QString staging = folder.path() + QStringLiteral("/staging");
        photo_at(staging, QStringLiteral("second.png"));
        ASSERT_TRUE(QFile::rename(staging + QStringLiteral("/second.png"), photos() + QStringLiteral("/second.png")));
        ASSERT_TRUE(settle_until([&] { return w.image_input_path.endsWith(QLatin1String("second.png")); }));
        settle_until([&] { return !w.is_busy_newcomer_queue; });
        const QStringList expected{after_loading ? "second_ov_transparent_background.png"
                                                 : "first_ov_transparent_background.png"};
        EXPECT_EQ(files_in(out()), expected);
        w.cb_auto_save->setChecked(false);
        window.reset();
    }
}

// Leaving a photo through the thumbnail strip saves its result when Auto Save is on, unless the results are saved
// only after loading; the clicked photo's own result is not saved by the click.
TEST_F(saving_test, a_thumbnail_click_saves_the_photo_it_leaves) {
    for (bool after_loading : {false, true}) {
        SCOPED_TRACE(after_loading);
        QDir(photos()).removeRecursively();
        QDir(out()).removeRecursively();
        const QString second = photo_at(photos(), QStringLiteral("second.png"));
        MainWindow& w = open_window();
        w.settings.setValue(k::auto_save_only_when_loading, after_loading);
        w.load_photo(photo_at(photos(), QStringLiteral("first.png")), true, true, true, true);
        set_output(w, out());
        w.cb_auto_save->setChecked(true);
        widget_thumbnail* button = nullptr;
        for (int i = 0; i < w.thumbnail_layout->count(); ++i)
            if (auto* b = qobject_cast<widget_thumbnail*>(w.thumbnail_layout->itemAt(i)->widget()))
                if (b->photo_path == second) button = b;
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(w.image_input_path, second);
        const QStringList expected =
            after_loading ? QStringList() : QStringList{QStringLiteral("first_ov_transparent_background.png")};
        EXPECT_EQ(files_in(out()), expected);
        w.cb_auto_save->setChecked(false);
        window.reset();
    }
}

// A burst of newcomers is opened one at a time with the event loop between them: the strip's old buttons are gone
// before the next photo's strip is built, and timers (repaints, the remote peer) run between photos.
TEST_F(saving_test, a_burst_of_newcomers_returns_to_the_event_loop_between_photos) {
    MainWindow& w = open_window();
    w.load_photo(photo_at(photos(), QStringLiteral("first.png")), true, true, true, true);
    w.cb_detect_newcomer->setChecked(true);
    const QString staging = folder.path() + QStringLiteral("/staging");
    constexpr int burst = 30;
    for (int i = 0; i < burst; ++i) photo_at(staging, QStringLiteral("n%1.png").arg(i, 2, 10, QLatin1Char('0')));
    int most_buttons = 0, ticks = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        ++ticks;
        most_buttons = std::max(most_buttons, int(w.findChildren<widget_thumbnail*>().size()));
    });
    sampler.start(0);
    for (int i = 0; i < burst; ++i) {
        const QString name = QStringLiteral("/n%1.png").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(QFile::rename(staging + name, photos() + name));
    }
    ASSERT_TRUE(settle_until([&] { return w.image_input_path.endsWith(QLatin1String("n29.png")); }));
    settle_until([&] { return !w.is_busy_newcomer_queue; });
    sampler.stop();
    EXPECT_FALSE(w.is_busy_newcomer_queue);
    // At most the strip of one photo and the one being replaced: never one per photo opened.
    EXPECT_LE(most_buttons, 2 * (burst + 1));
    EXPECT_GE(ticks, burst);
}

TEST_F(saving_test, a_deleted_and_recreated_folder_is_watched_again) {
    MainWindow& w = open_window();
    w.load_photo(photo_at(photos(), QStringLiteral("one.png")), true, true, true, true);
    w.cb_detect_newcomer->setChecked(true);
    ASSERT_TRUE(QDir(photos()).removeRecursively());
    ASSERT_TRUE(settle_until([&] { return !w.photo_watch.vanished_folders().isEmpty(); }));
    photo_at(photos(), QStringLiteral("present.png"));
    ASSERT_TRUE(settle_until([&] { return w.photo_watch.vanished_folders().isEmpty(); }));
    QTest::qWait(50);
    // Present at the return: known, never opened. Arriving afterwards: opened.
    const QString staging = folder.path() + QStringLiteral("/staging");
    photo_at(staging, QStringLiteral("late.png"));
    ASSERT_TRUE(QFile::rename(staging + QStringLiteral("/late.png"), photos() + QStringLiteral("/late.png")));
    EXPECT_TRUE(settle_until([&] { return w.image_input_path.endsWith(QLatin1String("late.png")); }));
}

// The close question's answers, with Detect Newcomer on: the brush file the close writes beside the photo is no
// newcomer, so no newcomer pass is asked for it and none is dropped with a log line as the window closes.
TEST_F(saving_test, the_close_question_answers) {
    static QStringList lines;
    struct row {
        QMessageBox::StandardButton answer;
        bool closes;
        bool saves;
    };
    for (const row& r : {row{QMessageBox::Yes, true, true}, row{QMessageBox::No, true, false},
                         row{QMessageBox::Abort, false, false}}) {
        SCOPED_TRACE(int(r.answer));
        QDir(out()).removeRecursively();
        MainWindow& w = open_window();
        w.load_photo(photo_at(photos(), QStringLiteral("close.png")), true, true, true, true);
        set_output(w, out());
        w.cb_auto_save->setChecked(true);
        w.cb_detect_newcomer->setChecked(true);
        ASSERT_TRUE(settle_window(w));
        prompts.button(r.answer);
        lines.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) { lines << line; });
        QCloseEvent e;
        QCoreApplication::sendEvent(&w, &e);
        EXPECT_EQ(e.isAccepted(), r.closes);
        EXPECT_EQ(!files_in(out()).isEmpty(), r.saves);
        EXPECT_EQ(prompts.asked.back().title, QStringLiteral("Save current image?"));
        EXPECT_TRUE(QFileInfo::exists(photos() + QStringLiteral("/close.brush")));
        ASSERT_TRUE(settle_window(w));
        w.cb_detect_newcomer->setChecked(false);
        w.cb_auto_save->setChecked(false);
        window.reset();
        qInstallMessageHandler(previous);
        EXPECT_TRUE(lines.filter(QStringLiteral("newcomer pass")).isEmpty()) << lines.join('\n').toStdString();
    }
}

// ---- Leaving a photo whose brush file cannot be written ----

using leaving_test = leaving_fixture;

// Every way the window leaves a photo writes its brush file first, and leaves the photo once it is written, when the
// user changed nothing on it, or when the user lets the markings go; else it stays (see `check_way`): both steps by key
// and by button, a thumbnail click, Open Photo, the file-open event, the newcomer pass, a folder run's first turn asked
// by the button or by the peer, and the window's close button. Ctrl+Q is a key of the X11 scheme only: quit_key_test
// checks it on a real X server.
TEST_F(leaving_test, a_photo_is_left_once_its_brush_file_is_written_or_nothing_is_lost_or_the_user_lets_it_go) {
    const auto key = [](Qt::Key k) {
        return [k](MainWindow& w) {
            QApplication::setActiveWindow(&w);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
            QTest::keyClick(&w, k, Qt::ControlModifier);
        };
    };
    const auto click = [](kv::button_dark* MainWindow::*button) {
        return [button](MainWindow& w) { QTest::mouseClick(w.*button, Qt::LeftButton); };
    };
    const auto shows = [](const QString& photo) {
        return [photo](MainWindow& w) { return w.image_input_path == photo; };
    };
    const auto saved_both = [this](MainWindow&) { return files_in(out()).size() == 2; };
    const way ways[] = {
        {"Ctrl+Right", key(Qt::Key_Right), shows(b), {}, false},
        {"Ctrl+Left", key(Qt::Key_Left), shows(b), {}, false},
        {"the next photo's button", click(&MainWindow::b_photo_next), shows(b), {}, false},
        {"the previous photo's button", click(&MainWindow::b_photo_prev), shows(b), {}, false},
        {"a thumbnail click",
         [this](MainWindow& w) {
             for (widget_thumbnail* t : w.findChildren<widget_thumbnail*>())
                 if (t->photo_path == b && t->isVisible()) return QTest::mouseClick(t, Qt::LeftButton);
             ADD_FAILURE() << "no thumbnail of " << b.toStdString();
         },
         shows(b),
         {},
         false},
        {"Open Photo",
         [this](MainWindow& w) {
             prompts.files({elsewhere});
             QTest::mouseClick(w.b_open_photo, Qt::LeftButton);
         },
         shows(elsewhere),
         {},
         false},
        {"the file-open event",
         [this](MainWindow& w) {
             QFileOpenEvent e(elsewhere);
             QCoreApplication::sendEvent(&w, &e);
         },
         shows(elsewhere),
         {},
         true},
        // The newcomer lands whole, as a rename does, before the disk fails; its pass comes after.
        {"the newcomer pass", [](MainWindow& w) { w.newcomer_detector(); },
         [this](MainWindow& w) { return w.image_input_path == newcomer; },
         [this](MainWindow& w) {
             w.cb_detect_newcomer->setChecked(true);
             const QString staged = photo(shoot(), QStringLiteral(".staged.png"));
             ASSERT_TRUE(QFile::rename(staged, newcomer));
         },
         false},
        {"Save folder", click(&MainWindow::b_save_folder), saved_both, {}, false},
        {"the peer's ExportAllInFolder",
         [](MainWindow& w) {
             w.ipc_do_action({{QStringLiteral("Name"), QStringLiteral("ExportAllInFolder")}});
         },
         saved_both,
         {},
         false},
        {"the window's close button",
         [](MainWindow& w) { w.windowHandle()->close(); },
         [](MainWindow& w) { return !w.isVisible(); },
         {},
         false},
    };
    for (const way& way : ways) check_way(way);
}

TEST_F(saving_test, file_open_event_opens_the_photo) {
    MainWindow& w = open_window();
    const QString photo = photo_at(photos(), QStringLiteral("opened.png"));
    QFileOpenEvent e(photo);
    QCoreApplication::sendEvent(&w, &e);
    EXPECT_EQ(w.image_input_path, photo);
    EXPECT_FALSE(w.fallback_brush_exists());
}

}  // namespace
