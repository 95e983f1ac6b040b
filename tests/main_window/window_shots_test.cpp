// Runs the window-shots tool under virtual X servers: the window's size, minimum and position on three screens,
// and screenshots of a real JPEG and of the synthetic green-screen photo. The pictures stay in the build folder for
// people to look at.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "program_session.h"
#include "synthetic_photo.h"
#include "test_support.h"

namespace {

struct run_result {
    int code = -1;
    QString output;
};

run_result run_shots(const QString& screen, const QStringList& args) {
    QTemporaryDir config;
    // Under its virtual X server, in a session that ends with this function or the test, whichever ends first.
    kv_test::program_session shots;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    shots.setProcessEnvironment(env);
    shots.setProcessChannelMode(QProcess::SeparateChannels);
    shots.start(QStringLiteral("xvfb-run"),
                QStringList{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 ") + screen,
                            QStringLiteral(KV_WINDOW_SHOTS)} +
                    args);
    run_result r;
    // However long a loaded machine takes: the suite's own timeout is what ends a tool that hangs.
    if (!shots.waitForStarted(-1) || !shots.waitForFinished(-1)) return r;
    r.code = shots.exitStatus() == QProcess::NormalExit ? shots.exitCode() : -2;
    r.output = QString::fromLocal8Bit(shots.readAllStandardOutput());
    return r;
}

QList<int> numbers_after(const QString& output, const QString& word) {
    const QRegularExpression re(QStringLiteral("^") + word + QStringLiteral(" (-?\\d+) (-?\\d+)$"),
                                QRegularExpression::MultilineOption);
    const auto m = re.match(output);
    if (!m.hasMatch()) return {};
    return {m.captured(1).toInt(), m.captured(2).toInt()};
}

TEST(window_shots, window_takes_its_size_minimum_and_position_per_screen) {
    struct row {
        const char* screen;
        QList<int> size;
        bool moved;
    };
    const row table[] = {
        {"1920x1080x24", {1280, 880}, false},
        {"1200x700x24", {1180, 640}, false},
        {"1024x768x24", {1130, 708}, true},
    };
    for (const row& r : table) {
        const run_result result = run_shots(QString::fromLatin1(r.screen), {});
        ASSERT_EQ(result.code, 0) << r.screen;
        EXPECT_EQ(numbers_after(result.output, QStringLiteral("size")), r.size) << r.screen;
        EXPECT_EQ(numbers_after(result.output, QStringLiteral("minimum")), (QList<int>{1130, 400})) << r.screen;
        if (r.moved) {
            EXPECT_EQ(numbers_after(result.output, QStringLiteral("position")), (QList<int>{10, 10}));
        }
    }
}

QString line_after(const QString& output, const QString& word) {
    const QRegularExpression re(QStringLiteral("^") + word + QStringLiteral(" (.*)$"),
                                QRegularExpression::MultilineOption);
    const auto m = re.match(output);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<none>");
}

TEST(window_shots, command_line_opens_the_photo_it_names) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.png")), b = dir.filePath(QStringLiteral("b.png"));
    ASSERT_TRUE(kv_test::make_green_screen_photo(64, 48).image.save(a));
    ASSERT_TRUE(kv_test::make_green_screen_photo(80, 60).image.save(b));
    struct row {
        QStringList args;
        QString photo;
    };
    const row table[] = {
        {{a}, a},
        {{b, a}, a},  // the path that sorts first is the photo, whatever the order
        {{dir.path()}, QString()},
        {{dir.filePath(QStringLiteral("missing.png"))}, QString()},
        {{QStringLiteral("--enable-remote"), a}, QString()},
    };
    for (const row& r : table) {
        const run_result result = run_shots(QStringLiteral("1920x1080x24"), r.args);
        ASSERT_EQ(result.code, 0) << r.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(line_after(result.output, QStringLiteral("photo")), r.photo)
            << r.args.join(QLatin1Char(' ')).toStdString();
    }
    const run_result remote = run_shots(QStringLiteral("1920x1080x24"), {QStringLiteral("--enable-remote")});
    EXPECT_TRUE(line_after(remote.output, QStringLiteral("title")).endsWith(QStringLiteral(" [Remote Mode]")));
}

// Every file under dir (hidden ones included) with its bytes, by its path relative to dir.
QMap<QString, QByteArray> folder_state(const QString& dir) {
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files.insert(QDir(dir).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<dir>"));
    }
    return files;
}

// The tool works on a copy of a photo it is given: the folder of the photo holds the same files with the same bytes
// after the screenshots (whose window writes brush files and saves results) and after the drags.
TEST(window_shots, the_folder_of_a_given_photo_stays_as_it_was) {
    QTemporaryDir photos, out;
    const QString photo = photos.filePath(QStringLiteral("studio shot.jpg"));
    ASSERT_TRUE(kv_test::make_green_screen_photo(480, 360).image.save(photo, "JPG", 92));
    // Another photo beside it, as in a photographer's folder.
    ASSERT_TRUE(kv_test::make_green_screen_photo(320, 240).image.save(photos.filePath(QStringLiteral("next.jpg"))));
    const QMap<QString, QByteArray> before = folder_state(photos.path());
    ASSERT_EQ(before.size(), 2);
    const QStringList runs[] = {
        {QStringLiteral("--photo"), photo, QStringLiteral("--out"), out.filePath(QStringLiteral("shots"))},
        {QStringLiteral("--photo"), photo, QStringLiteral("--drag-pictures"), QStringLiteral("1"),
         QStringLiteral("--drag-events"), QStringLiteral("4"), QStringLiteral("--drag-backgrounds"),
         QStringLiteral("transparent")},
    };
    for (const QStringList& args : runs) {
        const run_result r = run_shots(QStringLiteral("1920x1080x24"), args);
        ASSERT_EQ(r.code, 0) << args.join(QLatin1Char(' ')).toStdString();
        const QMap<QString, QByteArray> after = folder_state(photos.path());
        EXPECT_EQ(after.keys().join(QStringLiteral(", ")).toStdString(),
                  before.keys().join(QStringLiteral(", ")).toStdString())
            << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(after == before) << args.join(QLatin1Char(' ')).toStdString();
    }
}

// The fraction of pixels of the picture's left part (the view) that are not the window's grey or black.
double coloured_share(const QImage& picture) {
    int coloured = 0, total = 0;
    for (int y = 120; y < picture.height() - 120; y += 4)
        for (int x = 10; x < picture.width() - 430; x += 4) {
            const QColor c = picture.pixelColor(x, y);
            ++total;
            if (std::abs(c.red() - c.green()) > 20 || std::abs(c.green() - c.blue()) > 20) ++coloured;
        }
    return total ? double(coloured) / total : 0;
}

TEST(window_shots, screenshots_of_a_real_jpeg_and_the_synthetic_photo) {
    const QString out = QStringLiteral(KV_WINDOW_SHOTS_DIR);
    QDir().mkpath(out);
    // Brush files of an earlier run would bring its markings back with the photos.
    for (const QString& brush : QDir(out).entryList({QStringLiteral("*.brush")}, QDir::Files))
        QFile::remove(out + QLatin1Char('/') + brush);
    const QString synthetic = out + QStringLiteral("/green_screen.jpg");
    ASSERT_TRUE(kv_test::make_green_screen_photo(1600, 1200).image.save(synthetic, "JPG", 92));
    // A copy: closing the window writes the photo's brush file beside it, which must not land in the test data.
    const QString real = out + QStringLiteral("/orientation6_landscape.jpg");
    QFile::remove(real);
    ASSERT_TRUE(QFile::copy(kv_test::data_path(QStringLiteral("orientation6_landscape.jpg")), real));
    const QString photos[] = {real, synthetic};
    const QString names[] = {QStringLiteral("real_jpeg"), QStringLiteral("green_screen")};
    for (int i = 0; i < 2; ++i) {
        const QString dir = out + QLatin1Char('/') + names[i];
        QDir(dir).removeRecursively();
        const run_result r = run_shots(QStringLiteral("1920x1080x24"),
                                       {QStringLiteral("--photo"), photos[i], QStringLiteral("--out"), dir});
        ASSERT_EQ(r.code, 0) << names[i].toStdString();
        const QImage photo_view(dir + QStringLiteral("/photo_view.png"));
        const QImage mask_view(dir + QStringLiteral("/mask_view.png"));
        ASSERT_FALSE(photo_view.isNull());
        ASSERT_FALSE(mask_view.isNull());
        EXPECT_EQ(photo_view.size(), QSize(1280, 880));
        EXPECT_EQ(mask_view.size(), QSize(1280, 880));
        // The photo shows in colour; the mask is grey.
        EXPECT_GT(coloured_share(photo_view), 0.2) << names[i].toStdString();
        EXPECT_LT(coloured_share(mask_view), 0.05) << names[i].toStdString();
        // The header bar and the view-mode row, the full width of the window.
        const QImage header(dir + QStringLiteral("/header_bar.png"));
        EXPECT_EQ(header.size(), QSize(1280, 98));
        // The Mask panel in the panel column's width.
        EXPECT_EQ(QImage(dir + QStringLiteral("/mask_panel.png")).width(), 400);
        // The black stroke across the middle is opaque black in the mask view and shows the checkerboard in the
        // composite view: the markings reach the keyed picture.
        const QImage marked_mask(dir + QStringLiteral("/markings_mask_view.png"));
        const QImage marked_composite(dir + QStringLiteral("/markings_composite_view.png"));
        ASSERT_EQ(marked_mask.size(), QSize(1280, 880));
        ASSERT_EQ(marked_composite.size(), QSize(1280, 880));
        const auto dark_share = [](const QImage& picture) {
            int dark = 0, total = 0;
            for (int y = 150; y < 750; y += 3)
                for (int x = 10; x < 850; x += 3) {
                    ++total;
                    if (picture.pixelColor(x, y).lightness() < 20) ++dark;
                }
            return double(dark) / total;
        };
        EXPECT_GT(dark_share(marked_mask), dark_share(mask_view) + 0.02) << names[i].toStdString();
        EXPECT_NE(marked_composite, marked_mask);
        // The background moments and the folder run: every picture is written, the panels at their width.
        for (const char* name : {"background_view_empty", "background_composite_view", "polygons_over_moved_photo",
                                 "folder_run_during", "folder_run_after"})
            EXPECT_EQ(QImage(dir + QLatin1Char('/') + name + QStringLiteral(".png")).size(), QSize(1280, 880))
                << name << " " << names[i].toStdString();
        // A Mask blur drag in the output view at 40 % shows its quick picture while the fader is held.
        EXPECT_EQ(numbers_after(r.output, QStringLiteral("quick_picture")), (QList<int>{1, 2}))
            << names[i].toStdString();
        for (const char* name : {"output_view_mask_blur_drag", "output_view_mask_blur_released"})
            EXPECT_EQ(QImage(dir + QLatin1Char('/') + name + QStringLiteral(".png")).size(), QSize(1280, 880))
                << name << " " << names[i].toStdString();
        for (const char* name : {"navigator_no_background", "background_panel"})
            EXPECT_EQ(QImage(dir + QLatin1Char('/') + name + QStringLiteral(".png")).width(), 400)
                << name << " " << names[i].toStdString();
        // A brush hole over the shadow while it is drawn and after; windows started anew with the image background
        // stored or brought by a brush file, whose Background panel is the one a click on the image type lays out.
        for (const char* name : {"brush_hole_over_shadow_stroke", "brush_hole_over_shadow_released",
                                 "startup_stored_background", "startup_brush_background"})
            EXPECT_EQ(QImage(dir + QLatin1Char('/') + name + QStringLiteral(".png")).size(), QSize(1280, 880))
                << name << " " << names[i].toStdString();
        const QSize clicked_panel = QImage(dir + QStringLiteral("/background_panel.png")).size();
        for (const char* name : {"startup_stored_background_panel", "startup_brush_background_panel"})
            EXPECT_EQ(QImage(dir + QLatin1Char('/') + name + QStringLiteral(".png")).size(), clicked_panel)
                << name << " " << names[i].toStdString();
    }
}

// The dialogs' pictures on both screens: each is written at its own size and the settings dialog fits the smaller
// screen. The pictures stay in the build folder for people to look at.
TEST(window_shots, pictures_of_the_dialogs) {
    const QString names[] = {QStringLiteral("settings_dialog"), QStringLiteral("about_dialog"),
                             QStringLiteral("library_dialog"), QStringLiteral("saving_dialog"),
                             QStringLiteral("saving_dialog_quit")};
    for (const char* screen : {"1920x1080x24", "1280x800x24"}) {
        const QString dir = QStringLiteral(KV_WINDOW_SHOTS_DIR) + QStringLiteral("/dialogs_") + screen;
        QDir(dir).removeRecursively();
        const run_result r = run_shots(QString::fromLatin1(screen), {QStringLiteral("--dialogs"), dir});
        ASSERT_EQ(r.code, 0) << screen;
        for (const QString& name : names) {
            const QList<int> size = numbers_after(r.output, QStringLiteral("dialog ") + name);
            ASSERT_EQ(size.size(), 2) << name.toStdString();
            const QImage picture(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
            ASSERT_FALSE(picture.isNull()) << name.toStdString();
            EXPECT_EQ(picture.size(), QSize(size[0], size[1])) << name.toStdString();
            // Text in the kit's light colour on the dark background, not an empty window.
            int light = 0;
            for (int y = 0; y < picture.height(); y += 2)
                for (int x = 0; x < picture.width(); x += 2)
                    if (picture.pixelColor(x, y).lightness() > 150) ++light;
            EXPECT_GT(light, 20) << name.toStdString();
        }
        EXPECT_EQ(numbers_after(r.output, QStringLiteral("dialog saving_dialog")), (QList<int>{285, 130}));
        EXPECT_EQ(numbers_after(r.output, QStringLiteral("dialog saving_dialog_quit")), (QList<int>{285, 148}));
        EXPECT_LE(numbers_after(r.output, QStringLiteral("dialog settings_dialog")).value(1), 800 - 60) << screen;
    }
}

}  // namespace
