#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <QRect>

#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>

namespace {

using image8 = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image24 = kv::image_unified<kv::image_simple<3, unsigned char>>;
using image32 = kv::image_unified<kv::image_simple<4, unsigned char>>;

// Row r gets bright pixels from column left_of(r) to right_of(r) (none when left_of(r) < 0).
template <class Left, class Right>
image8 mask_rows(int w, int h, Left left_of, Right right_of) {
    image8 img(w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = std::max(0, left_of(y)); left_of(y) >= 0 && x <= right_of(y) && x < w; ++x) img.get(x, y) = 255;
    return img;
}

TEST(estimate_tilt, band_moving_one_column_per_row_is_forty_five_degrees) {
    const image8 right = mask_rows(
        200, 100, [](int y) { return y + 20; }, [](int y) { return y + 24; });
    EXPECT_EQ(right.estimate_tilt(), 45.0f);
    const image8 left = mask_rows(
        200, 100, [](int y) { return 150 - y; }, [](int y) { return 154 - y; });
    EXPECT_EQ(left.estimate_tilt(), -45.0f);
    const image8 upright = mask_rows(
        200, 100, [](int) { return 60; }, [](int) { return 70; });
    EXPECT_EQ(upright.estimate_tilt(), 0.0f);
}

TEST(estimate_tilt, samples_rows_one_sixteen_and_so_on) {
    // Only rows 1, 16, ..., 91 carry a band moving 15 columns per sample; every other row is bright at column 0
    // and would pull the result toward the vertical if it were read.
    const image8 img = mask_rows(
        120, 100, [](int y) { return y % 15 == 1 ? y : 0; }, [](int y) { return y % 15 == 1 ? y : 0; });
    EXPECT_EQ(img.estimate_tilt(), 45.0f);
}

TEST(estimate_tilt, needs_two_samples_and_never_gives_nan) {
    EXPECT_EQ(image8(50, 3, true).estimate_tilt(), 0.0f);   // no sampled row
    EXPECT_EQ(image8(50, 50, true).estimate_tilt(), 0.0f);  // no bright pixel
    EXPECT_EQ(mask_rows(
                  50, 10, [](int) { return 5; }, [](int) { return 9; })
                  .estimate_tilt(),
              0.0f);  // one sample
    image8 empty;
    EXPECT_EQ(empty.estimate_tilt(), 0.0f);
    // Two samples: one slope, its own mean. Cols 10..13 on row 1 give centre 11; row 16 is bright at 26.
    image8 two(40, 20, true);
    for (int x = 10; x <= 13; ++x) two.get(x, 1) = 200;
    two.get(26, 16) = 200;
    EXPECT_EQ(two.estimate_tilt(), 45.0f);
}

TEST(estimate_tilt, column_right_is_never_tested) {
    image8 img(40, 40, true);
    img.get(39, 1) = 255;  // the whole image's right column: no sample
    img.get(39, 16) = 255;
    img.get(20, 31) = 255;
    EXPECT_EQ(img.estimate_tilt(), 0.0f);
}

TEST(estimate_tilt, four_slopes_use_their_middle_two) {
    // Centres 0, 0, 15, 45, 195 on rows 1, 16, 31, 46, 61: slopes 0, 1, 2, 10; the mean of 1 and 2 is 1.5.
    const int centre[] = {0, 0, 15, 45, 195};
    image8 img(200, 64, true);
    for (int k = 0; k < 5; ++k) img.get(centre[k], 1 + 15 * k) = 255;
    const float expected = float(double(float(std::atan(1.5L))) / 3.141592653589793 * 180.0);
    EXPECT_EQ(img.estimate_tilt(), expected);
    EXPECT_NEAR(expected, 56.3099f, 1e-3f);
}

TEST(estimate_tilt, region_is_limited_to_the_image) {
    // One band drifts right by 5 columns per sample in the left half, another left in the right half.
    image8 img(200, 200, true);
    for (int y = 0; y < 200; ++y) {
        img.get(10 + y / 3, y) = 255;
        img.get(190 - y / 3, y) = 255;
    }
    const float left = img.estimate_tilt(QRect(QPoint(-50, -20), QPoint(99, 250)));
    const float right = img.estimate_tilt(QRect(QPoint(100, 0), QPoint(500, 199)));
    EXPECT_NEAR(left, float(std::atan(1.0 / 3.0) * 180 / 3.141592653589793), 1e-4f);
    EXPECT_NEAR(right, -left, 1e-4f);
    EXPECT_EQ(img.estimate_tilt(QRect(QPoint(0, 100), QPoint(199, 101))), 0.0f);  // too low for a sample
}

TEST(estimate_tilt, colour_pixels_are_bright_from_a_sum_of_387) {
    image32 bright(80, 40);
    image32 dim(80, 40);
    bright.fill({0, 0, 0, 255});
    dim.fill({0, 0, 0, 255});
    for (int y = 0; y < 40; ++y) {
        bright.get(10 + y, y) = {129, 129, 129, 0};  // alpha ignored
        dim.get(10 + y, y) = {128, 129, 129, 255};   // 386: not bright
    }
    EXPECT_EQ(bright.estimate_tilt(), 45.0f);
    EXPECT_EQ(dim.estimate_tilt(), 0.0f);

    image24 rgb(80, 40, true);
    for (int y = 0; y < 40; ++y) rgb.get(50 - y, y) = {200, 100, 87};
    EXPECT_EQ(rgb.estimate_tilt(), -45.0f);
}

}  // namespace
