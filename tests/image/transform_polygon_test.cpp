/*
 * Pins down which pixels fill_polygon writes, what count it returns and how it treats alpha. An
 * edge counts for a row that lies below its upper end and not below its lower end; the crossing is
 * cut to a whole column, and each crossing switches the filling on or off from that column
 * rightwards. The fixed shapes show single results of this rule, and the random test works the
 * rule out again for whole images.
 */
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <QPoint>

#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>

namespace {

using image8 = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image24 = kv::image_unified<kv::image_simple<3, unsigned char>>;
using image32 = kv::image_unified<kv::image_simple<4, unsigned char>>;

image8 blank8(int w, int h) { return image8(w, h, true); }

int count_value(const image8& img, unsigned char v) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.get(x, y).v == v;
    return n;
}

TEST(fill_polygon, square_fills_rows_below_its_top_and_columns_left_of_its_right_edge) {
    // The same square walked both ways round: the direction must not matter.
    const std::vector<std::vector<QPoint>> orders = {
        {{10, 10}, {20, 10}, {20, 20}, {10, 20}},
        {{10, 20}, {20, 20}, {20, 10}, {10, 10}},
    };
    for (const auto& points : orders) {
        image8 img = blank8(100, 100);
        // On rows 11 to 20 the crossings are 10 and 20. Column 19 has one of them at or left of it
        // and is filled, column 20 has two and is not, which gives 10 x 10 pixels.
        EXPECT_EQ(img.fill_polygon(points, 255), 100);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ(img.get(x, y).v, (y >= 11 && y <= 20 && x >= 10 && x <= 19) ? 255 : 0) << x << "," << y;
    }
}

TEST(fill_polygon, crossings_are_truncated_toward_zero) {
    // Row 1 crosses the slanted edge at x = 12.9: columns 0 .. 11 are filled, 12 is not.
    image8 img = blank8(200, 20);
    img.fill_polygon({{0, 0}, {129, 10}, {0, 10}}, 255);
    EXPECT_EQ(img.get(11, 1).v, 255);
    EXPECT_EQ(img.get(12, 1).v, 0);
    // Row 0 is the top of the polygon, where no edge counts yet, so even the corner itself stays
    // empty.
    EXPECT_EQ(img.get(0, 0).v, 0);
}

TEST(fill_polygon, star_leaves_its_centre_open_by_the_even_odd_rule) {
    std::vector<QPoint> star;
    const double pi = 3.141592653589793;
    for (int k = 0; k < 5; ++k) {
        const double angle = -pi / 2 + k * 4 * pi / 5;  // every second tip of a pentagon
        star.emplace_back(int(std::lround(50 + 45 * std::cos(angle))), int(std::lround(50 + 45 * std::sin(angle))));
    }
    image8 img = blank8(100, 100);
    EXPECT_GT(img.fill_polygon(star, 255), 0);
    // Row 50 is crossed at 26, 35, 64 and 73. Two crossings lie left of column 50, an even number,
    // so it stays open.
    EXPECT_EQ(img.get(50, 50).v, 0);    // the centre pentagon
    EXPECT_EQ(img.get(50, 15).v, 255);  // inside the upper tip
    EXPECT_EQ(img.get(50, 98).v, 0);    // between the lower tips
}

TEST(fill_polygon, only_the_part_inside_the_image_is_written_and_counted) {
    struct polygon_case {
        std::vector<QPoint> points;
        int expected;
    };
    // Expected counts are rows times columns after clipping: the first square fills rows -4 to 5
    // and columns -5 to 4, of which 6 rows and 5 columns lie in the image.
    const polygon_case cases[] = {
        {{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}, 6 * 5},          // rows 0..5, columns 0..4
        {{{95, 95}, {120, 95}, {120, 130}, {95, 130}}, 4 * 5},  // rows 96..99, columns 95..99
        {{{-50, 10}, {-1, 10}, {-1, 20}, {-50, 20}}, 0},        // left
        {{{100, 10}, {150, 10}, {150, 20}, {100, 20}}, 0},      // right
        {{{10, -50}, {20, -50}, {20, -1}, {10, -1}}, 0},        // above (its lowest row is -1)
        {{{10, 99}, {20, 99}, {20, 150}, {10, 150}}, 0},        // below (its first filled row would be 100)
        {{{10, 10}, {50, 10}, {90, 10}}, 0},                    // all points on one row
        {{{10, 10}}, 0},                                        // one point
        {{}, 0},                                                // none
    };
    for (const auto& c : cases) {
        image8 img = blank8(100, 100);
        EXPECT_EQ(img.fill_polygon(c.points, 255), c.expected);
        EXPECT_EQ(count_value(img, 255), c.expected);
    }
}

TEST(fill_polygon, images_without_rows_or_columns_return_zero) {
    image8 no_rows(10, 0);
    EXPECT_EQ(no_rows.fill_polygon({{0, 0}, {5, 0}, {5, 5}}, 1), 0);
    image8 no_columns(0, 10);
    EXPECT_EQ(no_columns.fill_polygon({{-5, 0}, {5, 0}, {5, 5}, {-5, 5}}, 1), 0);
}

// Every pixel against the rule itself: filled exactly when an odd number of its row's truncated crossings are ≤ x.
TEST(fill_polygon, random_polygons_follow_the_odd_crossing_rule) {
    std::mt19937 rng(7);
    // Corners can lie past all four borders of the 41 x 37 image, so clipping is tested too.
    std::uniform_int_distribution<int> coord(-20, 60);
    std::uniform_int_distribution<int> count(3, 9);
    for (int round = 0; round < 60; ++round) {
        std::vector<QPoint> points(count(rng));
        for (auto& p : points) p = QPoint(coord(rng), coord(rng));
        image8 img = blank8(41, 37);
        const int written = img.fill_polygon(points, 200);
        int expected_count = 0;
        for (int y = 0; y < img.height(); ++y) {
            std::vector<double> crossings;
            const std::size_t n = points.size();
            for (std::size_t k = 0; k < n; ++k) {
                // For k = 0 this takes the last point, which closes the polygon.
                const QPoint a = points[k], b = points[(k + n - 1) % n];
                // With the range open at the top, row 5 between an edge from 0 to 5 and one from 5
                // to 9 counts once, for the first edge. Level edges drop out as well, so the
                // division below never has a zero divisor.
                if (std::min(a.y(), b.y()) < y && y <= std::max(a.y(), b.y()))
                    crossings.push_back(std::trunc(a.x() + double(y - a.y()) / (b.y() - a.y()) * (b.x() - a.x())));
            }
            for (int x = 0; x < img.width(); ++x) {
                int at_or_left = 0;
                for (double c : crossings) at_or_left += c <= x;
                const bool inside = at_or_left % 2 == 1;
                expected_count += inside;
                ASSERT_EQ(img.get(x, y).v, inside ? 200 : 0) << "round " << round << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(written, expected_count);
    }
}

TEST(fill_polygon, alpha_only_keeps_the_colour_of_four_byte_pixels) {
    image32 img(4, 4);
    img.fill({1, 2, 3, 4});
    // The top row of a polygon is not filled, so it starts at -1 to bring row 0 in; rows 0 to 3
    // and columns 0 to 3 make 16 pixels.
    const std::vector<QPoint> all = {{0, -1}, {4, -1}, {4, 3}, {0, 3}};
    EXPECT_EQ(img.fill_polygon(all, {10, 20, 30, 40}, true), 16);
    EXPECT_EQ(img.get(2, 2), (kv::pixel<4, unsigned char>{1, 2, 3, 40}));
    EXPECT_EQ(img.fill_polygon(all, {10, 20, 30, 50}, false), 16);
    EXPECT_EQ(img.get(2, 2), (kv::pixel<4, unsigned char>{10, 20, 30, 50}));

    // Three-byte pixels, and the one-byte ones below, have no alpha, so they take the whole value
    // even with the flag set.
    image24 rgb(4, 4, true);
    EXPECT_EQ(rgb.fill_polygon(all, {7, 8, 9}, true), 16);
    EXPECT_EQ(rgb.get(3, 3), (kv::pixel<3, unsigned char>{7, 8, 9}));

    image8 mask = blank8(4, 4);
    EXPECT_EQ(mask.fill_polygon(all, 9, true), 16);
    EXPECT_EQ(mask.get(0, 0).v, 9);
}

}  // namespace
