/*
 * Checks how two one-byte planes travel through a four-byte image: pack puts them into red and
 * green, unpack_rg takes them out again, and the row kernels are also run directly on raw buffers.
 * The kernel tests show the layout in memory, with red in byte 2 of a pixel and green in byte 1.
 * Expected planes are made again from the same size and seed, not stored. The parameterised suite
 * changes the global custom_core_count and has to take it back.
 */
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <kv/core/global_flags.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/transform/transform_pack_rows.h>

#include "transform_test_support.h"

namespace {

using plane = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image32 = kv::image_unified<kv::image_simple<4, unsigned char>>;

using kv_test::random_plane;
using kv_test::same;

class stripes : public testing::TestWithParam<int> {
protected:
    void SetUp() override { kv::global_ints::set("custom_core_count", GetParam()); }
    // Without the erase the last count would stay set for tests that run after this suite.
    void TearDown() override { kv::global_ints::erase("custom_core_count"); }
};

// Widths around the 16-pixel groups and their byte-by-byte tails; heights below and above the stripe counts.
TEST_P(stripes, pack_then_unpack_gives_both_planes_back) {
    for (int w : {1, 2, 15, 16, 17, 31, 33, 100}) {
        for (int h : {1, 2, 3, 17}) {
            const plane one = random_plane(w, h, std::uint32_t(w * 131 + h));
            // The two seeds cannot be equal, as 124 * w would have to be 2 * h + 1, an odd number,
            // so swapped planes show up.
            const plane two = random_plane(w, h, std::uint32_t(w * 7 + h * 3 + 1));
            // No tested size is 5 x 5, so pack has to resize the image in every round.
            image32 packed(5, 5, true);
            packed.pack(one, two);
            ASSERT_EQ(packed.width(), w);
            ASSERT_EQ(packed.height(), h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const auto px = packed.get(x, y);
                    ASSERT_EQ(px.r, one.get(x, y).v);
                    ASSERT_EQ(px.g, two.get(x, y).v);
                    // pack has to see to blue and alpha itself, as pack_rg_row leaves these two
                    // bytes as they were.
                    ASSERT_EQ(px.b, 0);
                    ASSERT_EQ(px.a, 255);
                }
            plane back1, back2;
            packed.unpack_rg(back1, back2);
            ASSERT_TRUE(same(back1, one)) << w << "x" << h;
            ASSERT_TRUE(same(back2, two)) << w << "x" << h;
        }
    }
}

// The largest height is 17, so 40 asks for more stripes than there are rows.
INSTANTIATE_TEST_SUITE_P(pack, stripes, testing::Values(1, 3, 7, 40));

TEST(pack, second_plane_of_another_size_leaves_green_at_zero) {
    const plane one = random_plane(20, 6, 1);
    // Seven rows against six: the first plane sets the size, and the second is ignored as a whole,
    // even the rows that would fit.
    const plane two = random_plane(20, 7, 2);
    image32 packed(1, 1);
    packed.pack(one, two);
    ASSERT_EQ(packed.width(), 20);
    ASSERT_EQ(packed.height(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(packed.get(x, y).r, one.get(x, y).v);
            EXPECT_EQ(packed.get(x, y).g, 0);
        }
}

TEST(pack, replaces_pixels_tags_and_flags_even_with_empty_planes) {
    image32 img(8, 8, true);
    img.tags["Orientation"] = "Rotate 90 CW";
    img.is_jpeg = img.is_tiff = img.is_raw = true;
    img.pack(plane(), plane());
    EXPECT_EQ(img.width(), 0);
    EXPECT_EQ(img.height(), 0);
    EXPECT_FALSE(img.is_valid());
    EXPECT_TRUE(img.tags.empty());
    EXPECT_FALSE(img.is_jpeg || img.is_tiff || img.is_raw);

    image32 small(8, 8, true);
    small.tags["Make"] = "x";
    small.pack(random_plane(3, 2, 5), plane());
    EXPECT_EQ(small.width(), 3);
    EXPECT_TRUE(small.tags.empty());
}

TEST(unpack_rg, planes_of_another_size_are_remade_and_planes_that_fit_keep_their_tags) {
    image32 packed;
    packed.pack(random_plane(9, 4, 1), random_plane(9, 4, 2));

    plane wrong(3, 3);
    wrong.tags["a"] = "b";
    wrong.is_raw = true;
    plane right(9, 4);
    right.tags["c"] = "d";
    packed.unpack_rg(wrong, right);
    EXPECT_EQ(wrong.width(), 9);
    EXPECT_EQ(wrong.height(), 4);
    EXPECT_TRUE(wrong.tags.empty());
    EXPECT_FALSE(wrong.is_raw);
    // A plane that already has the right size keeps its tags, so a caller who reuses planes gets
    // new pixels with the old tags.
    EXPECT_EQ(right.tags.at("c"), "d");
    EXPECT_TRUE(same(wrong, random_plane(9, 4, 1)));
    EXPECT_TRUE(same(right, random_plane(9, 4, 2)));
}

TEST(unpack_rg, image_without_pixels_leaves_the_planes_alone) {
    image32 empty;
    plane one = random_plane(4, 4, 3), two = random_plane(2, 2, 4);
    empty.unpack_rg(one, two);
    EXPECT_TRUE(same(one, random_plane(4, 4, 3)));
    EXPECT_TRUE(same(two, random_plane(2, 2, 4)));
}

// The row kernels against the byte rule, with bytes they must not touch set to marks.
TEST(pack_rows, kernels_touch_only_their_bytes) {
    for (int count = 0; count <= 40; ++count) {
        // The spare element keeps data() from being null at count 0, where a null pointer would
        // mean a missing plane.
        std::vector<unsigned char> red(count + 1), green(count + 1);
        for (int i = 0; i < count; ++i) {
            // Red runs from 1 up to 118 and green from 250 down to 211, so neither can be taken
            // for the other or for the mark 0xA5 (165).
            red[i] = static_cast<unsigned char>(3 * i + 1);
            green[i] = static_cast<unsigned char>(250 - i);
        }
        // Mode 0 passes both planes, 1 only red and 2 only green; the byte of a missing plane must
        // keep its mark.
        for (int mode = 0; mode < 3; ++mode) {
            const unsigned char* p1 = mode == 2 ? nullptr : red.data();
            const unsigned char* p2 = mode == 1 ? nullptr : green.data();
            std::vector<unsigned char> pixels(4 * count + 4, 0xA5);
            kv::pack_rg_row(p1, p2, pixels.data(), count);
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(pixels[4 * i + 0], 0xA5);
                ASSERT_EQ(pixels[4 * i + 1], p2 ? green[i] : 0xA5);
                ASSERT_EQ(pixels[4 * i + 2], p1 ? red[i] : 0xA5);
                ASSERT_EQ(pixels[4 * i + 3], 0xA5);
            }
            for (int k = 0; k < 4; ++k) ASSERT_EQ(pixels[4 * count + k], 0xA5) << "past the row";
        }
        std::vector<unsigned char> pixels(4 * count + 4);
        // 37 is odd, so the bytes, at most 164 of them, all differ and one taken from the wrong
        // place cannot pass.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37 + 11);
        std::vector<unsigned char> out1(count + 1, 0x5A), out2(count + 1, 0x5A);
        kv::unpack_rg_row(pixels.data(), out1.data(), out2.data(), count);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(out1[i], pixels[4 * i + 2]);
            ASSERT_EQ(out2[i], pixels[4 * i + 1]);
        }
        ASSERT_EQ(out1[count], 0x5A);
        ASSERT_EQ(out2[count], 0x5A);
    }
}

}  // namespace
