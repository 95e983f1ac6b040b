/*
 * Checks the colour averaging on pixmaps built pixel by pixel, then runs a whole pick on a
 * platform where grabbing the screen yields nothing. The averaging is called directly, so its
 * rounding can be checked without a screen. The pick goes through the public picker while the test
 * also looks into its details object.
 */
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <kv/widgets/kit/colorpicker/colorpicker.h>
#include <kv/widgets/kit/colorpicker/colorpicker_details.h>

namespace {

// Pixels are given row by row: index i lands in column i % w and row i / w. The vector needs at
// least w * h entries, since the access is unchecked.
QPixmap pixmap_of(int w, int h, const std::vector<QRgb>& pixels) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int i = 0; i < w * h; ++i) {
        image.setPixel(i % w, i / w, pixels[std::size_t(i)]);
    }
    return QPixmap::fromImage(image);
}

TEST(colorpicker_offscreen, average_color_averages_each_channel_rounding_down) {
    struct row {
        const char* what;
        QPixmap pixmap;
        QColor expected;
    };
    std::vector<QRgb> red_sum_24(25, qRgb(1, 0, 0));
    // One black pixel brings the red sum to 24, and 24 / 25 is 0 in integer division. Rounding to
    // nearest would give 1.
    red_sum_24[12] = qRgb(0, 0, 0);
    std::vector<QRgb> mixed = {qRgb(10, 20, 30), qRgb(11, 21, 31)};
    const row rows[] = {
        {"one grey value", pixmap_of(5, 5, std::vector<QRgb>(25, qRgb(77, 77, 77))), QColor(77, 77, 77)},
        {"25 red bytes adding up to 24", pixmap_of(5, 5, red_sum_24), QColor(0, 0, 0)},
        {"halves round down", pixmap_of(2, 1, mixed), QColor(10, 20, 30)},
        {"a single pixel", pixmap_of(1, 1, {qRgb(255, 128, 3)}), QColor(255, 128, 3)},
        {"no pixels: no colour", QPixmap(), QColor()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const QColor got = kv::colorpicker_details::average_color(r.pixmap);
        EXPECT_EQ(got, r.expected);
        EXPECT_EQ(got.isValid(), r.expected.isValid());
        if (got.isValid()) {
            EXPECT_EQ(got.alpha(), 255);
        }
    }
}

// Without a screen to read (the offscreen platform grabs only from its own windows), every sample is empty: a
// pick runs and ends without a report and without dividing by zero.
TEST(colorpicker_offscreen, a_pick_whose_grabs_are_empty_reports_nothing) {
    QWidget owner;
    kv::colorpicker picker(&owner);
    int reports = 0;
    QObject::connect(&picker, &kv::colorpicker::hovering, [&](QColor) { ++reports; });
    QObject::connect(&picker, &kv::colorpicker::picked, [&](QColor) { ++reports; });
    picker.set_show_overlay(true);
    picker.start_pick(5);
    EXPECT_TRUE(picker.is_picking());
    // hover returns false when it got no sample, and no magnifier is created even though the
    // overlay is switched on.
    EXPECT_FALSE(picker.details->hover(QPoint(-300, -300)));
    EXPECT_EQ(picker.details->overlay, nullptr);
    QTest::mouseClick(&owner, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(picker.is_picking());
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(picker.details->color.isValid());
}

}  // namespace
