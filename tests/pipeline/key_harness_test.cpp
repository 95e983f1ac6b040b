/*
 * Runs the key harness program as a child process on photos and settings written to a temporary
 * directory, then checks the PNG files it leaves behind. Every test goes through run_harness,
 * which adds the two output paths, waits, and loads the mask and the view only when the exit code
 * is 0. The tag becomes part of the output names, so runs whose images are compared need different
 * tags within one directory. The tests cover equal results across thread counts and instruction
 * sets, the view modes, the exit codes for bad input, and a Photoshop file keyed like its PNG
 * twin.
 */
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <kv/image/cpu/cpu_features.h>

#include "synthetic_photo.h"

namespace {

// An exit code of -1 means the program did not start or did not finish in time. Both images stay
// null unless it is 0.
struct harness_run {
    int exit_code = -1;
    QString error_text;
    QImage mask;
    QImage view;
};

// Blocks until the child ends, so no event loop is needed. The caller's arguments are copied
// before the output options are appended.
harness_run run_harness(const QStringList& args, const QString& dir, const QString& tag,
                        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    harness_run r;
    const QString mask = dir + "/mask_" + tag + ".png", view = dir + "/view_" + tag + ".png";
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KV_KEY_HARNESS), QStringList(args) << "--mask-out" << mask << "--view-out" << view);
    // False after 60 seconds or when the program could not start. The result then keeps its -1,
    // which matches none of the codes the tests expect.
    if (!p.waitForFinished(60000)) return r;
    r.exit_code = p.exitCode();
    // Read on success too, because a run can exit with 0 and still have printed a message that a
    // test looks for.
    r.error_text = QString::fromLocal8Bit(p.readAllStandardError());
    if (r.exit_code == 0) {
        r.mask = QImage(mask);
        // A PNG can load in several pixel formats, so one fixed format makes views comparable with
        // each other and gives them an alpha channel to read.
        r.view = QImage(view).convertToFormat(QImage::Format_ARGB32);
    }
    return r;
}

// qGray weighs the channels 11, 16 and 5 out of 32, so a pixel with three equal channels gives
// back exactly that value.
int grey(const QImage& mask, QPoint at) { return qGray(mask.pixel(at)); }

// The image as a Photoshop file written by FreeImage (a format that only the decoder program reads).
bool write_photoshop_file(const QImage& image, const QString& path) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    FIBITMAP* b =
        FreeImage_Allocate(rgb.width(), rgb.height(), 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    for (int y = 0; y < rgb.height(); ++y) {
        BYTE* row = FreeImage_GetScanLine(b, rgb.height() - 1 - y);
        const uchar* from = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            // Qt's RGB888 is always red, green, blue in memory, while FreeImage's order depends on
            // the platform. The FI_RGBA constants give the right byte in either case.
            row[3 * x + FI_RGBA_RED] = from[3 * x];
            row[3 * x + FI_RGBA_GREEN] = from[3 * x + 1];
            row[3 * x + FI_RGBA_BLUE] = from[3 * x + 2];
        }
    }
    const bool saved = FreeImage_Save(FIF_PSD, b, QFile::encodeName(path).constData(), 0);
    FreeImage_Unload(b);
    return saved;
}

}  // namespace

TEST(key_harness, keys_a_synthetic_green_screen_photo_identically_for_every_thread_count_and_build) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const kv_test::green_screen_photo photo = kv_test::make_green_screen_photo(320, 240);
    const QString photo_path = dir.path() + "/photo.png";
    ASSERT_TRUE(photo.image.save(photo_path, "PNG"));
    const QString settings_path = dir.path() + "/settings.json";
    {
        // The inner scope closes the file, which flushes it to disk before the child process reads
        // it.
        QFile f(settings_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Polygon points are fractions of the photo. At 320x240 the two black points span (0,0) to
        // (16,12), which holds the probe at (5,5). The white triangle has corners (288,216),
        // (304,216) and (304,228); at x = 300 its slanted side is at y = 225, so (300,220) is
        // inside.
        f.write(R"({"chromakey_color": 2, "view_mode": 3,
                    "controls": {"value_black": 0.6, "value_white": 0.9, "value_midrange": 0.5,
                                 "chroma_factor": 5000, "desaturate_key": 40000, "b_mask_border": true},
                    "polygons": [{"white": false, "points": [0.0, 0.0, 0.05, 0.05]},
                                 {"white": true, "points": [0.9, 0.9, 0.95, 0.9, 0.95, 0.95]}]})");
    }
    const QStringList base{"--photo", photo_path, "--settings", settings_path};

    std::vector<harness_run> runs;
    std::vector<bool> builds{true};
    // The run without --sse2 is added only where the CPU reports AVX2, giving three runs or six.
    // The first, SSE2 on one thread, is the reference for the others.
    if (kv::cpu_features::instance().avx2) builds.push_back(false);
    for (bool sse2 : builds)
        for (int threads : {1, 3, 8}) {
            QStringList args = base;
            args << "--threads" << QString::number(threads);
            if (sse2) args << "--sse2";
            const QString tag = QString("%1_%2").arg(threads).arg(sse2 ? "sse2" : "native");
            runs.push_back(run_harness(args, dir.path(), tag));
            ASSERT_EQ(runs.back().exit_code, 0) << tag.toStdString() << ": " << runs.back().error_text.toStdString();
        }
    for (std::size_t i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].mask, runs[0].mask) << "run " << i;
        EXPECT_EQ(runs[i].view, runs[0].view) << "run " << i;
    }

    const QImage& mask = runs[0].mask;
    // Also rules out null images, which would have compared equal to each other above.
    ASSERT_EQ(mask.size(), QSize(320, 240));
    EXPECT_EQ(grey(mask, QPoint(300, 20)), 0);                         // backdrop
    EXPECT_EQ(grey(mask, photo.subject_centre + QPoint(0, 20)), 255);  // subject
    for (const QRect& s : photo.specks) EXPECT_EQ(grey(mask, s.center()), 255) << "speck " << s.width();
    // A hole need only be mostly clear, under a quarter of full opacity, while the plain backdrop
    // must be exactly 0.
    for (const QRect& h : photo.holes) EXPECT_LT(grey(mask, h.center()), 64) << "hole " << h.width();
    EXPECT_EQ(grey(mask, photo.hair[2].center()), 255);  // one-pixel hair survives
    EXPECT_EQ(grey(mask, QPoint(5, 5)), 0);              // the black rectangle
    EXPECT_EQ(grey(mask, QPoint(300, 220)), 255);        // the white triangle over the backdrop
    // The soft edge on the subject's right holds values between.
    const int edge_y = photo.subject_centre.y();
    const int edge_x = photo.subject_centre.x() + photo.subject_radius_x;
    bool between = false;
    // The scan starts two pixels inside the edge and ends at the far side of the soft band. One
    // value from 11 to 244 is enough; a hard cut would have none.
    for (int x = edge_x - 2; x <= edge_x + photo.soft_edge; ++x) {
        const int v = grey(mask, QPoint(x, edge_y));
        between = between || (v > 10 && v < 245);
    }
    EXPECT_TRUE(between);
    // The composite: alpha is the mask, the backdrop is transparent.
    EXPECT_EQ(qAlpha(runs[0].view.pixel(300, 20)), 0);
    EXPECT_EQ(qAlpha(runs[0].view.pixel(photo.subject_centre + QPoint(0, 20))), 255);
}

TEST(key_harness, view_modes_and_failures) {
    QTemporaryDir dir;
    const kv_test::green_screen_photo photo = kv_test::make_green_screen_photo(64, 48);
    const QString photo_path = dir.path() + "/p.png";
    ASSERT_TRUE(photo.image.save(photo_path, "PNG"));

    const harness_run photo_view = run_harness({"--photo", photo_path, "--view-mode", "0"}, dir.path(), "0");
    ASSERT_EQ(photo_view.exit_code, 0) << photo_view.error_text.toStdString();
    EXPECT_EQ(photo_view.view, photo.image);
    const harness_run mask_view = run_harness(
        {"--photo", photo_path, "--view-mode", "1", "--shrink", "0,0,31.5,47", "--key", "green"}, dir.path(), "1");
    ASSERT_EQ(mask_view.exit_code, 0) << mask_view.error_text.toStdString();
    // The rectangle ends at x = 31.5, so column 40 is outside although row 30 is within its
    // height. qRgb is opaque, so the alpha must be 255 as well.
    EXPECT_EQ(mask_view.view.pixel(40, 30), qRgb(0, 0, 0));  // right of the Shrink Mask rectangle
    EXPECT_EQ(mask_view.mask.pixel(40, 30), qRgb(0, 0, 0));

    const harness_run missing = run_harness({"--photo", dir.path() + "/none.png"}, dir.path(), "x");
    // A photo that cannot be read gives 2 and must be named in the message, while the two
    // malformed arguments below give 1.
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_TRUE(missing.error_text.contains("none.png")) << missing.error_text.toStdString();
    EXPECT_EQ(run_harness({"--photo", photo_path, "--polygon", "grey:1,2"}, dir.path(), "y").exit_code, 1);
    EXPECT_EQ(run_harness({"--photo", photo_path, "--threads", "0"}, dir.path(), "z").exit_code, 1);
}

TEST(key_harness, an_unknown_key_in_the_settings_file_is_an_error_naming_it) {
    QTemporaryDir dir;
    const QString photo_path = dir.path() + "/p.png";
    ASSERT_TRUE(kv_test::make_green_screen_photo(16, 12).image.save(photo_path, "PNG"));
    // One misspelt key at each level of the file: inside the controls, at the top, and inside a
    // polygon.
    const struct {
        const char* json;
        const char* key;
    } rows[] = {
        {R"({"controls": {"value_black": 0.6, "mask_blurr": "4"}})", "mask_blurr"},
        {R"({"controls": {}, "view_mod": 3})", "view_mod"},
        {R"({"polygons": [{"white": true, "point": [0, 0, 1, 1]}]})", "point"},
    };
    int n = 0;
    for (const auto& r : rows) {
        const QString settings_path = dir.path() + QString("/settings%1.json").arg(n++);
        {
            QFile f(settings_path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(r.json);
        }
        const harness_run run = run_harness({"--photo", photo_path, "--settings", settings_path}, dir.path(), "u");
        EXPECT_EQ(run.exit_code, 2) << r.json;
        // The quotes are part of the search. Without them "point" would also be found in a message
        // that only mentions "points".
        EXPECT_TRUE(run.error_text.contains(QString("\"%1\"").arg(r.key))) << run.error_text.toStdString();
    }
}

// Run from the build tree as the README shows, with nothing in the environment naming the decoder program, the
// harness keys a photo that only that program decodes.
TEST(key_harness, keys_a_photoshop_file_through_the_decoder_program_it_finds_itself) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const kv_test::green_screen_photo photo = kv_test::make_green_screen_photo(160, 120);
    const QString photo_path = dir.path() + "/photo.psd";
    ASSERT_TRUE(write_photoshop_file(photo.image, photo_path));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KV_DECODER_PROGRAM"));
    const harness_run run = run_harness({"--photo", photo_path, "--key", "green"}, dir.path(), "psd", env);
    ASSERT_EQ(run.exit_code, 0) << run.error_text.toStdString();
    EXPECT_FALSE(run.error_text.contains(QStringLiteral("could not be run"))) << run.error_text.toStdString();
    // Keyed as the same photo from a PNG is.
    const QString png_path = dir.path() + "/photo.png";
    ASSERT_TRUE(photo.image.save(png_path, "PNG"));
    const harness_run png = run_harness({"--photo", png_path, "--key", "green"}, dir.path(), "png", env);
    ASSERT_EQ(png.exit_code, 0) << png.error_text.toStdString();
    // Checked before the comparison because two null masks would count as equal.
    ASSERT_EQ(run.mask.size(), QSize(160, 120));
    EXPECT_EQ(run.mask, png.mask);
    EXPECT_EQ(run.view, png.view);
}
