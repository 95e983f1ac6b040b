// Runs the window-shots tool under virtual X servers: the window's size, minimum and position on three screens,
// and screenshots of a real JPEG and of the synthetic green-screen photo. The pictures stay in the build folder for
// people to look at.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "synthetic_photo.h"
#include "test_support.h"

namespace {

struct run_result {
    int code = -1;
    QString output;
};

run_result run_shots(const QString& screen, const QStringList& args) {
    QTemporaryDir config;
    QProcess shots;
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
    if (!shots.waitForStarted(10000) || !shots.waitForFinished(180000)) return r;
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
    }
}

}  // namespace
