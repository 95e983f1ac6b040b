/*
 * Pins the kernels that scaling is built from, using short rows with results worked out by hand.
 * Enlarging, area reduction and the fast pick first build a table for one axis, which is then
 * applied to pixel bytes; the translated and crop kernels take an offset instead. enlarge_line and
 * area_line join the two steps for a single row. area_literal is a second, plain way to get the
 * area result, and the row and column passes have to match it byte for byte.
 */
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <kv/image/transform/transform_scale_rows.h>

namespace {

using bytes = std::vector<unsigned char>;

// The same line serves as upper and lower row with vertical weight 0, so only the horizontal blend
// shows. The line length has to be a multiple of bpp.
bytes enlarge_line(const bytes& line, int bpp, int target, bool fixed1024) {
    const int s = int(line.size()) / bpp;
    const kv::enlarge_axis ax =
        fixed1024 ? kv::make_enlarge_axis_fixed1024(s, target) : kv::make_enlarge_axis_ratio(s, target);
    bytes out(std::size_t(target) * bpp);
    kv::enlarge_row(line.data(), line.data(), 0, ax, bpp, out.data());
    return out;
}

TEST(scale_enlarge, worked_rows) {
    // Between the held ends the outputs rise by 128 per target pixel for 2 to 4 and by 64 for 2 to
    // 8: the part of a source pixel that one target pixel covers, in 256ths.
    EXPECT_EQ(enlarge_line({0, 255}, 1, 4, true), (bytes{0, 7, 135, 255}));
    EXPECT_EQ(enlarge_line({0, 255}, 1, 8, true), (bytes{0, 0, 8, 72, 136, 200, 255, 255}));
    const bytes two_px{0, 0, 0, 0, 255, 255, 255, 255};
    const bytes four = enlarge_line(two_px, 4, 4, false);
    const bytes eight = enlarge_line(two_px, 4, 8, false);
    // The ratio axis samples at i · s / t. For 2 to 8, target 3 lies at 0.75, which is weight 192,
    // and (255 · 192) >> 8 = 191. From position 1 on the last pixel is held.
    const int want4[] = {0, 127, 255, 255}, want8[] = {0, 63, 127, 191, 255, 255, 255, 255};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(four[i * 4 + k], want4[i]) << i;
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(eight[i * 4 + k], want8[i]) << i;
}

TEST(scale_enlarge, vertical_blend_comes_first_and_truncates) {
    // Upper row [0, 255], lower row [255, 0], fy = 128, fx = 128: each side 127 (truncated), then 127.
    const bytes upper{0, 255}, lower{255, 0};
    // Filled by hand with one target pixel halfway between columns 0 and 1, so the blend is tested
    // apart from the axis makers.
    kv::enlarge_axis ax;
    ax.first = {0};
    ax.second = {1};
    ax.weight = {128};
    unsigned char out = 0;
    kv::enlarge_row(upper.data(), lower.data(), 128, ax, 1, &out);
    EXPECT_EQ(out, 127);  // (127 · 128 + 127 · 128) >> 8
}

TEST(scale_enlarge, fixed_mapping_stays_inside_far_enlarged_sources) {
    // Beyond about 480 times the source the 1/1024 positions pass the last index: held at the last one.
    for (int s : {1, 2, 3}) {
        for (int t : {481 * s, 1000 * s, 5000 * s}) {
            const kv::enlarge_axis ax = kv::make_enlarge_axis_fixed1024(s, t);
            for (int i = 0; i < t; ++i) {
                // first and second index the source row and weight is a share of 256, so a value
                // outside these bounds would read past the row or spoil the blend.
                ASSERT_GE(ax.first[i], 0);
                ASSERT_LE(ax.first[i], s - 1) << s << " -> " << t << " at " << i;
                ASSERT_LE(ax.second[i], s - 1);
                ASSERT_GE(ax.weight[i], 0);
                ASSERT_LE(ax.weight[i], 255);
            }
        }
    }
    // Wide sources: positions are 32-bit, no 16-bit wrap past 65535.
    const kv::enlarge_axis wide = kv::make_enlarge_axis_ratio(70000, 140000);
    // Target 139998 lies exactly at 69999; target 139997 lies at 69998.5, which is weight 128.
    EXPECT_EQ(wide.first[139998], 69999);
    EXPECT_EQ(wide.weight[139997], 128);
    const kv::enlarge_axis wide1 = kv::make_enlarge_axis_fixed1024(70000, 140000);
    EXPECT_GT(wide1.first[139999], 65535);
}

// The area pass exactly as the product describes it, value by value.
bytes area_literal(const bytes& line, int T) {
    const int S = int(line.size());
    bytes out;
    // Lengths count in units of 1/T source pixel: a source pixel has T units, a target pixel needs
    // S. For {0, 100, 200} to 2, need starts at 3. Pixel 0 leaves 1, half of pixel 1 makes acc 50,
    // and 2/3 · 50 rounds to 33. The other half plus 200 makes 250, and 2/3 · 250 rounds to 167.
    int need = S, j = 0;
    float acc = 0;
    while (int(out.size()) < T) {
        // Once the last source pixel is used up, j equals S while one output is still due with
        // need 0; the limit keeps that read inside.
        const float p = line[std::min(j, S - 1)];
        if (need >= T) {
            acc += p;
            need -= T;
            ++j;
            continue;
        }
        if (need > 0) acc += (float(need) / float(T)) * p;
        need -= T;
        out.push_back(static_cast<unsigned char>(int(std::roundf(float(T) / float(S) * acc))));
        // The loop has to end here after the last output, because j can be S by then and line[j]
        // below would be past the end.
        if (int(out.size()) == T) break;
        if (need < 0) {
            acc = (float(-need) / float(T)) * float(line[j]);
            need += S;
            ++j;
        } else {
            acc = 0;
            need = S;
        }
    }
    return out;
}

bytes area_line(const bytes& line, int bpp, int T) {
    const kv::area_schedule sch = kv::make_area_schedule(int(line.size()) / bpp, T);
    bytes out(std::size_t(T) * bpp);
    kv::area_reduce_row(line.data(), bpp, sch, out.data());
    return out;
}

TEST(scale_area, worked_rows_and_copies) {
    EXPECT_EQ(area_line({10, 20, 30, 40}, 1, 2), (bytes{15, 35}));
    EXPECT_EQ(area_line({0, 100, 200}, 1, 2), (bytes{33, 167}));
    EXPECT_EQ(area_line({9, 8, 7, 6, 5}, 1, 5), (bytes{9, 8, 7, 6, 5}));
    EXPECT_EQ(area_line({1, 2, 3, 4, 5, 6, 7, 8}, 4, 2), (bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // Channels are averaged apart from each other: the first is (1 + 5) / 2 = 3.
    EXPECT_EQ(area_line({1, 2, 3, 4, 5, 6, 7, 8}, 4, 1), (bytes{3, 4, 5, 6}));
}

TEST(scale_area, schedule_matches_the_step_by_step_rule) {
    std::mt19937 rng(7);
    for (int S = 1; S <= 64; ++S) {
        for (int T = 1; T <= S; ++T) {
            bytes line(S);
            for (auto& v : line) v = static_cast<unsigned char>(rng());
            ASSERT_EQ(area_line(line, 1, T), area_literal(line, T)) << S << " -> " << T;
            // A constant line stays constant: nothing counted twice or dropped.
            ASSERT_EQ(area_line(bytes(S, 201), 1, T), bytes(T, 201)) << S << " -> " << T;
        }
    }
    for (int S : {1000, 4000, 6000}) {
        for (int T : {1, 7, 999, 1000, S}) {
            if (T > S) continue;
            bytes line(S);
            for (auto& v : line) v = static_cast<unsigned char>(rng());
            ASSERT_EQ(area_line(line, 1, T), area_literal(line, T)) << S << " -> " << T;
        }
    }
}

TEST(scale_area, columns_average_like_rows) {
    std::mt19937 rng(11);
    const int S = 37, T = 10, cols = 700;  // wider than one band of the column pass
    // Source rows are 3 bytes and target rows 1 byte longer than cols, so a mix-up of width and
    // stride shows. The 0xEE byte that ends each target row has to survive.
    bytes img(std::size_t(S) * (cols + 3));
    for (auto& v : img) v = static_cast<unsigned char>(rng());
    const std::ptrdiff_t stride = cols + 3;
    const kv::area_schedule sch = kv::make_area_schedule(S, T);
    bytes out(std::size_t(T) * (cols + 1), 0xEE);
    kv::area_reduce_columns(img.data(), stride, cols, sch, out.data(), cols + 1);
    for (int x = 0; x < cols; ++x) {
        bytes column(S);
        for (int y = 0; y < S; ++y) column[y] = img[y * stride + x];
        const bytes want = area_literal(column, T);
        for (int y = 0; y < T; ++y) ASSERT_EQ(out[y * (cols + 1) + x], want[y]) << x << "," << y;
    }
    for (int y = 0; y < T; ++y) EXPECT_EQ(out[y * (cols + 1) + cols], 0xEE);
}

TEST(scale_fast, axes) {
    EXPECT_EQ(kv::fast_axis_truncating(4, 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(kv::fast_axis_truncating(4, 4), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(kv::fast_axis_truncating(2, 5), (std::vector<int>{0, 0, 0, 1, 1}));
    EXPECT_EQ(kv::fast_axis_rounding(8, 4), (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(kv::fast_axis_rounding(3, 2), (std::vector<int>{0, 2}));  // 1.5 + 0.5 = 2
    EXPECT_EQ(kv::fast_axis_fixed1536(8, 4), (std::vector<int>{1, 3, 5, 7}));
    // The first target pixel takes source 1, not 0, and the last is held at 7 instead of passing
    // the end.
    EXPECT_EQ(kv::fast_axis_fixed1536(8, 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 7}));
    // A wide source does not overflow the 1024-fold step.
    const std::vector<int> wide = kv::fast_axis_fixed1536(3000000, 3);
    // 3000000 · 1024 is 3072000000, more than a signed 32-bit int can hold.
    EXPECT_EQ(wide, (std::vector<int>{1, 1000001, 2000001}));
}

TEST(scale_fast, pick_row_copies_whole_pixels) {
    const bytes row{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // These count pixels, not bytes: index 2 starts at byte 8, 6 or 2 for 4, 3 or 1 bytes per
    // pixel. An index may repeat.
    const int cols[] = {2, 0, 2};
    bytes out(12);
    kv::pick_row(row.data(), cols, 3, 4, out.data());
    EXPECT_EQ(out, (bytes{9, 10, 11, 12, 1, 2, 3, 4, 9, 10, 11, 12}));
    kv::pick_row(row.data(), cols, 3, 3, out.data());
    EXPECT_EQ(bytes(out.begin(), out.begin() + 9), (bytes{7, 8, 9, 1, 2, 3, 7, 8, 9}));
    kv::pick_row(row.data(), cols, 3, 1, out.data());
    EXPECT_EQ(bytes(out.begin(), out.begin() + 3), (bytes{3, 1, 3}));
}

TEST(scale_translated, index_rule) {
    // ox = -1, s = 0.5: sums -1, -0.5, 0, 0.5, 1.
    const int want[] = {-1, 0, 0, 0, 1};
    // The sum is cut toward zero, so -0.5 still counts as index 0 and only sums of -1 or less are
    // outside on the left.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(kv::translated_index(i, 0.5f, -1, 10), want[i]) << i;
    EXPECT_EQ(kv::translated_index(3, 1.0f, 0, 3), -1);
    EXPECT_EQ(kv::translated_index(2, 1.0f, 0, 3), 2);
    EXPECT_EQ(kv::translated_index(2, -1.0f, 2, 3), 0);  // negative scale mirrors
    EXPECT_EQ(kv::translated_index(3, -1.0f, 2, 3), -1);
    // NaN, the infinities and sums too big for an int, such as 2 · 3e9 below, give -1. Converting
    // them to int is undefined in C++, so they have to be caught before that.
    EXPECT_EQ(kv::translated_index(1, std::numeric_limits<float>::quiet_NaN(), 0, 3), -1);
    EXPECT_EQ(kv::translated_index(1, std::numeric_limits<float>::infinity(), 0, 3), -1);
    EXPECT_EQ(kv::translated_index(1, -std::numeric_limits<float>::infinity(), 0, 3), -1);
    EXPECT_EQ(kv::translated_index(2, 3e9f, 0, 3), -1);
    EXPECT_EQ(kv::translated_index(0, 1.0f, 2147483647, 2147483647), -1);
}

TEST(scale_translated, row_leaves_outside_pixels_alone) {
    const bytes src{10, 20, 30};
    bytes out(6, 99);
    kv::translated_row(src.data(), 3, 1, 0.5f, -1, out.data(), 6);
    EXPECT_EQ(out, (bytes{99, 10, 10, 10, 20, 20}));
}

TEST(scale_crop, fills_outside_the_source) {
    const bytes src{1, 2, 3};
    const unsigned char fill = 0;
    // 77 differs from the fill, so a skipped byte would show: unlike translated_row, crop_row
    // writes the whole target.
    bytes out(4, 77);
    kv::crop_row(src.data(), 3, -2, 1, &fill, out.data(), 4);
    EXPECT_EQ(out, (bytes{0, 0, 1, 2}));
    kv::crop_row(src.data(), 3, 2, 1, &fill, out.data(), 4);
    EXPECT_EQ(out, (bytes{3, 0, 0, 0}));
    // With a null source the whole row is fill, even at positions 0 to 2, which are inside the
    // source width.
    kv::crop_row(nullptr, 3, 0, 1, &fill, out.data(), 4);
    EXPECT_EQ(out, (bytes{0, 0, 0, 0}));
}

}  // namespace
