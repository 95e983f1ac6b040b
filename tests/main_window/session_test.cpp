// One photographer's session on the real window, offscreen, and every file it leaves: a folder of photos of two
// sizes and one turned by its Orientation tag; key colour, markings and a polygon, the artificial shadow and an
// image background; stepping, a thumbnail click, Reset, a folder run, a newcomer and a restart of the window. Then
// every brush file (its settings, its markings, its preview against its own photo) and every result (size, alpha,
// tags) is read back.
#define KV_FIXTURE_APP_NAME "session_test"

#include <algorithm>
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include <kv/meta/exiftool.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/radio.h>

#include "files/brush_file.h"
#include "files/brush_packet.h"
#include "files/file_names.h"
#include "main_window/main_window.h"
#include "main_window/widget_thumbnail.h"
#include "scripted_prompts.h"
#include "synthetic_photo.h"
#include "test_support.h"
#include "views/kv_graphics_view.h"
#include "window_fixture.h"

namespace {

class session_test : public window_fixture {
protected:
    QString shoot() const { return folder.path() + QStringLiteral("/shoot"); }
    QString out() const { return folder.path() + QStringLiteral("/out"); }

    QString green_photo(const QString& name, int w, int h) {
        const QString path = shoot() + QLatin1Char('/') + name;
        EXPECT_TRUE(kv_test::make_green_screen_photo(w, h).image.save(path, "PNG"));
        return path;
    }
    static widget_thumbnail* button_of(MainWindow& w, const QString& photo) {
        for (int i = 0; i < w.thumbnail_layout->count(); ++i)
            if (auto* b = qobject_cast<widget_thumbnail*>(w.thumbnail_layout->itemAt(i)->widget()))
                if (b->photo_path == photo) return b;
        return nullptr;
    }
    static QString tag(const QString& path, const char* name) {
        const kv::exif_tag_map tags = kv::exiftool::read_tags(path, false, false);
        const auto it = tags.find(QString::fromLatin1(name));
        return it == tags.end() ? QString() : it->second;
    }
    // A stroke of the black brush and a white polygon: markings of the photo's own.
    static void mark(MainWindow& w) {
        for (int y = 10; y < 30; ++y)
            for (int x = 10; x < 40; ++x) w.image_brush.scanline(y)[x] = 0;
        w.polygons.push_back({{0.6f, 0.6f, 0.9f, 0.6f, 0.75f, 0.9f}, true});
        w.brush_changed = true;
        w.update_polygons();
        w.update_images();
    }
};

TEST_F(session_test, a_whole_session_leaves_every_file_right) {
    ASSERT_TRUE(QDir().mkpath(shoot()));
    ASSERT_TRUE(QDir().mkpath(out()));
    const QString p1 = green_photo(QStringLiteral("p1.png"), 320, 240);
    const QString p2 = green_photo(QStringLiteral("p2.png"), 320, 240);
    const QString p3 = green_photo(QStringLiteral("p3.png"), 240, 320);
    const QString turned = shoot() + QStringLiteral("/p4.jpg");
    ASSERT_TRUE(QFile::copy(kv_test::data_path(QStringLiteral("orientation6_landscape.jpg")), turned));
    const QString background = folder.path() + QStringLiteral("/studio.png");
    QImage studio(400, 300, QImage::Format_ARGB32);
    studio.fill(QColor(40, 60, 200));
    ASSERT_TRUE(studio.save(background));

    {
        MainWindow& w = open_window();
        w.load_photo(p1, true, true, true, true);
        w.b_key_green->click();
        mark(w);
        if (!w.cb_artificial_shadow->isChecked()) w.cb_artificial_shadow->click();
        w.fader_shadow_strength->set_value(200, true);
        w.load_background(background, true, true);
        w.view->background_type = 3;
        w.settings_changed = true;

        // Stepping on writes p1's brush file; a thumbnail click leaves p2 for p3.
        ASSERT_TRUE(w.photo_next(true, true, true, true));
        EXPECT_EQ(w.image_input_path, p2);
        mark(w);
        widget_thumbnail* b3 = button_of(w, p3);
        ASSERT_NE(b3, nullptr);
        QTest::mouseClick(b3, Qt::LeftButton);
        EXPECT_EQ(w.image_input_path, p3);
        EXPECT_EQ(w.le_open_file_input->text(), p3);

        // Reset keeps the brush files; p1's brings its background back.
        prompts.button(QMessageBox::No);
        user_click(w.b_reset);
        EXPECT_EQ(w.image_background.width(), 0);
        w.load_photo(p1, true, true, true, true);
        EXPECT_EQ(w.image_background.width(), 400);
        EXPECT_EQ(w.le_background->text(), background);
        EXPECT_EQ(w.view->background_type, 3);
        EXPECT_TRUE(w.cb_artificial_shadow->isChecked()) << "p1's brush file holds the shadow";

        // A folder run over the four photos, each with its brush file; it ends back on p1.
        w.path_save = out() + QLatin1Char('/');
        w.update_output_file_name();
        w.slot_save_folder();
        ASSERT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
        EXPECT_EQ(w.image_input_path, p1);

        // A newcomer arrives while the detector is on.
        w.cb_detect_newcomer->setChecked(true);
        const QString staging = folder.path() + QStringLiteral("/staging");
        ASSERT_TRUE(QDir().mkpath(staging));
        ASSERT_TRUE(kv_test::make_green_screen_photo(320, 240).image.save(staging + QStringLiteral("/p5.png")));
        const QString p5 = shoot() + QStringLiteral("/p5.png");
        ASSERT_TRUE(QFile::rename(staging + QStringLiteral("/p5.png"), p5));
        ASSERT_TRUE(settle_until([&] { return w.image_input_path == p5 && !w.is_busy_newcomer_queue; }));
        w.cb_detect_newcomer->setChecked(false);
        window.reset();
    }

    // The restarted window opens p1 with its own values.
    {
        MainWindow& w = open_window();
        if (w.cb_artificial_shadow->isChecked()) w.cb_artificial_shadow->click();
        w.load_photo(p1, true, true, true, true);
        EXPECT_TRUE(w.cb_artificial_shadow->isChecked());
        EXPECT_EQ(w.fader_shadow_strength->value(), 200.0f);
        EXPECT_EQ(w.chromakey_color, 2);
        EXPECT_EQ(w.polygons.size(), 1u);
        EXPECT_EQ(w.image_brush.scanline(20)[20], 0);
        window.reset();
    }

    // Every brush file: settings, markings of its photo's size, and the preview its photo gives alone.
    for (const QString& photo : {p1, p2, p3, turned}) {
        SCOPED_TRACE(photo.toStdString());
        const QString brush = file_names::brush_path(photo);
        ASSERT_TRUE(QFileInfo::exists(brush));
        MainWindow& w = open_window();
        w.load_photo(photo, true, true, true, true);
        EXPECT_EQ(w.image_brush.width(), w.working_photo().width());
        EXPECT_EQ(w.image_brush.height(), w.working_photo().height());
        brush_packet::brush_settings stored;
        ASSERT_TRUE(brush_packet::read_brush_description(tag(brush, "Description").toStdString(), stored).found);
        EXPECT_EQ(stored.chromakey_color, 2);
        EXPECT_EQ(stored.background_type, 3);
        EXPECT_EQ(stored.background_path, background);
        ASSERT_FALSE(stored.preview.isNull());
        const QImage expected = fresh_brush_preview(w);
        const QImage& got = stored.preview;
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_LT(kv_test::mean_channel_difference(got, expected), 2.0);
        window.reset();
    }

    // Every result: one per photo of the run, over the opaque background at its size, with the size in its tags.
    const QStringList results = QDir(out()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(results.size(), 4) << results.join(' ').toStdString();
    for (const QString& name : results) {
        SCOPED_TRACE(name.toStdString());
        const QString path = out() + QLatin1Char('/') + name;
        const QImage result(path);
        ASSERT_FALSE(result.isNull());
        EXPECT_TRUE(name.endsWith(QStringLiteral("_studio.png")));
        EXPECT_EQ(result.size(), QSize(400, 300));
        EXPECT_EQ(qAlpha(result.pixel(0, 0)), 255);
        EXPECT_EQ(qAlpha(result.pixel(result.width() / 2, result.height() / 2)), 255);
        EXPECT_EQ(tag(path, "ExifImageWidth"), QStringLiteral("400"));
        EXPECT_EQ(tag(path, "ExifImageHeight"), QStringLiteral("300"));
    }

    // A second shoot saved with the current settings: the corrections made on its first photo reach every photo,
    // and each result is the one a single save of that photo with the same corrections gives.
    const QString batch = folder.path() + QStringLiteral("/batch");
    const QString alone = folder.path() + QStringLiteral("/alone");
    const QString batch_out = folder.path() + QStringLiteral("/batch_out");
    const QString alone_out = folder.path() + QStringLiteral("/alone_out");
    for (const QString& dir : {batch, alone}) {
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const char* name : {"b1.png", "b2.png", "b3.png"})
            ASSERT_TRUE(kv_test::make_green_screen_photo(320, 240).image.save(dir + '/' + name, "PNG"));
    }
    // A white stroke and a white polygon over the backdrop, and the rectangle dragged over the subject's left side.
    const auto correct = [](MainWindow& w) {
        mark(w);
        for (int y = 30; y < 50; ++y)
            for (int x = 250; x < 280; ++x) w.image_brush.scanline(y)[x] = 255;
        w.cb_shrink_mask->setChecked(true);
        w.shrink_rect = QRectF(130, 20, 170, 210);
        w.shrink_rect_from_brush = true;
        w.update_images();
    };
    {
        MainWindow& w = open_window();
        w.view->background_type = 0;
        w.rb_output_keep_size->setChecked(true);
        w.load_photo(batch + QStringLiteral("/b1.png"), true, true, true, true);
        correct(w);
        w.path_save = batch_out + QLatin1Char('/');
        w.update_output_file_name();
        w.use_current_settings_for_folder = true;
        w.slot_save_folder();
        ASSERT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
        EXPECT_EQ(w.image_input_path, batch + QStringLiteral("/b1.png"));

        w.path_save = alone_out + QLatin1Char('/');
        for (const char* name : {"b1.png", "b2.png", "b3.png"}) {
            w.load_photo(alone + '/' + name, true, true, true, true);
            correct(w);
            w.save_single(false);
        }
        window.reset();
    }
    const QStringList names = QDir(batch_out).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names.size(), 3) << names.join(' ').toStdString();
    EXPECT_EQ(QDir(alone_out).entryList(QDir::Files, QDir::Name), names);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QImage run(batch_out + QLatin1Char('/') + name);
        ASSERT_FALSE(run.isNull());
        const QImage single(alone_out + QLatin1Char('/') + name);
        ASSERT_EQ(run.size(), single.size());
        // The keying gives the same mask; a colour may round one step apart where the mask is partial.
        int other_alpha = 0, worst_colour = 0;
        for (int y = 0; y < run.height(); ++y)
            for (int x = 0; x < run.width(); ++x) {
                const QRgb a = run.pixel(x, y), b = single.pixel(x, y);
                if (qAlpha(a) != qAlpha(b)) ++other_alpha;
                worst_colour = std::max({worst_colour, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                         std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_EQ(other_alpha, 0);
        EXPECT_LE(worst_colour, 1);
        // Stroke and polygon keep the backdrop; the rectangle cuts off the subject's left side.
        EXPECT_EQ(qAlpha(run.pixel(265, 40)), 255);
        EXPECT_EQ(qAlpha(run.pixel(270, 160)), 255);
        EXPECT_EQ(qAlpha(run.pixel(160, 150)), 255);
        EXPECT_EQ(qAlpha(run.pixel(100, 150)), 0);
    }
}

}  // namespace
