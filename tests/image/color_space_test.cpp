/*
 * Checks the conversions between RGB and HSV or HSL on tables of known colours, in 8 and 16 bits
 * and for integer and float results. The expected integers fix where a conversion truncates and
 * where it rounds, so a change of formula shows even if it is off by one. HSL is in fixed point:
 * hue in thousandths of a degree, the other two with 100000 as full. Its S is the plain difference
 * between largest and smallest channel, not the usual HSL saturation, and the round trip relies on
 * both directions agreeing on that.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include <kv/image/color/color_space.h>

namespace {

// Plain ints, so that one table serves the 8-bit calls by a cast and the comparisons without one.
struct rgb_case {
    int r, g, b;
};

}  // namespace

// Integer results are cut off, not rounded. For (200, 100, 50) the hue is 60 × 50 / 150 = 20, S is
// 150 / 200 = 75 percent and V is 200 / 255 = 78.4, so 78. Blue gives 239 and not 240 because the
// float hue lies just below 240, as checked after the loop.
TEST(color_space, rgb_to_hsv_integer_and_float) {
    struct {
        rgb_case in;
        int h, s, v;
    } cases[] = {
        {{255, 0, 0}, 0, 100, 100},     {{0, 255, 0}, 120, 100, 100},  {{0, 0, 255}, 239, 100, 100},
        {{255, 0, 255}, 299, 100, 100}, {{200, 100, 50}, 20, 75, 78},  {{128, 128, 128}, 0, 0, 50},
        {{0, 0, 0}, 0, 0, 0},           {{255, 255, 0}, 60, 100, 100}, {{0, 255, 255}, 180, 100, 100},
    };
    for (const auto& c : cases) {
        int h, s, v;
        kv::rgb_to_hsv(std::uint8_t(c.in.r), std::uint8_t(c.in.g), std::uint8_t(c.in.b), h, s, v);
        EXPECT_EQ(h, c.h) << c.in.r << "," << c.in.g << "," << c.in.b;
        EXPECT_EQ(s, c.s) << c.in.r << "," << c.in.g << "," << c.in.b;
        EXPECT_EQ(v, c.v) << c.in.r << "," << c.in.g << "," << c.in.b;
    }
    float h, s, v;
    kv::rgb_to_hsv(0, 0, 255, h, s, v);
    EXPECT_FLOAT_EQ(h, 239.99998f);
    EXPECT_LT(h, 240.0f);
    kv::rgb_to_hsv(255, 0, 255, h, s, v);
    EXPECT_FLOAT_EQ(h, 300.0f);  // 299.99999 has no float of its own
    kv::rgb_to_hsv(128, 128, 128, h, s, v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(v, 128.0f / 255.0f);
}

// For (100, 50, 25) S is 75 / 255 = 29411 and L is 125 / 510 = 24509, both cut off; the usual
// formula would give an S of 60000. For (255, 0, 10) the step from red is 10 × 60000 / 255 = 2352,
// taken from 360000, which gives 357648.
TEST(color_space, rgb_to_hsl_fixed_point) {
    struct {
        rgb_case in;
        int h, s, l;
    } cases[] = {
        {{255, 0, 0}, 0, 100000, 50000},       {{255, 0, 10}, 357648, 100000, 50000},
        {{128, 128, 128}, 0, 0, 50196},        {{255, 255, 255}, 0, 0, 100000},
        {{0, 255, 0}, 120000, 100000, 50000},  {{0, 0, 255}, 240000, 100000, 50000},
        {{10, 0, 255}, 242352, 100000, 50000}, {{0, 10, 255}, 237648, 100000, 50000},
        {{255, 10, 0}, 2352, 100000, 50000},   {{0, 255, 10}, 122352, 100000, 50000},
        {{255, 255, 0}, 60000, 100000, 50000}, {{100, 50, 25}, 20000, 29411, 24509},
    };
    for (const auto& c : cases) {
        int h, s, l;
        kv::rgb_to_hsl(std::uint8_t(c.in.r), std::uint8_t(c.in.g), std::uint8_t(c.in.b), h, s, l);
        EXPECT_EQ(h, c.h) << c.in.r << "," << c.in.g << "," << c.in.b;
        EXPECT_EQ(s, c.s) << c.in.r << "," << c.in.g << "," << c.in.b;
        EXPECT_EQ(l, c.l) << c.in.r << "," << c.in.g << "," << c.in.b;
    }
    int h, s, l;
    kv::rgb_to_hsl(std::uint16_t(65535), std::uint16_t(0), std::uint16_t(655), h, s, l);
    // The step is cut off before it is subtracted: 655 × 60000 / 65535 = 599, so the hue is
    // 359401.
    EXPECT_EQ(h, 360000 - 655 * 60000 / 65535);
    EXPECT_EQ(s, 100000);
    EXPECT_EQ(l, 50000);
    kv::rgb_to_hsl(std::uint16_t(32768), std::uint16_t(32768), std::uint16_t(32768), h, s, l);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(l, 50000);  // 65536 × 100000 / 131070 = 50000.76
}

// Hues wrap round: -60000 is 300000 and 780000 is 60000. S and L outside their range act as the
// nearest limit. At L = 75000 only 25000 is left above, so a full S shrinks to 50000 and the
// channels run from 50000 to 100000, which gives (255, 128, 128).
TEST(color_space, hsl_to_rgb_8_and_16) {
    struct {
        int h, s, l;
        rgb_case rgb8;
    } cases[] = {
        {0, 100000, 50000, {255, 0, 0}},
        {30000, 100000, 50000, {255, 128, 0}},
        {-60000, 100000, 50000, {255, 0, 255}},
        {780000, 100000, 50000, {255, 255, 0}},
        {0, 100000, 75000, {255, 128, 128}},
        {0, 0, 50000, {128, 128, 128}},
        {120000, 100000, 50000, {0, 255, 0}},
        {240000, 100000, 50000, {0, 0, 255}},
        {180000, 100000, 50000, {0, 255, 255}},
        {90000, 100000, 50000, {128, 255, 0}},
        {0, 250000, -5, {0, 0, 0}},
        {0, 0, 100000, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " " << c.s << " " << c.l);
        std::uint8_t r, g, b;
        kv::hsl_to_rgb_8(c.h, c.s, c.l, r, g, b);
        EXPECT_EQ(r, c.rgb8.r);
        EXPECT_EQ(g, c.rgb8.g);
        EXPECT_EQ(b, c.rgb8.b);
        int ri, gi, bi;
        kv::hsl_to_rgb_8(c.h, c.s, c.l, ri, gi, bi);
        EXPECT_EQ(ri, c.rgb8.r);
        EXPECT_EQ(gi, c.rgb8.g);
        EXPECT_EQ(bi, c.rgb8.b);
    }
    std::uint16_t r, g, b;
    kv::hsl_to_rgb_16(0, 0, 50000, r, g, b);
    // 50000 × 65536 / 100000 = 32768, while a full channel is held at 65535, the largest value
    // that fits.
    EXPECT_EQ(r, 32768);
    kv::hsl_to_rgb_16(30000, 100000, 50000, r, g, b);
    EXPECT_EQ(r, 65535);
    EXPECT_EQ(g, 32768);
    EXPECT_EQ(b, 0);
    int ri, gi, bi;
    kv::hsl_to_rgb_16(0, 100000, 75000, ri, gi, bi);
    EXPECT_EQ(ri, 65535);
    EXPECT_EQ(gi, 32768);
    float rf, gf, bf;
    kv::hsl_to_rgb_16(30000, 100000, 50000, rf, gf, bf);
    EXPECT_EQ(rf, 65535.0f);
    EXPECT_EQ(gf, 32768.0f);
    EXPECT_EQ(bf, 0.0f);
}

// A full S fits only at L = 50000, so L moves there from 75000 and the result is pure red, where
// the plain conversion gives a paler one.
TEST(color_space, keep_chroma_moves_the_lightness_instead) {
    std::uint16_t r, g, b;
    kv::hsl_to_rgb_16_keep_chroma(0, 100000, 75000, r, g, b);
    EXPECT_EQ(r, 65535);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    kv::hsl_to_rgb_16_keep_chroma(0, 50001, 10000, r, g, b);  // odd chroma: L = 25000, then S shrinks to 50000
    EXPECT_EQ(r, 32768);                                      // max 50000
    EXPECT_EQ(b, 0);
    kv::hsl_to_rgb_16_keep_chroma(0, 40000, 50000, r, g, b);  // fits: nothing moves
    EXPECT_EQ(r, 45875);                                      // 70000 × 65536 / 100000
    EXPECT_EQ(b, 19660);
}

// 18 × 16 × 6 = 1728 colours, with 0 and 255 in each channel. Hue, S and L are cut off on the way
// there, so each channel may come back up to 2 away.
TEST(color_space, rgb_and_hsl_round_trip_on_a_colour_sweep) {
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 51) {
                int h, s, l;
                kv::rgb_to_hsl(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), h, s, l);
                int r2, g2, b2;
                kv::hsl_to_rgb_8(h, s, l, r2, g2, b2);
                EXPECT_NEAR(r2, r, 2) << r << "," << g << "," << b;
                EXPECT_NEAR(g2, g, 2) << r << "," << g << "," << b;
                EXPECT_NEAR(b2, b, 2) << r << "," << g << "," << b;
            }
}

// Here the hue is in degrees and S and V run from 0 to 1. Half of 255 is 127.5: without saturation
// it becomes 127, with even a little it becomes 128, so a grey and a nearly grey colour can differ
// by one. Hues wrap here as well: -120 is 240 and 420 is 60.
TEST(color_space, hsv_to_rgb_and_argb) {
    const kv::rgb8 grey = kv::hsv_to_rgb(10.0f, 0.0f, 0.5f);
    EXPECT_EQ(grey.red, 127);  // truncated without saturation
    EXPECT_EQ(grey.blue, 127);
    const kv::rgb8 tinted = kv::hsv_to_rgb(0.0f, 0.001f, 0.5f);
    EXPECT_EQ(tinted.red, 128);  // rounded with it
    struct {
        float h, s, v;
        rgb_case rgb;
    } cases[] = {
        {0.0f, 1.0f, 1.0f, {255, 0, 0}},       {120.0f, 1.0f, 1.0f, {0, 255, 0}},   {240.0f, 1.0f, 1.0f, {0, 0, 255}},
        {-120.0f, 1.0f, 1.0f, {0, 0, 255}},    {420.0f, 1.0f, 1.0f, {255, 255, 0}}, {30.0f, 1.0f, 1.0f, {255, 128, 0}},
        {300.0f, 0.5f, 1.0f, {255, 128, 255}}, {200.0f, 1.0f, 0.0f, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " " << c.s << " " << c.v);
        const kv::rgb8 out = kv::hsv_to_rgb(c.h, c.s, c.v);
        EXPECT_EQ(out.red, c.rgb.r);
        EXPECT_EQ(out.green, c.rgb.g);
        EXPECT_EQ(out.blue, c.rgb.b);
        // The packed colour is 0xRRGGBB with the top byte left at zero, so a caller that needs an
        // opaque colour has to set the alpha itself.
        EXPECT_EQ(kv::hsv_to_argb(c.h, c.s, c.v), std::uint32_t(c.rgb.r << 16 | c.rgb.g << 8 | c.rgb.b));
    }
}
