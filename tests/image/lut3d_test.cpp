/*
 * Checks how a colour table is built, filled with the identity and sampled, with tables made in
 * memory and no files. Sampling results are compared with stored nodes, with a second
 * implementation of the interpolation, or with values worked out by hand. Nodes lie in the order
 * (r × n + g) × n + b, so blue changes fastest. Many comparisons are bit for bit, which makes even
 * the order of the arithmetic part of what is tested.
 */
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include <kv/image/lut/lut3d.h>

namespace {

// The arguments follow the order of the node's fields, blue first, which is the reverse of the
// red, green, blue order that sample takes.
void expect_node(const kv::lut3d::node& v, float blue, float green, float red, float alpha) {
    EXPECT_EQ(v.blue, blue);
    EXPECT_EQ(v.green, green);
    EXPECT_EQ(v.red, red);
    EXPECT_EQ(v.alpha, alpha);
}

// Compares without tolerance, so a result off by one rounding step counts as different.
bool same(const kv::lut3d::node& a, const kv::lut3d::node& b) {
    return a.blue == b.blue && a.green == b.green && a.red == b.red && a.alpha == b.alpha;
}

// The seed makes a run repeatable. The distribution may give other numbers with another standard
// library, so tests compare with the table itself and not with fixed values.
kv::lut3d random_lut(int n, unsigned seed) {
    kv::lut3d lut(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (auto& v : lut.values) v = {d(rng), d(rng), d(rng), d(rng)};
    return lut;
}

// The interpolation written out once more: red, then green, then blue.
kv::lut3d::node reference_sample(const kv::lut3d& lut, int red, int green, int blue) {
    const int n = lut.edge_length;
    // Turns a byte into a grid position. For n = 17 and input 100 that is 100 × 16 / 255 = 6.27:
    // cell 6, with a weight of about 0.27 towards node 7.
    const float s = float(n - 1) / 255.0f;
    int i[3];
    float w[3];
    const int in[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
        i[c] = int(float(in[c]) * s);
        // Input 255 would start a cell at the last node, and the i + 1 reads below would leave the
        // grid. Moved back one cell, it gets weight 1 and lands on the last node.
        if (i[c] > n - 2) i[c] = n - 2;
        // Divides by the cell width where the line for the index multiplies by s. The two round
        // differently, and the exact comparison depends on this form.
        w[c] = float(in[c]) / (255.0f / float(n - 1)) - float(i[c]);
    }
    auto at = [&](int r, int g, int b) { return lut.values[std::size_t((r * n + g) * n + b)]; };
    auto lerp = [](const kv::lut3d::node& l, const kv::lut3d::node& u, float t) {
        // The first product is computed in double, the second in float and then widened. Changing
        // either can alter the last bit. With t = 1 the first term vanishes and the upper node
        // comes out unchanged.
        auto f = [t](float a, float b) { return float(double(a) * (1.0 - double(t)) + double(b * t)); };
        return kv::lut3d::node{f(l.blue, u.blue), f(l.green, u.green), f(l.red, u.red), f(l.alpha, u.alpha)};
    };
    kv::lut3d::node gb[2][2];
    // Red is resolved first along four edges of the cell, which leaves a square indexed by green
    // and blue.
    for (int g = 0; g < 2; ++g)
        for (int b = 0; b < 2; ++b)
            gb[g][b] = lerp(at(i[0], i[1] + g, i[2] + b), at(i[0] + 1, i[1] + g, i[2] + b), w[0]);
    return lerp(lerp(gb[0][0], gb[1][0], w[1]), lerp(gb[0][1], gb[1][1], w[1]), w[2]);
}

}  // namespace

TEST(lut3d, construction_as_the_main_window_does_it) {
    kv::lut3d lut;
    EXPECT_EQ(lut.edge_length, 17);
    ASSERT_EQ(lut.values.size(), 4913u);
    EXPECT_EQ(lut.values_full.count, 0u);
    EXPECT_TRUE(lut.title.empty());
    // A new table is all zero, alpha included, so it isn't an identity until set_identity is
    // called.
    expect_node(lut.values[100], 0, 0, 0, 0);
    lut.set_identity(1.0f);
    // Node (r, g, b) = (1, 2, 3) stands for (1/16, 2/16, 3/16).
    expect_node(lut.values[(1 * 17 + 2) * 17 + 3], 3.0f / 16.0f, 2.0f / 16.0f, 1.0f / 16.0f, 1.0f);
}

TEST(lut3d, identity_of_edge_2_gives_the_eight_corners_and_scales_by_the_factor) {
    kv::lut3d lut(2);
    lut.set_identity(1.0f);
    for (int r = 0; r < 2; ++r)
        for (int g = 0; g < 2; ++g)
            for (int b = 0; b < 2; ++b)
                expect_node(lut.values[std::size_t((r * 2 + g) * 2 + b)], float(b), float(g), float(r), 1.0f);
    // The call overwrites the nodes and doesn't scale what is there, though after a factor of 1
    // both would give 0.5.
    lut.set_identity(0.5f);
    expect_node(lut.values[7], 0.5f, 0.5f, 0.5f, 1.0f);  // alpha is not scaled

    // Edge 0 has no nodes, and the call must leave it that way.
    kv::lut3d empty(0);
    empty.set_identity(1.0f);
    EXPECT_EQ(empty.edge_length, 0);
    EXPECT_TRUE(empty.values.empty());
}

TEST(lut3d, sample_hits_the_end_nodes_exactly) {
    const kv::lut3d lut = random_lut(17, 1);
    EXPECT_TRUE(same(lut.sample(255, 255, 255), lut.values[4912]));  // weight 1 in the last cell
    EXPECT_TRUE(same(lut.sample(0, 0, 0), lut.values[0]));
    // 289 is 17 × 17, the distance between neighbouring red nodes, so this is red node 16 with
    // green and blue 0.
    EXPECT_TRUE(same(lut.sample(255, 0, 0), lut.values[16 * 289]));
}

TEST(lut3d, sample_matches_the_written_out_interpolation) {
    // Edge 2 is a single cell, where each input above 0 relies on the clamped index. The blue list
    // includes both ends of the range; the red and green steps stop at 252 and 253.
    for (int n : {2, 3, 17, 33}) {
        const kv::lut3d lut = random_lut(n, unsigned(n));
        for (int r = 0; r < 256; r += 7)
            for (int g = 0; g < 256; g += 11)
                for (int b : {0, 1, 127, 128, 200, 254, 255}) {
                    ASSERT_TRUE(same(lut.sample(r, g, b), reference_sample(lut, r, g, b)))
                        << n << ": " << r << "," << g << "," << b;
                }
    }
}

TEST(lut3d, identity_samples_back_to_the_input) {
    kv::lut3d lut;
    lut.set_identity(1.0f);
    for (int c : {0, 1, 17, 128, 254, 255}) {
        // The three channels get different inputs, so swapped channels are noticed. For c = 17
        // they are 17, 238 and 8.
        const kv::lut3d::node v = lut.sample(c, 255 - c, c / 2);
        EXPECT_EQ(int(v.red * 255.0f + 0.5), c);
        EXPECT_EQ(int(v.green * 255.0f + 0.5), 255 - c);
        EXPECT_EQ(int(v.blue * 255.0f + 0.5), c / 2);
        EXPECT_EQ(v.alpha, 1.0f);
    }
}

TEST(lut3d, sample_17_on_the_17_grid_returns_nodes_and_resamples_other_grids) {
    const kv::lut3d lut17 = random_lut(17, 5);
    // The coordinates are grid positions from 0 to 16 here, not bytes; on a 17-grid they name a
    // node directly.
    EXPECT_TRUE(same(lut17.sample_17(3, 16, 9), lut17.values[(3 * 17 + 16) * 17 + 9]));
    // On a 33-grid, 17-grid coordinate k sits on node 2k.
    const kv::lut3d lut33 = random_lut(33, 6);
    EXPECT_TRUE(same(lut33.sample_17(0, 0, 0), lut33.values[0]));
    EXPECT_TRUE(same(lut33.sample_17(16, 16, 16), lut33.values[33 * 33 * 33 - 1]));
}

TEST(lut3d, edge_256_samples_the_node_or_the_packed_entry) {
    // With 256 nodes per axis each byte value has its own node, so the stored numbers come back
    // without interpolation.
    kv::lut3d lut(256);
    lut.values[(std::size_t(10) * 256 + 20) * 256 + 30] = {0.125f, 0.25f, 0.5f, 0.75f};
    expect_node(lut.sample(10, 20, 30), 0.125f, 0.25f, 0.5f, 0.75f);

    // Packed only, as a toolkit LUT file leaves it.
    kv::lut3d packed(0);
    packed.edge_length = 256;
    packed.values_full = kv::array<std::uint32_t>(kv::lut3d::full_size);
    // The index 0x0A141E is (10, 20, 30). The entry holds alpha 0x80, red 0xFF, green 0x33 and
    // blue 0x00 from the high byte down.
    packed.values_full.data[0x0A141E] = 0x80FF3300u;
    ASSERT_TRUE(packed.is_usable());
    expect_node(packed.sample(10, 20, 30), 0.0f, 0x33 / 255.0f, 1.0f, 0x80 / 255.0f);
}

TEST(lut3d, identity_of_edge_256_is_neutral_in_the_packed_table) {
    kv::lut3d lut(0);
    lut.edge_length = 256;
    lut.values_full = kv::array<std::uint32_t>(kv::lut3d::full_size);
    lut.set_identity(1.0f);
    EXPECT_EQ(lut.values_full.data[0], 0xFF000000u);
    // Each index equals its own colour, so a neutral entry is the index with alpha 0xFF in front.
    EXPECT_EQ(lut.values_full.data[0x123456], 0xFF123456u);
    EXPECT_EQ(lut.values_full.data[0xFFFFFF], 0xFFFFFFFFu);
    EXPECT_TRUE(lut.values.empty());
}

TEST(lut3d, tables_that_cannot_be_looked_up_sample_as_identity) {
    // Four ways to be unusable: 100 nodes where 4913 are needed, an edge below 2, a negative edge,
    // and edge 256 with neither nodes nor a packed table.
    kv::lut3d short_table(17);
    short_table.values.resize(100);
    kv::lut3d tiny(0);
    tiny.edge_length = 1;
    kv::lut3d negative(0);
    negative.edge_length = -5;
    kv::lut3d no_packed(0);
    no_packed.edge_length = 256;
    for (const kv::lut3d* lut : {&short_table, &tiny, &negative, &no_packed}) {
        EXPECT_FALSE(lut->is_usable());
        expect_node(lut->sample(255, 0, 51), 51 / 255.0f, 0.0f, 1.0f, 1.0f);
        // Grid coordinates are divided by 16, so 8 gives 0.5, and alpha is 1.
        expect_node(lut->sample_17(16, 0, 8), 0.5f, 0.0f, 1.0f, 1.0f);
    }
}

TEST(lut3d, component_bytes) {
    EXPECT_EQ(kv::lut_component_to_byte(0.0f), 0);
    EXPECT_EQ(kv::lut_component_to_byte(1.0f), 255);
    // 0.5 × 255 = 127.5, and adding 0.5 before cutting off the fraction gives 128.
    EXPECT_EQ(kv::lut_component_to_byte(0.5f), 128);
    EXPECT_EQ(kv::lut_component_to_byte(2.0f), 254);   // low eight bits of 510
    EXPECT_EQ(kv::lut_component_to_byte(1e30f), 255);  // saturates, no undefined conversion
    EXPECT_EQ(kv::lut_component_to_byte(-1e30f), 0);
}
