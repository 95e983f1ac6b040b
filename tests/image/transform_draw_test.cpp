#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QPoint>

#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>

namespace {

using image8 = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image24 = kv::image_unified<kv::image_simple<3, unsigned char>>;
using image32 = kv::image_unified<kv::image_simple<4, unsigned char>>;
using rgb = kv::pixel<3, unsigned char>;
using bgra = kv::pixel<4, unsigned char>;

image8 filled8(int w, int h, unsigned char v) {
    image8 img(w, h);
    img.fill(v);
    return img;
}

bool same(const image8& a, const image8& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.get(x, y) != b.get(x, y)) return false;
    return true;
}

std::set<std::pair<int, int>> pixels_with(const image8& img, unsigned char v) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.get(x, y).v == v) out.insert({x, y});
    return out;
}

TEST(draw_line, steps_both_axes_in_one_pass_where_the_error_allows) {
    image8 img = filled8(8, 4, 0);
    img.draw_line(0, 0, 5, 2, 9);
    EXPECT_EQ(pixels_with(img, 9), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));

    image8 dot = filled8(8, 4, 0);
    dot.draw_line(3, 2, 3, 2, 9);
    EXPECT_EQ(pixels_with(dot, 9), (std::set<std::pair<int, int>>{{3, 2}}));
}

TEST(draw_line, is_clipped_to_the_image) {
    image8 img = filled8(10, 10, 0);
    img.draw_line(-10, 5, 10, 5, 9);
    EXPECT_EQ(pixels_with(img, 9).size(), 10u);
    img.draw_line(-10, -10, -1, 20, 7);  // wholly left
    EXPECT_TRUE(pixels_with(img, 7).empty());
}

// Below radius 1 (0 included) and at 1 the brush is the one-pixel line; the same pixels as draw_line.
TEST(draw_line_thick, thin_pens_draw_exactly_the_one_pixel_line) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> coord(-8, 40);
    for (int round = 0; round < 200; ++round) {
        const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        image8 line = filled8(33, 29, 0);
        line.draw_line(x1, y1, x2, y2, 255);
        for (float radius : {1.0f, 0.0f, -3.0f}) {
            image8 pen = filled8(33, 29, 0);
            pen.draw_line_thick(x1, y1, x2, y2, 255, radius, 0.5f);
            ASSERT_TRUE(same(line, pen)) << x1 << "," << y1 << " " << x2 << "," << y2 << " radius " << radius;
        }
    }
}

TEST(draw_line_thick, disc_of_radius_ten_is_full_within_half_and_fades_to_nothing) {
    image8 img = filled8(41, 41, 255);
    img.draw_line_thick(20, 20, 20, 20, 0, 10.0f, 0.5f);
    struct probe {
        int dx, dy, value;
    };
    // value = 255 × e / 1024 with e = trunc(1024 × (d / 10 - 0.5) / 0.5) in single precision.
    const probe probes[] = {{0, 0, 0},    {3, 4, 0},   {5, 0, 0},    {6, 0, 50},   {0, -8, 152}, {6, 6, 177},
                            {-9, 0, 203}, {7, 7, 249}, {10, 0, 255}, {0, 10, 255}, {8, 8, 255}};
    for (const probe& p : probes) EXPECT_EQ(img.get(20 + p.dx, 20 + p.dy).v, p.value) << p.dx << "," << p.dy;
    // Symmetric, and nothing at or beyond the radius.
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) {
            ASSERT_EQ(img.get(x, y), img.get(40 - x, y));
            ASSERT_EQ(img.get(x, y), img.get(y, x));
            if ((x - 20) * (x - 20) + (y - 20) * (y - 20) >= 100) {
                ASSERT_EQ(img.get(x, y).v, 255);
            }
        }
}

TEST(draw_line_thick, small_discs_at_radius_two_and_four) {
    image8 two = filled8(9, 9, 255);
    two.draw_line_thick(4, 4, 4, 4, 0, 2.0f, 0.5f);
    EXPECT_EQ(two.get(4, 4).v, 0);
    EXPECT_EQ(two.get(5, 4).v, 0);    // d = 1: r = 0.5, the core's edge
    EXPECT_EQ(two.get(5, 5).v, 105);  // d = 1.41
    EXPECT_EQ(two.get(6, 4).v, 255);  // d = 2
    EXPECT_EQ(pixels_with(two, 255).size(), 81u - 5u - 4u);

    image8 four = filled8(11, 11, 255);
    four.draw_line_thick(5, 5, 5, 5, 0, 4.0f, 0.0f);
    EXPECT_EQ(four.get(5, 5).v, 0);
    EXPECT_EQ(four.get(7, 5).v, 127);  // d = 2, half way
    EXPECT_EQ(four.get(9, 5).v, 255);
}

// The 3-byte store paints the soft part in the value's grey mean and the centre line in the value itself,
// which shows where each is drawn.
TEST(draw_line_thick, centre_line_only_below_radius_four) {
    const rgb red{255, 0, 0};
    const rgb grey{85, 85, 85};
    const rgb black{0, 0, 0};
    struct radius_case {
        float radius;
        rgb centre, beside;
    };
    const radius_case cases[] = {
        {1.0f, red, black},   // centre line only
        {2.0f, red, grey},    // soft part, centre line over it
        {3.99f, red, grey},   //
        {4.0f, grey, grey},   // soft part only
        {10.0f, grey, grey},  //
    };
    for (const auto& c : cases) {
        image24 img(30, 30, true);
        img.draw_line_thick(5, 15, 25, 15, red, c.radius, 0.9f);
        EXPECT_EQ(img.get(15, 15), c.centre) << "radius " << c.radius;
        EXPECT_EQ(img.get(15, 16), c.beside) << "radius " << c.radius;
    }
}

TEST(draw_line_thick, hardness_is_limited_below_one) {
    image8 reference = filled8(40, 30, 200);
    reference.draw_line_thick(5, 7, 33, 21, 0, 6.5f, 0.9999f);
    for (float hardness : {1.0f, 5.0f}) {
        image8 img = filled8(40, 30, 200);
        img.draw_line_thick(5, 7, 33, 21, 0, 6.5f, hardness);
        EXPECT_TRUE(same(reference, img)) << hardness;
    }
    // Hardness 0: the coverage falls linearly from the centre line.
    image8 soft = filled8(40, 40, 255);
    soft.draw_line_thick(20, 20, 20, 20, 0, 10.0f, 0.0f);
    EXPECT_EQ(soft.get(25, 20).v, 127);
}

TEST(draw_line_thick, segments_beside_the_image_draw_nothing) {
    // Pixels of column 0 lie within the radius, but the segment itself misses the image.
    image8 img = filled8(20, 20, 255);
    img.draw_line_thick(-3, -5, -3, 30, 0, 10.0f, 0.5f);
    EXPECT_EQ(pixels_with(img, 255).size(), 400u);
}

TEST(draw_line_thick, reaching_outside_draws_the_clipped_part_with_its_end_at_the_border) {
    // (-10, 0)-(10, 10) is clipped to (0, 5)-(10, 10). Pixel (0, 0) lies 4.47 from the whole line but 5 from the
    // clipped segment's rounded end, so a radius of 5 leaves it alone.
    image8 img = filled8(20, 20, 255);
    img.draw_line_thick(-10, 0, 10, 10, 0, 5.0f, 0.0f);
    EXPECT_EQ(img.get(0, 0).v, 255);
    EXPECT_EQ(img.get(0, 5).v, 0);
    EXPECT_LT(img.get(0, 3).v, 255);
}

TEST(draw_line_thick, repeating_a_segment_as_its_own_continuation_changes_nothing) {
    image8 once = filled8(50, 40, 255);
    once.draw_line_thick(10, 12, 38, 27, 0, 7.0f, 0.3f);

    image8 twice = once;
    twice.draw_line_thick(10, 12, 38, 27, 0, 7.0f, 0.3f);
    EXPECT_FALSE(same(once, twice));  // without a previous segment the soft edge moves again

    image8 continued = once;
    continued.draw_line_thick(10, 12, 38, 27, 0, 7.0f, 0.3f, 38, 27, 7.0f, 0.3f);
    EXPECT_TRUE(same(once, continued));

    // A previous radius of 1 or less turns the correction off.
    image8 thin_previous = once;
    thin_previous.draw_line_thick(10, 12, 38, 27, 0, 7.0f, 0.3f, 38, 27, 1.0f, 0.3f);
    EXPECT_TRUE(same(twice, thin_previous));

    // (0, 0) means no previous segment.
    image8 origin = filled8(50, 40, 255);
    origin.draw_line_thick(0, 0, 20, 0, 0, 7.0f, 0.3f);
    image8 origin_again = origin;
    origin_again.draw_line_thick(20, 0, 0, 0, 0, 7.0f, 0.3f, 0, 0, 7.0f, 0.3f);
    image8 origin_plain = origin;
    origin_plain.draw_line_thick(20, 0, 0, 0, 0, 7.0f, 0.3f);
    EXPECT_TRUE(same(origin_again, origin_plain));
}

// A stroke drawn as a chain of segments with the joint correction looks like one segment: no pixel is moved
// twice at the joint.
TEST(draw_line_thick, joint_correction_keeps_a_chain_like_a_single_segment) {
    const int ax = 8, ay = 20, bx = 30, by = 20, cx = 52, cy = 20;
    image8 single = filled8(61, 41, 255);
    single.draw_line_thick(ax, ay, cx, cy, 0, 9.0f, 0.4f);

    image8 chain = filled8(61, 41, 255);
    chain.draw_line_thick(ax, ay, bx, by, 0, 9.0f, 0.4f);
    const image8 first = chain;
    chain.draw_line_thick(bx, by, cx, cy, 0, 9.0f, 0.4f, ax, ay, -1.0f, -1.0f);

    image8 uncorrected = first;
    uncorrected.draw_line_thick(bx, by, cx, cy, 0, 9.0f, 0.4f);

    int worst_chain = 0, worst_uncorrected = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 61; ++x) {
            worst_chain = std::max(worst_chain, std::abs(chain.get(x, y).v - single.get(x, y).v));
            worst_uncorrected = std::max(worst_uncorrected, std::abs(uncorrected.get(x, y).v - single.get(x, y).v));
            // Pixels nearer the first segment than the second keep what the first segment gave them.
            if (x < bx) {
                ASSERT_EQ(chain.get(x, y), first.get(x, y)) << x << "," << y;
            }
        }
    EXPECT_LE(worst_chain, 2);  // integer rounding of two steps
    EXPECT_GT(worst_uncorrected, 40);
}

TEST(draw_line_thick, four_byte_pixels_blend_through_alpha) {
    struct blend_case {
        bgra pixel, value;
        int dx;  // distance from the disc's centre: 0 is the core, 6 has coverage 820 / 1024
        bgra expected;
    };
    const blend_case cases[] = {
        {{10, 20, 30, 128}, {200, 100, 50, 255}, 0, {200, 100, 50, 255}},  // full coverage: the value, opaque
        {{10, 20, 30, 128}, {200, 100, 50, 255}, 6, {178, 91, 47, 229}},
        {{10, 20, 30, 128}, {200, 100, 50, 128}, 0, {136, 73, 43, 191}},
        {{10, 20, 30, 0}, {200, 100, 50, 255}, 6, {200, 100, 50, 204}},  // over transparent: unweighted colour
        {{10, 20, 30, 128}, {200, 100, 50, 0}, 6, {10, 20, 30, 25}},     // alpha 0 erases
        {{10, 20, 30, 128}, {200, 100, 50, 1}, 6, {10, 20, 30, 128}},    // too little to change anything
    };
    for (const auto& c : cases) {
        image32 img(21, 21);
        img.fill(c.pixel);
        img.draw_line_thick(10, 10, 10, 10, c.value, 10.0f, 0.5f);
        const bgra got = img.get(10 + c.dx, 10);
        EXPECT_EQ(got, c.expected) << int(got.b) << " " << int(got.g) << " " << int(got.r) << " " << int(got.a);
        EXPECT_EQ(img.get(0, 10), c.pixel);
    }
}

TEST(draw_polyline, draws_segments_between_points_and_closes_on_request) {
    image8 none = filled8(20, 20, 255);
    none.draw_polyline({}, 0, 3.0f, 0.5f, true);
    none.draw_polyline({{5, 5}}, 0, 3.0f, 0.5f, true);
    EXPECT_EQ(pixels_with(none, 255).size(), 400u);

    const std::vector<QPoint> corner = {{3, 3}, {16, 3}, {16, 16}};
    image8 open = filled8(20, 20, 255);
    open.draw_polyline(corner, 0, 1.0f, 0.5f, false);
    image8 expected = filled8(20, 20, 255);
    expected.draw_line(3, 3, 16, 3, 0);
    expected.draw_line(16, 3, 16, 16, 0);
    EXPECT_TRUE(same(open, expected));

    image8 closed = filled8(20, 20, 255);
    closed.draw_polyline(corner, 0, 1.0f, 0.5f, true);
    expected.draw_line(16, 16, 3, 3, 0);
    EXPECT_TRUE(same(closed, expected));

    // Two points, closed: forward and back, the soft edge blended twice.
    image8 back_and_forth = filled8(30, 30, 255);
    back_and_forth.draw_polyline({{5, 15}, {25, 15}}, 0, 6.0f, 0.2f, true);
    image8 twice = filled8(30, 30, 255);
    twice.draw_line_thick(5, 15, 25, 15, 0, 6.0f, 0.2f);
    twice.draw_line_thick(25, 15, 5, 15, 0, 6.0f, 0.2f);
    EXPECT_TRUE(same(back_and_forth, twice));
}

}  // namespace
