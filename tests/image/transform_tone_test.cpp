/*
 * Checks gamma mapping and the black and white stretch at three levels: the lookup tables and the
 * point search, the block functions that work on raw pixel memory, and the image members. Expected
 * values are exact, so a different rounding step in a table or a kernel fails here. The member
 * tests copy the bytes first, run the operation, then compare every byte with the table or a fixed
 * value. Two of them repeat the work with 1, 3 and 8 threads against the first result. Pixel sizes
 * an operation does not support must print a message and leave the bytes as they were.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kv/image/transform/transform_gamma.h>
#include <kv/image/transform/transform_levels.h>

#include "transform_test_support.h"

namespace {

using namespace kv_test;

std::uint32_t float_bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(gamma_tables, raw_gamma_is_the_float_quotient_one_step_below_the_nearest) {
    // 2.2f lies slightly above 2.2, so the quotient is about 0.454545445 and rounds to 0.45454544.
    // The exact 1 / 2.2 would round to the next float up, 0.45454547. The tables below are built
    // from the lower value.
    const float g = 1.0f / 2.2f;
    EXPECT_EQ(float_bits(g), float_bits(0.45454544f));
    EXPECT_EQ(float_bits(std::nextafter(g, 1.0f)), float_bits(0.45454547f));
}

TEST(gamma_tables, match_the_stated_entries) {
    // The entries fit top × (i / top)^gamma, rounded to nearest: 255 × (1 / 255)^0.4545 is about
    // 20.54 and is stored as 21, and entry 254 gives about 254.5 and becomes 255.
    const auto t8 = kv::gamma_table_8bit(0.45454544f);
    EXPECT_EQ(t8[0], 0);
    EXPECT_EQ(t8[1], 21);
    EXPECT_EQ(t8[128], 186);
    EXPECT_EQ(t8[254], 255);
    EXPECT_EQ(t8[255], 255);
    const auto t16 = kv::gamma_table_16bit(0.45454544f);
    // Fatal on purpose: a shorter table would make the reads below run past its end.
    ASSERT_EQ(t16.size(), 65536u);
    EXPECT_EQ(t16[0], 0);
    EXPECT_EQ(t16[1], 424);
    EXPECT_EQ(t16[256], 5270);
    EXPECT_EQ(t16[65535], 65535);
}

TEST(gamma_tables, one_is_the_identity) {
    const auto t8 = kv::gamma_table_8bit(1.0f);
    // ASSERT stops at the first wrong entry instead of printing a failure for each one.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t8[i], i);
    const auto t16 = kv::gamma_table_16bit(1.0f);
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(t16[i], i);
}

TEST(gamma_kernels, eight_byte_pixels_map_three_words_and_keep_alpha) {
    const auto t16 = kv::gamma_table_16bit(0.45454544f);
    // Two pixels of four 16-bit words. Words 3 and 7 are alpha, and their values 1234 and 7 would
    // change if they went through the table.
    std::uint16_t px[8] = {1, 256, 65535, 1234, 0, 1, 256, 7};
    // The second pointer is the end of the block, one past the last word, not a length.
    kv::gamma_block_bpp8(reinterpret_cast<unsigned char*>(px), reinterpret_cast<unsigned char*>(px + 8), t16.data());
    const std::uint16_t want[8] = {424, 5270, 65535, 1234, 0, 424, 5270, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(px[i], want[i]) << i;
}

class gamma_member : public thread_counts {};

TEST_F(gamma_member, maps_colour_keeps_alpha_and_ignores_thread_count) {
    const auto t8 = kv::gamma_table_8bit(0.45454544f);
    std::vector<unsigned char> first32, first8;
    for (int n : {1, 3, 8}) {
        SCOPED_TRACE(n);
        set_threads(n);
        image32 a(37, 11);
        // Modulo 256, k * 7 alone repeats every 256 bytes; adding k / 5 breaks that period.
        set_bytes(a, [](std::size_t k) { return k * 7 + k / 5; });
        const std::vector<unsigned char> before = bytes_of(a);
        // Tags and the raw flag are set before the call to show that gamma changes pixels only.
        a.tags["Model"] = "x";
        a.is_raw = true;
        a.gamma(0.45454544f);
        const std::vector<unsigned char> after = bytes_of(a);
        // Byte 3 of each group of four is alpha and must equal its old value; the other three must
        // equal the table entry of their old value.
        for (std::size_t i = 0; i < before.size(); ++i)
            ASSERT_EQ(after[i], i % 4 == 3 ? before[i] : t8[before[i]]) << i;
        EXPECT_EQ(a.tags.at("Model"), "x");
        EXPECT_TRUE(a.is_raw);

        // One-byte pixels have no alpha, so here every byte goes through the table.
        image8 m(23, 5);
        set_bytes(m, [](std::size_t k) { return k * 3; });
        const std::vector<unsigned char> m_before = bytes_of(m);
        m.gamma(0.45454544f);
        const std::vector<unsigned char> m_after = bytes_of(m);
        for (std::size_t i = 0; i < m_before.size(); ++i) ASSERT_EQ(m_after[i], t8[m_before[i]]);

        // The pass with one thread fills the references; the passes with 3 and 8 threads must give
        // the same bytes.
        if (first32.empty()) {
            first32 = after;
            first8 = m_after;
        }
        EXPECT_EQ(after, first32);
        EXPECT_EQ(m_after, first8);
    }
}

TEST_F(gamma_member, three_byte_pixels_get_the_message_and_stay) {
    image24 c(4, 3);
    set_bytes(c, [](std::size_t k) { return k; });
    const auto before = bytes_of(c);
    // The capture encloses just the one call, so the text found below can come from nowhere else.
    testing::internal::CaptureStdout();
    c.gamma(0.5f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("gamma does not support images with 3 bytes per pixel. Only 1, 4 or 8 bytes per pixel are "
                       "supported.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(bytes_of(c), before);
}

TEST(gamma_member_empty, an_empty_image_is_left_alone) {
    image32 e;
    e.gamma(0.5f);
    EXPECT_EQ(e.width(), 0);
}

// Black and white points from histograms, the table of the search's outcomes.
TEST(black_white_search, follows_the_running_sums) {
    struct row {
        const char* what;
        std::vector<int> bins;  // index: count
        int n;
        float black, white;
    };
    // Gives 765 bins, indices 0 to 764, all zero except the listed ones.
    auto bins = [](std::initializer_list<std::pair<int, int>> entries) {
        std::vector<int> h(765, 0);
        for (auto e : entries) h[e.first] = e.second;
        return h;
    };
    // This is 764 / 3, the last bin index brought from a sum of three channels to the scale of
    // one.
    const float top = 254.66667f;
    // Black comes from the first bin, going up, where the running sum exceeds n, and is (index -
    // 1) / 3; white mirrors this from the top with (index + 1) / 3. The comparison is strict: with
    // n = 2 and two pixels each in bins 10, 20 and 30, the sum reaches 2 at the outer bins and
    // passes it at bin 20, giving 19 / 3 and 21 / 3. Bin 0 gives black 0 and bin 764 gives white
    // top. If no sum exceeds n, the points end up swapped, black at top and white at 0.
    const std::vector<row> rows = {
        {"grey 100", bins({{300, 10}}), 0, 299.0f / 3.0f, 301.0f / 3.0f},
        {"dark bin 0 alone exceeds", bins({{0, 5}, {400, 5}}), 4, 0.0f, 401.0f / 3.0f},
        {"white bin alone exceeds", bins({{764, 5}, {100, 5}}), 4, 99.0f / 3.0f, top},
        {"threshold reaches the sum", bins({{10, 2}, {20, 2}, {30, 2}}), 2, 19.0f / 3.0f, 21.0f / 3.0f},
        {"n at least the count", bins({{10, 2}, {20, 2}}), 4, top, 0.0f},
        {"negative n", bins({{10, 2}}), -1, 0.0f, top},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const kv::black_white_points p = kv::find_black_white(r.bins.data(), 765, r.n, top);
        EXPECT_EQ(p.black, r.black);
        EXPECT_EQ(p.white, r.white);
    }
}

TEST(stretch_kernels, clamp_in_float_so_bright_words_never_wrap) {
    // Black 0 and white 1/3: the factor makes 65535 × 196605, far beyond the int range.
    const float factor = 65535.0f / (1.0f / 3.0f);
    // Word 1 already gives 196605, above 65535, so it saturates like the largest word. The last
    // word is alpha and passes through.
    std::uint16_t px[4] = {65535, 1, 0, 99};
    kv::stretch_block_bpp8(reinterpret_cast<unsigned char*>(px), reinterpret_cast<unsigned char*>(px + 4), 0.0f,
                           factor);
    EXPECT_EQ(px[0], 65535);
    EXPECT_EQ(px[1], 65535);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(px[3], 99);

    // The arguments are value, black, factor and maximum. NaN gives 0, and so does an infinite
    // factor, whether the product is NaN (10 - 10), plus infinity (200 - 10) or minus infinity (5
    // - 10).
    EXPECT_EQ(kv::stretch_value(std::nanf(""), 0.0f, 1.0f, 255.0f), 0);
    EXPECT_EQ(kv::stretch_value(10.0f, 10.0f, INFINITY, 255.0f), 0);
    EXPECT_EQ(kv::stretch_value(200.0f, 10.0f, INFINITY, 255.0f), 0);
    EXPECT_EQ(kv::stretch_value(5.0f, 10.0f, INFINITY, 255.0f), 0);
    EXPECT_EQ(kv::stretch_value(100.0f, 0.0f, 2.0f, 255.0f), 200);
    EXPECT_EQ(kv::stretch_value(100.5f, 0.0f, 1.0f, 255.0f), 100);
}

class stretch_member : public thread_counts {};

image32 solid(int w, int h, unsigned char b, unsigned char g, unsigned char r, unsigned char a) {
    image32 img(w, h);
    kv::pixel<4, unsigned char> p{b, g, r, a};
    // The qualified name selects the fill of the image_simple base, whatever a derived class
    // declares under that name.
    img.kv::image_simple<4, unsigned char>::fill(p);
    return img;
}

TEST_F(stretch_member, grey_image_comes_out_at_127) {
    // All pixels share the bin 3g, so black is g - 1/3 and white g + 1/3. The grey lies halfway,
    // and 0.5 × 255 = 127.5 is cut to 127. Grey 0 would not fit this, as bin 0 gives black 0.
    for (int g : {1, 77, 128, 254}) {
        SCOPED_TRACE(g);
        image32 img = solid(16, 9, g, g, g, 33);
        img.adjust_black_white(0.1f);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const auto p = img.get(x, y);
                ASSERT_EQ(p.b, 127);
                ASSERT_EQ(p.g, 127);
                ASSERT_EQ(p.r, 127);
                ASSERT_EQ(p.a, 33);
            }
    }
}

TEST_F(stretch_member, hundred_percent_inverts_and_equal_points_give_black) {
    image32 img = solid(10, 10, 0, 0, 0, 200);
    for (int x = 0; x < 10; ++x) img.get(x, 0) = {255, 255, 255, 7};
    // At 100 percent n equals the pixel count, so black is 254.67 and white 0, and the factor is
    // negative, about -1.001. A channel of 255 comes out just below 0 and is clamped to 0; a
    // channel of 0 becomes 255.
    img.adjust_black_white(100.0f);
    EXPECT_EQ(img.get(0, 0).b, 0);
    EXPECT_EQ(img.get(0, 0).a, 7);
    EXPECT_EQ(img.get(3, 5).r, 255);
    EXPECT_EQ(img.get(3, 5).a, 200);

    // Half the pixels at sum 300, half at 302, n = half the count: black = white = 301 / 3, an infinite
    // factor, and every colour channel becomes 0.
    image32 half = solid(10, 10, 100, 100, 100, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) half.get(x, y) = {101, 101, 100, 2};
    // Here n = 50. Going up, bin 300 brings the sum to 50, which does not exceed n, so bin 302
    // decides black; going down, bin 300 decides white in the same way.
    half.adjust_black_white(50.0f);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const auto p = half.get(x, y);
            // The OR is 0 only if all three channels are 0.
            ASSERT_EQ(p.b | p.g | p.r, 0) << x << "," << y;
            ASSERT_EQ(p.a, y < 5 ? 2 : 1);
        }
}

TEST_F(stretch_member, same_result_for_every_thread_count) {
    std::vector<unsigned char> first;
    for (int n : {1, 3, 8}) {
        set_threads(n);
        // 17 rows are a multiple of neither 3 nor 8, so the threads cannot all get the same number
        // of rows.
        image32 img(41, 17);
        set_bytes(img, [](std::size_t k) { return (k * 37) ^ (k >> 3); });
        img.adjust_black_white(0.1f);
        if (first.empty()) first = bytes_of(img);
        EXPECT_EQ(bytes_of(img), first) << n;
    }
}

TEST_F(stretch_member, unsupported_sizes_print_the_message_and_stay) {
    image8 m(3, 3);
    set_bytes(m, [](std::size_t k) { return k; });
    image24 c(3, 3);
    set_bytes(c, [](std::size_t k) { return k; });
    const auto mb = bytes_of(m), cb = bytes_of(c);
    // One capture covers both calls. The first search checks the whole message, the second only
    // the part that differs for 3 bytes.
    testing::internal::CaptureStdout();
    m.adjust_black_white(0.1f);
    c.adjust_black_white(0.1f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("adjust_black_white does not support images with 1 bytes per pixel. Only 4 or 8 bytes per "
                       "pixel are supported.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("with 3 bytes per pixel"), std::string::npos);
    EXPECT_EQ(bytes_of(m), mb);
    EXPECT_EQ(bytes_of(c), cb);
}

}  // namespace
