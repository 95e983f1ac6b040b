/*
 * Checks the clipping of line segments to a rectangle, the outcodes that say on which sides of it
 * a point lies, and a mean that leaves out the extremes. The clipping works on the caller's four
 * coordinates in place and returns true when nothing of the segment is inside. The rectangle runs
 * from 0 to 9 in both directions, and the limits passed are the greatest coordinates, not the
 * sizes. The expected values were chosen so that truncation, overflow and very short inputs show.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <kv/image/transform/clip_line.h>
#include <kv/image/transform/trimmed_mean.h>

namespace {

struct clip_case {
    int x1, y1, x2, y2;
    bool outside;
    int cx1, cy1, cx2, cy2;  // end points afterwards (checked only when the segment is kept)
};

// For (-3, 0)-(7, 4) the left edge is met after 3 of 10 steps, at y = 4 × 3 / 10 = 1.2, which
// becomes 1. The rows with INT32_MIN and INT32_MAX have a width of 2^32 - 1, which does not fit in
// 32 bits, so the differences need a wider type.
TEST(clip_line, table_of_segments_on_a_ten_by_ten_rectangle) {
    const clip_case cases[] = {
        {2, 3, 7, 8, false, 2, 3, 7, 8},      // inside
        {0, 0, 9, 9, false, 0, 0, 9, 9},      // corners on the border
        {0, 9, 9, 0, false, 0, 9, 9, 0},      //
        {5, 5, 5, 5, false, 5, 5, 5, 5},      // a point
        {-3, 1, -1, 8, true, 0, 0, 0, 0},     // both left
        {10, 1, 30, 8, true, 0, 0, 0, 0},     // both right
        {1, -1, 8, -7, true, 0, 0, 0, 0},     // both above
        {1, 10, 8, 12, true, 0, 0, 0, 0},     // both below
        {-10, 5, 10, 5, false, 0, 5, 9, 5},   // through, horizontal
        {3, -4, 3, 20, false, 3, 0, 3, 9},    // through, vertical
        {-5, -5, 15, 15, false, 0, 0, 9, 9},  // through both corners
        {-3, 0, 7, 4, false, 0, 1, 7, 4},     // y = 1.2 truncated
        {-5, 3, 3, -5, true, 0, 0, 0, 0},     // beside the top-left corner
        {INT32_MIN, 0, INT32_MAX, 0, false, 0, 0, 9, 0},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, false, 0, 0, 9, 9},
    };
    for (const clip_case& c : cases) {
        // Copies, because the call writes the clipped ends into its arguments and the table is
        // const.
        int x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        SCOPED_TRACE(testing::Message() << "(" << c.x1 << ", " << c.y1 << ")-(" << c.x2 << ", " << c.y2 << ")");
        EXPECT_EQ(kv::clip_line(x1, y1, x2, y2, 9, 9), c.outside);
        if (!c.outside) {
            EXPECT_EQ(x1, c.cx1);
            EXPECT_EQ(y1, c.cy1);
            EXPECT_EQ(x2, c.cx2);
            EXPECT_EQ(y2, c.cy2);
        }
    }
}

// The slope is -1, so moving the first end from x = -5 to x = 0 takes y from 3 to -2. Now both
// ends lie above the rectangle and the segment is refused, but the moved end stays in the
// arguments: after a refusal the coordinates may have changed.
TEST(clip_line, corner_case_moves_the_first_end_point_above_the_rectangle) {
    int x1 = -5, y1 = 3, x2 = 3, y2 = -5;
    EXPECT_TRUE(kv::clip_line(x1, y1, x2, y2, 9, 9));
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, -2);
    // Segments wholly beside one edge are refused without being touched.
    int a = -4, b = 2, c = -1, d = 7;
    // Both ends have the outcode for left, so the refusal comes before anything is moved.
    EXPECT_TRUE(kv::clip_line(a, b, c, d, 9, 9));
    EXPECT_EQ(a, -4);
    EXPECT_EQ(d, 7);
}

// One bit for each side: 1 left, 2 right, 4 above, 8 below, and 0 inside, borders included.
// Corners add up, as in 1 + 4 = 5 for top left. Two ends with a bit in common lie beyond the same
// edge.
TEST(clip_line, outcodes) {
    EXPECT_EQ(kv::clip_outcode(0, 0, 9, 9), 0);
    EXPECT_EQ(kv::clip_outcode(9, 9, 9, 9), 0);
    EXPECT_EQ(kv::clip_outcode(-1, 5, 9, 9), 1);
    EXPECT_EQ(kv::clip_outcode(10, 5, 9, 9), 2);
    EXPECT_EQ(kv::clip_outcode(5, -1, 9, 9), 4);
    EXPECT_EQ(kv::clip_outcode(5, 10, 9, 9), 8);
    EXPECT_EQ(kv::clip_outcode(-1, -1, 9, 9), 5);
    EXPECT_EQ(kv::clip_outcode(10, 10, 9, 9), 10);
    EXPECT_EQ(kv::clip_outcode(-1, 10, 9, 9), 9);
    EXPECT_EQ(kv::clip_outcode(10, -1, 9, 9), 6);
}

// Of n sorted values, n / 4 are skipped and the next 2 × (n / 4) averaged, in whole numbers. For n
// = 7 that is one skipped and two taken, 2 and 3, so the four largest are dropped and the mean
// sits below the middle. For n = 10 it is 3, 4, 5 and 6.
TEST(trimmed_mean, mean_of_the_middle_half) {
    EXPECT_FLOAT_EQ(kv::trimmed_mean({4, 1, 3, 2}), 2.5f);                     // second and third smallest
    EXPECT_FLOAT_EQ(kv::trimmed_mean({7, 1, 6, 2, 5, 3, 4}), 2.5f);            // n = 7: positions 1 and 2
    EXPECT_FLOAT_EQ(kv::trimmed_mean({5, 1, 4, 2, 3, 8, 7, 6}), 4.5f);         // n = 8: 3, 4, 5, 6
    EXPECT_FLOAT_EQ(kv::trimmed_mean({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), 4.5f);  // n = 10: indices 2 to 5
    EXPECT_FLOAT_EQ(kv::trimmed_mean({-100, 0, 0, 1000, 0}), 0.0f);            // outliers dropped
}

// Below four values n / 4 is 0, so the middle half would be empty and its mean 0 / 0. The plain
// mean is given instead, and 0 for an empty list.
TEST(trimmed_mean, fewer_than_four_values_give_their_plain_mean_never_nan) {
    EXPECT_EQ(kv::trimmed_mean({}), 0.0f);
    EXPECT_FLOAT_EQ(kv::trimmed_mean({5}), 5.0f);
    EXPECT_FLOAT_EQ(kv::trimmed_mean({1, 2, 3}), 2.0f);
    EXPECT_FLOAT_EQ(kv::trimmed_mean({-1, 2}), 0.5f);
}

TEST(trimmed_mean, leaves_the_callers_values_unsorted) {
    const std::vector<float> values = {3, 1, 2, 5, 4};
    kv::trimmed_mean(values);
    EXPECT_EQ(values, (std::vector<float>{3, 1, 2, 5, 4}));
}

}  // namespace
