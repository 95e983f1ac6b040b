/*
 * Compares the in-place blur with a slow reference that applies a triangular kernel along the rows
 * and then down the columns. Both passes round down, so the comparison is exact and the order of
 * the passes matters. Further tests pin a hand-worked tent, pictures that must not change, and
 * calls that must be refused. Random pictures come from fixed seeds, which keeps failures
 * repeatable.
 */
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <kv/core/exception.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>

namespace {

using image8 = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image24 = kv::image_unified<kv::image_simple<3, unsigned char>>;
using image32 = kv::image_unified<kv::image_simple<4, unsigned char>>;
using bgra = kv::pixel<4, unsigned char>;

image32 random_image(int w, int h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    image32 img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One 32-bit draw fills the four channels, so alpha is random too and is blurred like
            // a colour.
            const std::uint32_t v = rng();
            img.get(x, y) = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        }
    return img;
}

bool same(const image32& a, const image32& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.get(x, y) != b.get(x, y)) return false;
    return a.width() == b.width() && a.height() == b.height();
}

// The triangular kernel written out directly: weights r + 1 - |d| over positions clamped to the image, each
// pass rounding down.
image32 reference_blur(const image32& in, int r) {
    const int w = in.width(), h = in.height();
    // The sum of the weights: for r = 2 they are 1, 2, 3, 2, 1, which add up to 9 = 3 * 3.
    const int divisor = (r + 1) * (r + 1);
    std::vector<int> plane(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int d = -r; d <= r; ++d) {
                    // Clamping repeats the border pixel. At x = 0 with r = 1 the weights 1, 2, 1
                    // fall on pixels 0, 0, 1, so the border pixel counts for 3 of 4.
                    const bgra& p = in.get(std::clamp(x + d, 0, w - 1), y);
                    const unsigned char bytes[4] = {p.b, p.g, p.r, p.a};
                    sum += (r + 1 - std::abs(d)) * bytes[c];
                }
                plane[(std::size_t(y) * w + x) * 4 + c] = sum / divisor;
            }
    image32 out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char bytes[4];
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int d = -r; d <= r; ++d)
                    sum += (r + 1 - std::abs(d)) * plane[(std::size_t(std::clamp(y + d, 0, h - 1)) * w + x) * 4 + c];
                // The weights add up to the divisor, so the quotient cannot exceed 255 and the
                // cast loses nothing.
                bytes[c] = static_cast<unsigned char>(sum / divisor);
            }
            out.get(x, y) = {bytes[0], bytes[1], bytes[2], bytes[3]};
        }
    return out;
}

TEST(blur, matches_the_written_out_kernel_for_every_shape_and_radius) {
    // Radius 20 is larger than both sides of the first five shapes, so the window runs past both
    // ends there; single rows and columns cover a pass that has nothing to mix.
    const int shapes[][2] = {{1, 1}, {1, 7}, {7, 1}, {13, 9}, {5, 4}, {32, 3}};
    for (const auto& s : shapes)
        for (int r : {1, 2, 5, 20}) {
            const image32 source = random_image(s[0], s[1], std::uint32_t(s[0] * 100 + s[1] + r));
            image32 img = source;
            img.blur(r);
            ASSERT_TRUE(same(img, reference_blur(source, r))) << s[0] << "x" << s[1] << " radius " << r;
        }
}

TEST(blur, single_bright_pixel_spreads_as_a_tent_rounded_down_twice) {
    image32 img(7, 7);
    img.fill({0, 0, 0, 0});
    img.get(3, 3) = {255, 255, 255, 255};
    img.blur(1);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const int ax = std::abs(x - 3), ay = std::abs(y - 3);
            // With weights 1, 2, 1 over 4, the row pass gives 255 * 2 / 4 = 127 in the centre and
            // 63 beside it. The column pass turns 127 into 63 and 31, and 63 into 31 and 15.
            // Rounding only once would give 127 / 2 differently placed losses, so the values fix
            // both roundings.
            const unsigned char v = ax > 1 || ay > 1 ? 0 : ax + ay == 0 ? 63 : ax + ay == 1 ? 31 : 15;
            EXPECT_EQ(img.get(x, y), (bgra{v, v, v, v})) << x << "," << y;
        }
}

TEST(blur, uniform_and_single_pixel_images_stay_unchanged) {
    // A uniform value times the sum of weights divides back exactly, so rounding down takes
    // nothing away, even at radius 50, far beyond the image's sides.
    for (int r : {1, 3, 50}) {
        image32 img(11, 6);
        img.fill({12, 34, 56, 78});
        const image32 before = img;
        img.blur(r);
        EXPECT_TRUE(same(img, before)) << r;

        image32 one = random_image(1, 1, 9);
        const image32 one_before = one;
        one.blur(r);
        EXPECT_TRUE(same(one, one_before)) << r;
    }
}

TEST(blur, width_one_blurs_only_down_the_column) {
    // Three equal columns stay equal through the row pass, so each must come out as the single column does.
    const image32 column = random_image(1, 20, 4);
    image32 wide(3, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 3; ++x) wide.get(x, y) = column.get(0, y);
    image32 narrow = column;
    narrow.blur(4);
    wide.blur(4);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 3; ++x) ASSERT_EQ(wide.get(x, y), narrow.get(0, y));
}

TEST(blur, radius_zero_or_below_changes_nothing) {
    const image32 source = random_image(9, 9, 5);
    // These radii are accepted quietly, unlike an oversized one, which throws.
    for (int r : {0, -1, -100}) {
        image32 img = source;
        img.blur(r);
        EXPECT_TRUE(same(img, source));
    }
}

TEST(blur, refuses_other_pixel_sizes_and_oversized_radii) {
    image8 mask(10, 10, true);
    EXPECT_THROW(mask.blur(2), kv::exception);
    image24 rgb(10, 10, true);
    EXPECT_THROW(rgb.blur(2), kv::exception);

    const image32 source = random_image(4, 4, 6);
    image32 img = source;
    // At radius 2901 the weights add up to 2902 * 2902 = 8421604; times 255 that is 2147509020,
    // just above the signed 32-bit limit of 2147483647. The refusal must come before the first
    // write, hence the comparison afterwards.
    EXPECT_THROW(img.blur(2901), kv::exception);
    EXPECT_TRUE(same(img, source));
}

}  // namespace
