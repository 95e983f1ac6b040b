// The command-line harness runs the whole update: a synthetic photo with stains, shrink, blur and shadow
// through every view mode, on 1, 3 and 8 threads and both builds.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <kv/image/cpu/cpu_features.h>

#include "synthetic_photo.h"

namespace {

struct harness_result {
    int exit_code = -1;
    QString out;
    QImage mask, view;
};

harness_result run(const QString& dir, const QStringList& args, const QString& tag) {
    const QString mask = dir + "/mask_" + tag + ".png", view = dir + "/view_" + tag + ".png";
    QProcess p;
    p.start(QStringLiteral(KV_KEY_HARNESS), QStringList(args) << "--mask-out" << mask << "--view-out" << view);
    harness_result r;
    if (!p.waitForFinished(60000)) return r;
    r.exit_code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.mask.load(mask);
    r.view.load(view);
    return r;
}

// Largest difference of any channel between two images of one size (256 when the sizes differ).
int max_difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            for (int shift : {0, 8, 16, 24})
                worst = std::max(worst, std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)));
        }
    return worst;
}

class harness : public ::testing::Test {
protected:
    QTemporaryDir dir;
    kv_test::green_screen_photo photo = kv_test::make_green_screen_photo(320, 240);
    QString photo_path, settings_path;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        photo_path = dir.path() + "/photo.png";
        ASSERT_TRUE(photo.image.save(photo_path, "PNG"));
    }
    void write_settings(const char* controls) {
        settings_path = dir.path() + "/settings.json";
        QFile f(settings_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(R"({"chromakey_color": 2, "controls": {"value_black": 0.6, "value_white": 0.9, )") +
                controls + "}}");
    }
};

TEST_F(harness, the_whole_update_in_every_view_mode_prints_its_steps) {
    write_settings(R"("dust_remover": "20", "hole_remover": "20", "mask_enlarge": "1", "mask_blur": "4",
                      "artificial_shadow": true, "shadow_strength": "100", "shadow_blur": "150",
                      "shadow_vertical_offset": "50")");
    for (int mode : {0, 1, 2, 3, 4}) {
        const harness_result r =
            run(dir.path(), {"--photo", photo_path, "--settings", settings_path, "--view-mode", QString::number(mode)},
                QString::number(mode));
        if (mode == 2) {
            EXPECT_EQ(r.exit_code, 3);  // no image in the background mode
            continue;
        }
        ASSERT_EQ(r.exit_code, 0) << mode;
        EXPECT_EQ(r.view.size(), QSize(320, 240));
        int from = r.out.indexOf("<- update_images");
        ASSERT_GE(from, 0);
        for (const char* label :
             {"init", "update_mask", "update_polygons", "merge_polygon_mask", "remove_stains", "merge_stain_mask",
              "mask_shrink", "mask_blur", "image calculation", "border shrink"}) {
            const int at = r.out.indexOf(QString(" %1").arg(label), from);
            EXPECT_GT(at, from) << label << " in mode " << mode;
            from = std::max(from, at);
        }
        // Stains: every speck and hole of the photo is smaller than 20 pixels but the 5 × 5 and 8 × 8 ones.
        for (const QRect& s : photo.specks) {
            if (s.width() * s.height() < 20) {
                EXPECT_EQ(qGray(r.mask.pixel(s.center())), 0) << "speck " << s.width();
            }
        }
    }
}

TEST_F(harness, results_do_not_depend_on_the_thread_count_or_build) {
    // Stains and shrink: exact on every thread count and in both builds. The box blur and the shadow round
    // differently in their vector groups and their tails, and the groups count from each stripe's first row or
    // column: their results may move by a little with the stripe layout and the build.
    struct variant {
        const char* controls;
        bool exact;
    };
    const variant variants[] = {{R"("dust_remover": "20", "hole_remover": "20", "mask_enlarge": "2")", true},
                                {R"("mask_blur": "4", "artificial_shadow": true, "shadow_strength": "100",
                                    "shadow_blur": "150", "shadow_vertical_offset": "50")",
                                 false}};
    for (const variant& v : variants) {
        write_settings(v.controls);
        std::vector<bool> builds{true};
        if (kv::cpu_features::instance().avx2) builds.push_back(false);
        std::vector<harness_result> first_of_build;
        for (bool sse2 : builds) {
            std::vector<harness_result> runs;
            for (int threads : v.exact ? std::vector<int>{1, 3, 8} : std::vector<int>{1, 8}) {
                QStringList args{"--photo",     photo_path, "--settings", settings_path,
                                 "--view-mode", "3",        "--threads",  QString::number(threads)};
                if (sse2) args << "--sse2";
                runs.push_back(run(dir.path(), args, QString("%1%2").arg(threads).arg(sse2)));
                ASSERT_EQ(runs.back().exit_code, 0);
            }
            for (std::size_t i = 1; i < runs.size(); ++i) {
                if (v.exact) {
                    EXPECT_EQ(runs[i].mask, runs[0].mask) << v.controls << " threads run " << i;
                    EXPECT_EQ(runs[i].view, runs[0].view) << v.controls << " threads run " << i;
                } else {
                    EXPECT_LE(max_difference(runs[i].mask, runs[0].mask), 3) << "threads run " << i;
                    // The shadow is the mask blurred again, shifted and blurred along its rows.
                    EXPECT_LE(max_difference(runs[i].view, runs[0].view), 8) << "threads run " << i;
                }
            }
            first_of_build.push_back(runs[0]);
        }
        if (first_of_build.size() == 2) {
            if (v.exact) {
                EXPECT_EQ(first_of_build[0].mask, first_of_build[1].mask);
                EXPECT_EQ(first_of_build[0].view, first_of_build[1].view);
            } else {
                EXPECT_LE(max_difference(first_of_build[0].mask, first_of_build[1].mask), 3);
                EXPECT_LE(max_difference(first_of_build[0].view, first_of_build[1].view), 16);
            }
        }
    }
}

}  // namespace
