/*
 * Checks how a photo pixel becomes a mask byte, first in parts and then through the engine. A
 * pixel is reduced to a raw value, 0 for the pure key colour and 255 for no key at all, and that
 * value indexes a 256-entry table built from the black, white and midrange points. Pixels outside
 * the shrink rectangle become 0 instead. The engine tests load a photo, size the images to match,
 * set the controls and only then call update_mask. The last test covers the number conversions by
 * themselves.
 */
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "keying_engine.h"
#include "keying_kernels.h"
#include "keying_numbers.h"
#include "pipeline_support.h"

namespace {

// Packs the channels as 0xAARRGGBB without masking, so each must be 0 to 255. Pure green is
// 0xFF00FF00.
std::uint32_t rgb(int r, int g, int b, int a = 255) {
    return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

// Mask of one pixel through the real engine and the given points.
int mask_of(std::uint32_t pixel, int key, float black = 0.0f, float white = 1.0f, float mid = 0.5f) {
    // A fresh engine for each call, so no control set for one pixel carries over to the next.
    kv_test::recording_host host;
    keying_engine e(&host);
    kv_test::set_photo(e, 1, 1, {pixel});
    kv_test::size_images(e);
    e.chromakey_color = key;
    e.controls.value_black = black;
    e.controls.value_white = white;
    e.controls.value_midrange = mid;
    e.update_mask(QRect(), e.image_input_rotated.to_image_access_argb32(), {},
                  e.image_mask_optimized.to_image_access_w8(), false);
    return e.image_mask_optimized.get(0, 0).v;
}

}  // namespace

TEST(keying_mask, raw_key_excess_for_each_key_colour) {
    struct {
        // Key 1 is red, 2 green and 3 blue. The expected raw value is half the difference of the
        // other two channels, plus 255, minus the amount by which the key channel exceeds their
        // mean, capped at 255. For 10, 200, 30 with green that is 10 + 255 - 180 = 85.
        int key, r, g, b, raw;
    } cases[] = {
        {2, 128, 128, 128, 255},  // grey
        {2, 0, 255, 0, 0},        // pure key
        {1, 255, 0, 0, 0},       {3, 0, 0, 255, 0},
        {2, 200, 100, 200, 255},  // key below the mean of the others: excess 0
        {2, 255, 255, 0, 255},    // floor(255 / 2) + 255 - 127
        {2, 40, 200, 40, 95},     // 0 + 255 - 160
        {1, 200, 40, 40, 95},    {3, 40, 40, 200, 95},
        {2, 10, 200, 30, 85},  // 10 + 255 - 180
        {2, 0, 0, 3, 255},     // excess floor(-3 / 2) = -2, clamped to 0; 1 + 255 capped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << ": " << c.r << "," << c.g << "," << c.b);
        EXPECT_EQ(kv::key_excess_raw(rgb(c.r, c.g, c.b), c.key), c.raw);
        // The default points map raw values below the midrange 127 to themselves.
        EXPECT_EQ(mask_of(rgb(c.r, c.g, c.b), c.key), c.raw);
    }
    // The white level 0 makes even the pure key opaque.
    EXPECT_EQ(mask_of(rgb(0, 255, 0), 2, 0.0f, 0.0f), 255);
}

TEST(keying_mask, levels_from_black_white_and_midrange) {
    // The points are fractions of 255: 0.2 gives 51, 0.8 gives 204, and the midrange of 127.5 is
    // cut to 127.
    const keying::mask_levels l(0.2f, 0.8f, 0.5f);
    EXPECT_EQ(l.black, 51);
    EXPECT_EQ(l.white, 204);
    EXPECT_EQ(l.midrange, 127);
    // The entries fit two straight lines that meet at the midrange. Below it the value is (raw -
    // 51) * 127 / 76, so 100 gives 81.9 and rounds to 82. From 127 on it is 128 + (raw - 127) *
    // 128 / 77, so 150 gives 166.2 and rounds to 166.
    EXPECT_EQ(l.table[100], 82);
    EXPECT_EQ(l.table[150], 166);
    EXPECT_EQ(l.table[89], 63);  // 63.499996 in single precision
    EXPECT_EQ(l.table[127], 128);
    EXPECT_EQ(l.table[204], 255);
    EXPECT_EQ(l.table[51], 0);
    EXPECT_EQ(l.table[52], 2);
    EXPECT_EQ(l.table[0], 0);
    EXPECT_EQ(l.table[255], 255);

    // Equal levels use the factors 127 and 128; levels out of order fall out of the precedence.
    const keying::mask_levels flat(0.5f, 0.5f, 0.0f);
    EXPECT_EQ(flat.lower_factor, 127.0f);
    EXPECT_EQ(flat.upper_factor, 128.0f);
    // With black and white both at 127 there is no ramp, only a step from 0 to 255 between 126 and
    // 127.
    EXPECT_EQ(flat.table[126], 0);
    EXPECT_EQ(flat.table[127], 255);
    const keying::mask_levels reversed(0.8f, 0.2f, 0.5f);
    // Black is 204 and white 51 here. Raw values from 51 to 204 meet both limits, and the white
    // one wins.
    for (int raw = 0; raw < 256; ++raw) EXPECT_EQ(reversed.table[raw], raw >= reversed.white ? 255 : 0) << raw;

    // Values from outside (NaN, huge) never make a conversion undefined.
    const keying::mask_levels odd(std::nanf(""), 1e30f, -1e30f);
    EXPECT_EQ(odd.black, 0);
    EXPECT_EQ(odd.white, std::numeric_limits<int>::max());
}

TEST(keying_mask, vector_groups_equal_the_one_pixel_rule) {
    std::mt19937 rng(7);
    const keying::mask_levels levels(0.1f, 0.9f, 0.4f);
    for (int key = 1; key <= 3; ++key) {
        // Lengths from 0 to 53 give every possible tail for groups of up to sixteen pixels, and
        // runs shorter than one group.
        for (int count = 0; count <= 53; ++count) {
            std::vector<std::uint32_t> photo(static_cast<std::size_t>(count));
            for (auto& p : photo) p = rng();
            // The extra byte shows a write past the end, and at count 0 it is the only byte there
            // is.
            std::vector<std::uint8_t> mask(std::size_t(count) + 1, 0xAB);
            kv::sse2::keying_kernels().mask_row(photo.data(), mask.data(), count, key, levels.table);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(mask[std::size_t(i)], levels.table[kv::key_excess_raw(photo[std::size_t(i)], key)])
                    << "key " << key << " count " << count << " at " << i;
            EXPECT_EQ(mask[std::size_t(count)], 0xAB) << "wrote past the run";
        }
    }
}

TEST(keying_mask, shrink_rectangle_keeps_both_far_edges) {
    kv_test::recording_host host;
    keying_engine e(&host);
    const int W = 21, H = 13;
    // Grey has no key excess and is fully opaque in the mask, so any 0 found below comes from the
    // rectangle.
    kv_test::set_photo(e, W, H, std::vector<std::uint32_t>(W * H, rgb(128, 128, 128)));
    kv_test::size_images(e);
    // The far edge counts as inside, so x = 2 with width 5 covers columns 2 to 7, six in all. In
    // the second row the near edges 2.5 and 3.5 become 2 and 4, as rounding halves to even gives,
    // and the far edges 6.7 and 6.5 both stop at 6. The offset (1, 2) moves the inside area left
    // by 1 and up by 2.
    struct {
        QRectF rect;
        QPoint offset;
        int x0, x1, y0, y1;  // inside columns and rows
    } cases[] = {
        {QRectF(2, 3, 5, 4), QPoint(0, 0), 2, 7, 3, 7},
        {QRectF(2.5, 3.5, 4.2, 3.0), QPoint(0, 0), 2, 6, 4, 6},
        {QRectF(2, 3, 5, 4), QPoint(1, 2), 1, 6, 1, 5},  // a pixel lies at its own position plus the offset
        {QRectF(-5, -5, 100, 100), QPoint(0, 0), 0, W - 1, 0, H - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x"
                                        << c.rect.height());
        e.shrink_rect = c.rect;
        e.mask_offset = c.offset;
        // The first argument is a single pixel, yet the whole mask is checked: it does not limit
        // what gets written.
        e.update_mask(QRect(5, 5, 1, 1), e.image_input_rotated.to_image_access_argb32(), {},
                      e.image_mask_optimized.to_image_access_w8(), false);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
                ASSERT_EQ(e.image_mask_optimized.get(x, y).v, inside ? 255 : 0) << x << "," << y;
            }
    }
}

TEST(keying_mask, empty_rectangle_becomes_the_whole_photo_and_every_pixel_is_written) {
    kv_test::recording_host host;
    keying_engine e(&host);
    kv_test::set_photo(e, 9, 7, std::vector<std::uint32_t>(63, rgb(128, 128, 128)));
    kv_test::size_images(e);
    // 77 is neither 0 nor 255, so a pixel the first pass skipped would stand out.
    e.image_mask_optimized.fill(77);
    for (const QRectF r : {QRectF(3, 3, 0, 5), QRectF(3, 3, 5, 0), QRectF(1, 1, -2, 4)}) {
        // Set again for each pass because update_mask replaces an empty rectangle with that of the
        // whole photo. A zero width, a zero height and a negative width all count as empty.
        e.shrink_rect = r;
        e.update_mask(QRect(2, 2, 2, 2), e.image_input_rotated.to_image_access_argb32(), {},
                      e.image_mask_optimized.to_image_access_w8(), false);
        EXPECT_EQ(e.shrink_rect, QRectF(0, 0, 9, 7));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) ASSERT_EQ(e.image_mask_optimized.get(x, y).v, 255);
    }
}

TEST(keying_mask, photo_smaller_than_the_mask_leaves_it_alone) {
    kv_test::recording_host host;
    keying_engine e(&host);
    kv_test::set_photo(e, 4, 4, std::vector<std::uint32_t>(16, rgb(128, 128, 128)));
    // Made by hand, one column wider than the photo, because size_images would have made the two
    // match.
    keying_engine::image8 mask(5, 4);
    mask.fill(9);
    e.update_mask(QRect(), e.image_input_rotated.to_image_access_argb32(), {}, mask.to_image_access_w8(), false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(mask.get(x, y).v, 9);
}

TEST(keying_mask, result_does_not_depend_on_the_stripe_count) {
    kv_test::recording_host host;
    keying_engine e(&host);
    const int W = 67, H = 29;
    std::mt19937 rng(3);
    std::vector<std::uint32_t> photo(W * H);
    for (auto& p : photo) p = rng();
    kv_test::set_photo(e, W, H, photo);
    kv_test::size_images(e);
    e.shrink_rect = QRectF(3.7, 2.2, 50.5, 20.9);
    e.controls.value_black = 0.15f;
    e.controls.value_white = 0.85f;
    std::vector<std::vector<std::uint8_t>> results;
    // One core gives the reference result. Forty is more than the 29 rows, so there cannot be a
    // row for every core.
    for (int n : {1, 2, 3, 7, 40}) {
        kv_test::core_count cores(n);
        e.update_mask(QRect(), e.image_input_rotated.to_image_access_argb32(), {},
                      e.image_mask_optimized.to_image_access_w8(), false);
        // Copied out because the next pass writes into the same mask. Taking W * H bytes from the
        // first pixel relies on the rows having no padding between them.
        results.emplace_back(&e.image_mask_optimized.bits()->v, &e.image_mask_optimized.bits()->v + W * H);
    }
    for (std::size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]);
}

TEST(keying_numbers, dial_levels_and_saturating_conversions) {
    // A level is the dial value times 1024 / 100000, cut down: 99900 gives 1022.98 and so 1022. A
    // weight uses 256 steps and rounds, so the same dial value already has the full weight of 256.
    EXPECT_EQ(keying::dial_level(100000), 1024);
    EXPECT_EQ(keying::dial_level(99900), 1022);
    EXPECT_EQ(keying::dial_weight(99900), 256);  // round(255.74)
    EXPECT_EQ(keying::dial_level(97), 0);        // below 0.098 %: off
    EXPECT_EQ(keying::dial_level(98), 1);
    EXPECT_EQ(keying::dial_level(0), 0);
    EXPECT_EQ(keying::dial_weight(50000), 128);
    // Converting NaN or an out-of-range value straight to int is undefined in C++, so these inputs
    // need fixed answers. In range the fraction is cut toward zero: -0.999 gives 0, where rounding
    // down would give -1.
    EXPECT_EQ(keying::saturate_int(std::nan("")), 0);
    EXPECT_EQ(keying::saturate_int(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(keying::saturate_int(-1e300), std::numeric_limits<int>::min());
    EXPECT_EQ(keying::saturate_int(-0.999), 0);
    // Halves go to the even neighbour, so 2.5 gives 2 where the usual rounding would give 3.
    EXPECT_EQ(keying::round_even_int(2.5f), 2);
    EXPECT_EQ(keying::round_even_int(3.5f), 4);
}
