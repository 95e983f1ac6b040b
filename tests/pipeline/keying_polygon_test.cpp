#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "keying_engine.h"
#include "keying_kernels.h"
#include "pipeline_support.h"

namespace {

using polygon = keying_engine::polygon;

// An engine whose working photo is w × h, with the images at that size and the mask at value.
struct engine_fixture {
    kv_test::recording_host host;
    keying_engine e{&host};
    engine_fixture(int w, int h, unsigned char mask_value = 128) {
        kv_test::set_photo(e, w, h, std::vector<std::uint32_t>(std::size_t(w) * h, 0xFF808080u));
        kv_test::size_images(e);
        e.image_mask_optimized.fill(mask_value);
    }
    int poly(int x, int y) const { return e.image_polygon_mask.get(x, y).v; }
    int mask(int x, int y) const { return e.image_mask_optimized.get(x, y).v; }
    int count_poly(int value) const {
        int n = 0;
        for (int y = 0; y < e.image_polygon_mask.height(); ++y)
            for (int x = 0; x < e.image_polygon_mask.width(); ++x) n += poly(x, y) == value;
        return n;
    }
};

}  // namespace

TEST(keying_polygons, first_call_rasterises_even_an_empty_list_then_the_cache_holds) {
    engine_fixture f(10, 8);
    f.e.image_polygon_mask = keying_engine::image8();  // not yet made
    f.e.update_polygons();
    ASSERT_EQ(f.e.image_polygon_mask.width(), 10);
    ASSERT_EQ(f.e.image_polygon_mask.height(), 8);
    EXPECT_EQ(f.count_poly(127), 80);

    // Same list, same size: nothing is written.
    f.e.image_polygon_mask.get(3, 3).v = 9;
    f.e.update_polygons();
    EXPECT_EQ(f.poly(3, 3), 9);

    // A changed list rasterises again; an equal one afterwards does not.
    f.e.polygons.push_back(polygon{{0.0f, 0.0f, 0.5f, 0.5f}, false});
    f.e.update_polygons();
    EXPECT_EQ(f.poly(3, 3), 0);
    f.e.image_polygon_mask.get(9, 7).v = 9;
    f.e.update_polygons();
    EXPECT_EQ(f.poly(9, 7), 9);

    // A NaN coordinate never compares equal, so such a list rasterises every time.
    f.e.polygons.push_back(polygon{{std::nanf(""), 0.5f, 0.7f, 0.9f}, true});
    f.e.update_polygons();
    f.e.image_polygon_mask.get(9, 7).v = 9;
    f.e.update_polygons();
    EXPECT_EQ(f.poly(9, 7), 127);
}

TEST(keying_polygons, rectangles_polygons_and_point_counts_that_do_nothing) {
    {
        engine_fixture f(100, 100);
        f.e.polygons = {polygon{{0.1f, 0.1f, 0.2f, 0.3f}, true}};
        f.e.update_polygons();
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ(f.poly(x, y), (y >= 11 && y <= 30 && x >= 10 && x <= 19) ? 255 : 127) << x << "," << y;
    }
    for (std::size_t n : {0u, 1u, 3u, 5u}) {
        engine_fixture f(20, 20);
        f.e.polygons = {polygon{std::vector<float>(n, 0.5f), true}};
        f.e.polygons[0].points.resize(n);
        for (std::size_t i = 0; i < n; ++i) f.e.polygons[0].points[i] = i % 2 ? 0.9f : 0.1f;
        f.e.update_polygons();
        EXPECT_EQ(f.count_poly(127), 400) << n << " floats";
        EXPECT_EQ(f.mask(10, 10), 128);
    }
    {
        // Two points in one pixel row fill nothing; a triangle uses floor(n / 2) points; the later polygon wins.
        engine_fixture f(40, 40);
        f.e.polygons = {polygon{{0.1f, 0.5f, 0.9f, 0.5f}, true},
                        polygon{{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.7f}, true},
                        polygon{{0.0f, 0.0f, 0.25f, 0.25f}, false}};
        f.e.update_polygons();
        EXPECT_EQ(f.poly(1, 2), 0);     // under the later black rectangle
        EXPECT_EQ(f.poly(20, 5), 255);  // inside the triangle only
        EXPECT_EQ(f.poly(35, 35), 127);
        EXPECT_EQ(f.count_poly(255) + f.count_poly(0) + f.count_poly(127), 1600);
    }
}

TEST(keying_polygons, flood_fill_fills_the_connected_area_with_its_diagonal_reach) {
    // 0 = backdrop the fill may take, 255 = subject; white fill seeded at (2, 2).
    const char* rows[] = {
        "#######", "#.#.###", "##..#.#", "##...##", "###.###", "#######",
    };
    engine_fixture f(7, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) f.e.image_mask_optimized.get(x, y).v = rows[y][x] == '.' ? 0 : 255;
    f.e.polygons = {polygon{{2.5f / 7, 2.5f / 6}, true}};
    f.e.update_polygons();
    // (1, 1) touches the filled area only diagonally up-left of the first pixel filled for the entry (2, 2):
    // the entry queues its unfillable upper neighbour (2, 1), whose leftward scan reaches (1, 1). (5, 2) is
    // only diagonally up-right and stays.
    const char* expected[] = {
        "#######", "#*#*###", "##**#.#", "##***##", "###*###", "#######",
    };
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) {
            const char e = expected[y][x];
            EXPECT_EQ(f.mask(x, y), e == '.' ? 0 : 255) << x << "," << y;
            EXPECT_EQ(f.poly(x, y), e == '*' ? 255 : 127) << x << "," << y;
        }
}

TEST(keying_polygons, flood_fill_seeds_and_edges) {
    {
        // A seed on pixel W (x = 1.0) is skipped; -0.001 maps to pixel 0 and fills.
        engine_fixture f(8, 4, 0);
        f.e.polygons = {polygon{{1.0f, 0.5f}, true}};
        f.e.update_polygons();
        EXPECT_EQ(f.count_poly(127), 32);
        f.e.polygons = {polygon{{-0.001f, 0.5f}, true}};
        f.e.update_polygons();
        EXPECT_EQ(f.count_poly(255), 32);
        EXPECT_EQ(f.mask(7, 3), 255);
    }
    {
        // A seed whose own pixel is already F fills nothing to its right, yet the leftward scan runs.
        engine_fixture f(9, 1, 0);
        f.e.image_mask_optimized.get(4, 0).v = 255;
        f.e.polygons = {polygon{{4.5f / 9, 0.5f}, true}};
        f.e.update_polygons();
        for (int x = 0; x < 9; ++x) EXPECT_EQ(f.mask(x, 0), x <= 4 ? 255 : 0) << x;
    }
    {
        // A black one-point polygon on a speck makes every connected pixel above 0 transparent; the second
        // fill of the same call sees the first one's pixels as done.
        engine_fixture f(6, 3, 0);
        for (int x = 1; x <= 3; ++x) f.e.image_mask_optimized.get(x, 1).v = 200;
        f.e.polygons = {polygon{{2.5f / 6, 1.5f / 3}, false}, polygon{{0.5f / 6, 0.5f / 3}, false}};
        f.e.update_polygons();
        for (int x = 1; x <= 3; ++x) EXPECT_EQ(f.mask(x, 1), 0);
        EXPECT_EQ(f.count_poly(0), 3);
    }
    {
        // A mask of another size is not filled and nothing outside it is touched.
        engine_fixture f(10, 10, 0);
        f.e.image_mask_optimized = keying_engine::image8(4, 4);
        f.e.image_mask_optimized.fill(0);
        f.e.polygons = {polygon{{0.5f, 0.5f}, true}};
        f.e.update_polygons();
        EXPECT_EQ(f.count_poly(127), 100);
        EXPECT_EQ(f.mask(0, 0), 0);
    }
}

TEST(keying_polygons, coordinates_from_outside_saturate) {
    engine_fixture f(16, 16);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    f.e.polygons = {polygon{{nan, 1e30f, -1e30f, 0.5f}, true}, polygon{{inf, -inf, 3e9f, nan, 0.5f, 0.5f}, false},
                    polygon{{1e30f, 1e30f}, true}, polygon{{nan, nan}, true},
                    polygon{{-1e30f, -1e30f, 1e30f, 1e30f}, true}};
    f.e.update_polygons();  // the sanitizer build checks that no conversion is undefined
    // The huge rectangle covers every row but the first (its top edge is row 0, saturated).
    EXPECT_EQ(f.poly(8, 8), 255);
}

TEST(keying_polygons, merge_applies_the_correction_rule_over_the_whole_image) {
    struct {
        int correction, mask, result;
    } values[] = {{127, 77, 77}, {0, 200, 0},  {255, 3, 255}, {200, 77, 222}, {200, 150, 255},
                  {100, 77, 22}, {100, 30, 0}, {128, 77, 78}, {126, 77, 74}};
    const int W = 37, H = 5;
    for (const QRect region : {QRect(QPoint(0, 0), QPoint(1, 1)), QRect(QPoint(3, 3), QPoint(30, 4))}) {
        for (const auto& v : values) {
            engine_fixture f(W, H, std::uint8_t(v.mask));
            f.e.image_polygon_mask.fill(std::uint8_t(v.correction));
            f.e.merge_polygon_mask(region, f.e.image_polygon_mask, f.e.image_mask_optimized);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) ASSERT_EQ(f.mask(x, y), v.result) << v.correction << " on " << v.mask;
        }
    }
    // Regions with a negative corner or narrower or lower than 2 pixels merge nothing.
    for (const QRect region : {QRect(QPoint(5, 1), QPoint(5, 4)), QRect(QPoint(-1, 0), QPoint(9, 4)),
                               QRect(QPoint(0, 2), QPoint(9, 2)), QRect()}) {
        engine_fixture f(W, H, 50);
        f.e.image_polygon_mask.fill(255);
        f.e.merge_polygon_mask(region, f.e.image_polygon_mask, f.e.image_mask_optimized);
        EXPECT_EQ(f.mask(5, 2), 50);
    }
}

TEST(keying_polygons, merge_with_a_correction_of_another_size_starts_it_afresh) {
    engine_fixture f(12, 9, 60);
    f.e.polygons = {polygon{{0.0f, 0.0f, 0.5f, 0.5f}, true}};
    f.e.update_polygons();
    f.e.image_polygon_mask = keying_engine::image8(5, 5);
    f.e.image_polygon_mask.fill(255);
    f.e.merge_polygon_mask(QRect(0, 0, 12, 9), f.e.image_polygon_mask, f.e.image_mask_optimized);
    EXPECT_EQ(f.e.image_polygon_mask.width(), 12);
    EXPECT_EQ(f.e.image_polygon_mask.height(), 9);
    EXPECT_EQ(f.count_poly(127), 108);
    EXPECT_EQ(f.mask(0, 0), 60);
    // The unchanged list is rasterised into the fresh image at the next update.
    f.e.update_polygons();
    EXPECT_EQ(f.poly(2, 2), 255);
}

TEST(keying_polygons, vector_merge_equals_the_one_pixel_rule) {
    std::mt19937 rng(11);
    // Corrections at random with a quarter neutral, and neutral rows with one correction somewhere (a neutral run
    // of sixteen is passed over, the group holding the correction is not).
    for (int pattern = 0; pattern < 2; ++pattern)
        for (int count = 0; count <= 70; ++count) {
            std::vector<std::uint8_t> mask(std::size_t(count) + 1), correction(std::size_t(count) + 1, 127);
            for (auto& m : mask) m = std::uint8_t(rng());
            if (pattern == 0)
                for (auto& c : correction) c = std::uint8_t(rng() % 4 == 0 ? 127 : rng());
            else if (count > 0)
                correction[rng() % std::size_t(count)] = std::uint8_t(rng() % 2 ? 0 : 255);
            std::vector<std::uint8_t> expected = mask;
            for (int i = 0; i < count; ++i)
                expected[std::size_t(i)] = std::uint8_t(
                    kv::clamp255(mask[std::size_t(i)] + kv::correction_offset(correction[std::size_t(i)])));
            kv::sse2::keying_kernels().merge_row(mask.data(), correction.data(), count);
            EXPECT_EQ(mask, expected) << "pattern " << pattern << ", " << count << " pixels";
        }
}
