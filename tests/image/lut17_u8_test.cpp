/*
 * Checks colour lookup in a table of 17 nodes per channel, interpolated between the nodes. Node
 * values and results are 32-bit words with alpha on top, then red, green and blue. Some tests pin
 * the lookups to nodes, weights and rounding worked out by hand; others take the scalar form as
 * the reference for lookup_range, run without AVX2 and, where the processor has it, with it.
 */
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <kv/image/cpu/cpu_features.h>
#include <kv/image/lut/lut17_u8.h>

namespace {

// Each channel must lie in 0-255: nothing is masked, so a larger value would spill into the
// channel above it.
std::uint32_t argb(int a, int r, int g, int b) {
    return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

// Blue runs fastest: 17 nodes per green step and 17 × 17 = 289 per red step. The last node is 16 ×
// 289 + 16 × 17 + 16 = 4912.
int index_of(int r, int g, int b) { return r * 289 + g * 17 + b; }

// Node (r, g, b) holds min(16 k, 255) per channel: the grid's own input values.
kv::lut17_u8 grid_identity() {
    kv::lut17_u8 lut;
    for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
            for (int b = 0; b < 17; ++b)
                lut.values[index_of(r, g, b)] =
                    argb(255, std::min(16 * r, 255), std::min(16 * g, 255), std::min(16 * b, 255));
    return lut;
}

// Fills all four channels, alpha included, with unrelated values, so that reading a wrong node
// shows; a fixed seed gives the same table on each run.
kv::lut17_u8 random_table(unsigned seed) {
    kv::lut17_u8 lut;
    std::mt19937 rng(seed);
    for (auto& v : lut.values) v = rng();
    return lut;
}

bool has_avx2() { return kv::cpu_features::instance().avx2; }

}  // namespace

TEST(lut17_u8, construction_gives_4913_zero_entries) {
    kv::lut17_u8 lut;
    ASSERT_EQ(lut.values.size(), 4913u);
    for (auto v : lut.values) ASSERT_EQ(v, 0u);
}

TEST(lut17_u8, grid_points_return_the_node_unchanged) {
    const kv::lut17_u8 lut = random_table(7);
    struct {
        int r, g, b, index;
    } cases[] = {
        {0, 0, 0, 0},
        {255, 255, 255, 4912},  // 255 becomes 256, the last node
        {16, 32, 48, 1 * 289 + 2 * 17 + 3},
        {255, 0, 16, 16 * 289 + 0 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        EXPECT_EQ(lut.lookup(c.r, c.g, c.b), lut.values[c.index]);
        EXPECT_EQ(lut.lookup_scalar(c.r, c.g, c.b), lut.values[c.index]);
    }
}

// Nodes 15 and 16 hold 240 and 255, 15 apart. For 246 the weight 96 gives 15 × 96 / 256 = 5.6,
// rounded to 6, so 246 stays. 247 has weight 128 and gives 7.5, which rounds to the even 8, hence
// 248.
TEST(lut17_u8, grid_identity_keeps_colours_up_to_246_and_moves_247_to_248) {
    const kv::lut17_u8 lut = grid_identity();
    for (int r = 0; r <= 246; r += 5) {
        for (int g = 0; g <= 246; g += 3) {
            for (int b : {0, 1, 15, 17, 128, 200, 245, 246}) {
                ASSERT_EQ(lut.lookup(r, g, b), argb(255, r, g, b)) << r << "," << g << "," << b;
            }
        }
    }
    EXPECT_EQ(lut.lookup(247, 0, 0), argb(255, 248, 0, 0));
    EXPECT_EQ(lut.lookup(0, 247, 247), argb(255, 0, 248, 248));
}

TEST(lut17_u8, weights_near_the_top_and_half_to_even_rounding) {
    kv::lut17_u8 lut;
    // Along blue between nodes 15 and 16 of corner (0, 0): 246 has weight 96, 247 weight 128.
    auto set_blue_pair = [&](int lower, int upper) {
        lut.values[index_of(0, 0, 15)] = argb(lower, lower, lower, lower);
        lut.values[index_of(0, 0, 16)] = argb(upper, upper, upper, upper);
    };
    set_blue_pair(0, 64);
    EXPECT_EQ(lut.lookup(0, 0, 246) & 0xFF, 24u);  // 64 × 96 / 256
    EXPECT_EQ(lut.lookup(0, 0, 247) & 0xFF, 32u);  // half-way

    // Exact halves round to even: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, and downwards -0.5 -> -0.
    struct {
        int lower, upper, expected;
    } halves[] = {{0, 1, 0}, {0, 3, 2}, {0, 5, 2}, {10, 9, 10}, {10, 7, 8}, {255, 0, 127}};
    // The difference is rounded, not the sum: 255 to 0 gives -127.5, rounded to -128, and so 127,
    // where rounding the sum 127.5 to even would give 128. Likewise 10 to 7 gives -1.5, rounded to
    // -2, and so 8.
    for (const auto& h : halves) {
        set_blue_pair(h.lower, h.upper);
        SCOPED_TRACE(testing::Message() << h.lower << " -> " << h.upper);
        EXPECT_EQ(lut.lookup(0, 0, 247), argb(h.expected, h.expected, h.expected, h.expected));
        EXPECT_EQ(lut.lookup_scalar(0, 0, 247), argb(h.expected, h.expected, h.expected, h.expected));
    }
}

TEST(lut17_u8, steps_run_blue_then_red_then_green) {
    // Each step rounds, so the order shows: these corners give 5 in the order blue, red, green
    // and 6 in each of the five other orders.
    kv::lut17_u8 lut;
    // With all weights one half, blue gives 7, 6, 7 and 3 for the four pairs, red makes 7 and 4 of
    // them, and green ends at 5.
    const int corner[8] = {6, 8, 4, 8, 7, 8, 7, 0};  // index bits: red 4, green 2, blue 1
    for (int c = 0; c < 8; ++c) {
        const int v = corner[c];
        lut.values[index_of((c >> 2) & 1, (c >> 1) & 1, c & 1)] = argb(v, v, v, v);
    }
    // Weight 8 × 16 = 128 on every axis.
    auto step = [](int a, int b) { return a + int(std::rint(float(b - a) * 128.0f / 256.0f)); };
    const int r0g0 = step(corner[0], corner[1]), r0g1 = step(corner[2], corner[3]);
    const int r1g0 = step(corner[4], corner[5]), r1g1 = step(corner[6], corner[7]);
    const int expected = step(step(r0g0, r1g0), step(r0g1, r1g1));
    ASSERT_EQ(expected, 5);
    EXPECT_EQ(lut.lookup(8, 8, 8) & 0xFF, std::uint32_t(expected));
    EXPECT_EQ(lut.lookup_scalar(8, 8, 8) & 0xFF, std::uint32_t(expected));
}

// Every one of the 2^24 colours through the SSE2 and AVX2 builds against the scalar form.
static void expect_vector_forms_equal_scalar(const kv::lut17_u8& lut) {
    std::vector<std::uint32_t> sse2(1u << 24), avx2;
    // The range counts colours as 0xRRGGBB, so position i has red in bits 16-23, green in 8-15 and
    // blue in 0-7.
    lut.lookup_range(0, 1u << 24, sse2.data(), false);
    if (has_avx2()) {
        avx2.resize(1u << 24);
        lut.lookup_range(0, 1u << 24, avx2.data(), true);
    }
    for (std::uint32_t i = 0; i < (1u << 24); ++i) {
        const std::uint32_t expected = lut.lookup_scalar(int(i >> 16), int((i >> 8) & 255), int(i & 255));
        if (sse2[i] != expected) FAIL() << "sse2 differs at " << i;
        if (!avx2.empty() && avx2[i] != expected) FAIL() << "avx2 differs at " << i;
    }
    // The single-colour form on a sample.
    for (std::uint32_t i = 0; i < (1u << 24); i += 9973) {
        ASSERT_EQ(lut.lookup(int(i >> 16), int((i >> 8) & 255), int(i & 255)), sse2[i]);
    }
}

TEST(lut17_u8, vector_lookups_equal_the_scalar_one_on_every_colour_of_the_grid_identity) {
    expect_vector_forms_equal_scalar(grid_identity());
}

TEST(lut17_u8, vector_lookups_equal_the_scalar_one_on_every_colour_of_a_random_table) {
    expect_vector_forms_equal_scalar(random_table(42));
}

TEST(lut17_u8, ranges_with_odd_starts_and_tails) {
    const kv::lut17_u8 lut = random_table(3);
    for (bool use_avx2 : {false, true}) {
        if (use_avx2 && !has_avx2()) continue;
        for (std::uint32_t count : {0u, 1u, 2u, 3u, 7u}) {
            // One element more than asked for, with a marker that must survive the call.
            std::vector<std::uint32_t> out(count + 1, 0xDEADBEEFu);
            const std::uint32_t first = (1u << 24) - count;  // ends on white
            lut.lookup_range(first, count, out.data(), use_avx2);
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint32_t i = first + k;
                EXPECT_EQ(out[k], lut.lookup_scalar(int(i >> 16), int((i >> 8) & 255), int(i & 255)));
            }
            EXPECT_EQ(out[count], 0xDEADBEEFu) << "wrote past the end";
        }
    }
}

TEST(lut17_u8, a_table_without_its_entries_looks_up_as_identity) {
    kv::lut17_u8 lut;
    // Far fewer than the 4913 entries a lookup would index, so the colour itself comes back with
    // alpha 255.
    lut.values.resize(10);
    EXPECT_EQ(lut.lookup(1, 2, 3), argb(255, 1, 2, 3));
    // Channels out of range are clamped: 300 becomes 255 and -4 becomes 0.
    EXPECT_EQ(lut.lookup_scalar(300, -4, 3), argb(255, 255, 0, 3));
    std::uint32_t out[2];
    lut.lookup_range(0x010203, 2, out, false);
    // The second colour of the range is 0x010204, one step of blue on.
    EXPECT_EQ(out[1], argb(255, 1, 2, 4));
}
