// Lean of the subject: box clamp, row sampling and the angle from the midpoints.
#include "rotation_correction.h"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

namespace {

using image8 = kv::image_unified<kv::image_simple<1, unsigned char>>;

image8 blank(int w, int h) {
    image8 img(w, h);
    img.fill(kv::image_simple<1, unsigned char>::pixel_type(0));
    return img;
}

// A bar 41 pixels wide whose middle moves `shift` pixels right per 100 rows, from column 100 at row 0.
image8 leaning_bar(int w, int h, int shift) {
    image8 img = blank(w, h);
    for (int y = 0; y < h; ++y) {
        const int mid = 100 + shift * y / 100;
        for (int x = mid - 20; x <= mid + 20; ++x)
            if (x >= 0 && x < w) img.get(x, y).v = 255;
    }
    return img;
}

TEST(rotation_correction, measures_a_known_lean) {
    const image8 mask = leaning_bar(400, 600, 10);
    const kv::subject_midpoints s = kv::sample_subject_midpoints(mask, QRect(0, 0, 400, 600));
    ASSERT_EQ(s.y, (std::vector<int>{1, 101, 201, 301, 401, 501}));
    const std::optional<float> angle = kv::lean_angle(s);
    ASSERT_TRUE(angle);
    std::ostringstream printed;
    printed << double(*angle);
    EXPECT_EQ(printed.str(), "5.71059");
    // Upright: 0; leaning left: negative.
    EXPECT_EQ(*kv::lean_angle(kv::sample_subject_midpoints(leaning_bar(400, 600, 0), QRect(0, 0, 400, 600))), 0.0f);
    EXPECT_LT(*kv::lean_angle(kv::sample_subject_midpoints(leaning_bar(400, 600, -10), QRect(0, 0, 400, 600))), 0.0f);
}

TEST(rotation_correction, samples_every_hundredth_row_inside_the_box) {
    const image8 mask = leaning_bar(400, 600, 0);
    // Rows 1, 101, ..., 401: 401 is below the limit 449.
    EXPECT_EQ(kv::sample_subject_midpoints(mask, QRect(QPoint(0, 0), QPoint(399, 450))).y,
              (std::vector<int>{1, 101, 201, 301, 401}));
    // The box's right column is not scanned: a box ending at the bar's first column sees nothing.
    EXPECT_TRUE(kv::sample_subject_midpoints(mask, QRect(QPoint(0, 0), QPoint(80, 599))).x.empty());
    EXPECT_EQ(kv::sample_subject_midpoints(mask, QRect(QPoint(0, 0), QPoint(81, 599))).x.front(), 80);
}

TEST(rotation_correction, few_samples_give_the_median_or_nothing_never_nan) {
    kv::subject_midpoints s;
    EXPECT_FALSE(kv::lean_angle(s));
    s.x = {50};
    s.y = {1};
    EXPECT_FALSE(kv::lean_angle(s));  // no slope: the previous angle stays
    s.x = {50, 60};
    s.y = {1, 101};
    EXPECT_NEAR(*kv::lean_angle(s), 5.71059f, 1e-4f);
    s.x = {50, 60, 160, 170};  // slopes 0.1, 1, 0.1: the median ignores the outlier
    s.y = {1, 101, 201, 301};
    EXPECT_NEAR(*kv::lean_angle(s), 5.71059f, 1e-4f);
    s.x = {50, 60, 60};  // slopes 0.1 and 0: their mean
    s.y = {1, 101, 201};
    EXPECT_NEAR(*kv::lean_angle(s), std::atan(0.05f) * 180 / 3.14159265f, 1e-4f);
    // Four slopes or more: the middle half; an outlier at either end has no effect.
    s.x = {0, 10, 20, 30, 40, 500};
    s.y = {0, 100, 200, 300, 400, 500};
    EXPECT_NEAR(*kv::lean_angle(s), 5.71059f, 1e-4f);
    EXPECT_EQ(kv::finite_angle(std::nanf("")), 0.0f);
    EXPECT_EQ(kv::finite_angle(INFINITY), 0.0f);
    EXPECT_EQ(kv::finite_angle(2.5f), 2.5f);
}

TEST(rotation_correction, clamps_the_box_into_the_photo) {
    EXPECT_EQ(kv::clamp_subject_box(QRect(QPoint(-5, -3), QPoint(5000, 100)), 4000, 3000),
              QRect(QPoint(0, 0), QPoint(3999, 100)));
    // No photo: every coordinate that was not negative becomes -1, and nothing is sampled.
    const QRect none = kv::clamp_subject_box(QRect(QPoint(3, 4), QPoint(10, 20)), 0, 0);
    EXPECT_EQ(none, QRect(QPoint(-1, -1), QPoint(-1, -1)));
    EXPECT_TRUE(kv::sample_subject_midpoints(image8(), none).x.empty());
}

}  // namespace
