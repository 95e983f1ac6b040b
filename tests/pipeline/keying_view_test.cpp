/*
 * Checks the pixel stages of the keying views: the mask view, the marking overlay, the composite
 * with its alpha-only calls and the photo view, plus the parameter record and the recovery tables
 * behind them. The pixel tests build a view_fixture, write values into the engine's mask and
 * marking images, set controls, run one stage with a given kernel set and read the packed result
 * from image_output. Expected values are literals, the results of one-pixel functions such as
 * kv::composite_one, or, for the alpha calls, the composite's own output. Controls changed after
 * the record was built still take effect, while the photo and the rectangle reach a stage through
 * the record.
 */
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <kv/image/cpu/cpu_features.h>

#include "instruction_set.h"
#include "keying_engine.h"
#include "keying_kernels.h"
#include "keying_numbers.h"
#include "keying_simd.h"
#include "pipeline_support.h"

namespace {

// Packs a colour as 0xAARRGGBB, the layout that out() returns, so results compare as whole
// integers. The components are not masked: each must lie in 0 ... 255, or its excess bits would
// spill into the neighbouring channel.
std::uint32_t rgba(int r, int g, int b, int a = 255) {
    return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

// Both builds this processor runs.
std::vector<const kv::keying_kernel_set*> builds() {
    // The SSE2 set is in the list unconditionally, so a loop over builds() has at least one pass.
    // The AVX2 set is added after the processor has reported the feature, because running its
    // instructions elsewhere would stop the test program with an illegal instruction.
    std::vector<const kv::keying_kernel_set*> b{&kv::sse2::keying_kernels()};
    if (kv::cpu_features::instance().avx2) b.push_back(&kv::avx2::keying_kernels());
    return b;
}

// An engine with a w × h working photo of one colour, its images sized and the record built.
struct view_fixture {
    // The member order matters: the engine takes the address of host, so host is constructed
    // before it and destroyed after it. The record p comes last because it points into the engine,
    // and is therefore released first.
    kv_test::recording_host host;
    keying_engine e{&host};
    std::unique_ptr<keying_engine::update_images_parameters> p;
    view_fixture(int w, int h, std::uint32_t colour) {
        kv_test::set_photo(e, w, h, std::vector<std::uint32_t>(std::size_t(w) * h, colour));
        kv_test::size_images(e);
        // Set before the record is built, because the record takes a copy of the rectangle. Tests
        // that want another rectangle afterwards change p->shrink_rect, not the engine's member.
        e.shrink_rect = QRectF(0, 0, w, h);
        p = e.standard_parameters();
    }
    std::uint32_t out(int x, int y) const { return e.image_output.get(x, y).value(); }
    // The value is cut to 8 bits, so callers keep to 0 ... 255. For brush, polygon and stain 127
    // means unmarked; pixels a test does not set are expected to show no marking.
    void set(keying_engine::image8& image, int x, int y, int v) { image.get(x, y).v = std::uint8_t(v); }
};

}  // namespace

// Without a photo the engine still hands out a record, with an empty input image and a null
// region, so callers need no null check on the record itself. The mask and output members are
// compared by address: they are the engine's own images, which means a record must not outlive its
// engine.
TEST(keying_record, standard_record_refers_to_the_engine) {
    kv_test::recording_host host;
    keying_engine e(&host);
    e.view_mode = 3;
    e.shrink_rect = QRectF(1, 2, 3, 4);
    auto none = e.standard_parameters();
    EXPECT_EQ(none->image_input.data, nullptr);
    EXPECT_EQ(none->image_input.width, 0);
    EXPECT_EQ(none->image_input.height, 0);
    EXPECT_EQ(none->image_input.reserved, 0);
    EXPECT_TRUE(none->region.isNull());
    EXPECT_EQ(none->region, QRect(0, 0, 0, 0));  // (0, 0, -1, -1) as corners
    EXPECT_EQ(none->window, &e);
    EXPECT_EQ(&none->image_mask_optimized, &e.image_mask_optimized);
    EXPECT_EQ(&none->image_output, &e.image_output);
    EXPECT_EQ(none->shrink_rect, QRectF(1, 2, 3, 4));
    EXPECT_TRUE(none->highlight_markings);
    EXPECT_EQ(none->view_mode, 3);

    // The photo arrives after the first record was made, and a second record is requested to see
    // it. The 30 pixels are 6 × 5, matching the width and height checked below.
    kv_test::set_photo(e, 6, 5, std::vector<std::uint32_t>(30, 0xFF102030u));
    auto photo = e.standard_parameters();
    EXPECT_NE(photo->image_input.data, nullptr);
    EXPECT_EQ(photo->image_input.width, 6);
    EXPECT_EQ(photo->image_input.height, 5);
    // A copy: later changes of the engine's rectangle do not reach the record.
    e.shrink_rect = QRectF();
    EXPECT_EQ(photo->shrink_rect, QRectF(1, 2, 3, 4));
}

// The expected greys fit d = mask + 2 × brush − 255, clamped to 0 ... 255, with brush 127 leaving
// the mask alone. For the mask value 100, brush 128 adds 1 and gives 101, while brush 255 adds 255
// and ends at 255. A highlight then averages each channel with its colour, rounding down: 101
// under magenta gives (101 + 255) / 2 = 178 for red and blue and 50 for green.
TEST(keying_view, mask_view_corrections_rectangle_and_highlights) {
    for (const kv::keying_kernel_set* build : builds()) {
        SCOPED_TRACE(build->name);
        view_fixture f(9, 3, rgba(0, 0, 0));
        // Row 0: the brush table of the mask value 100; row 1: highlights; row 2: outside the rectangle at x 8.
        const int brush[] = {0, 255, 127, 128};
        for (int x = 0; x < 4; ++x) {
            f.set(f.e.image_mask_optimized, x, 0, 100);
            f.set(f.e.image_brush, x, 0, brush[x]);
        }
        f.p->shrink_rect = QRectF(0, 0, 7.9, 3);  // columns 0 ... 7
        // Row 1 holds one situation per column: a border value, a polygon mark, brush and stain
        // together, the two ends of the border range (254 and 255), and a stain at an even and at
        // an odd column. The pixel at (8, 2) has a full mask, so a black result there can come
        // only from the rectangle.
        f.set(f.e.image_mask_optimized, 0, 1, 128);
        f.set(f.e.image_mask_optimized, 1, 1, 0);
        f.set(f.e.image_polygon_mask, 1, 1, 255);
        f.set(f.e.image_mask_optimized, 2, 1, 0);
        f.set(f.e.image_brush, 2, 1, 0);
        f.set(f.e.image_stain_mask, 2, 1, 0);
        f.set(f.e.image_mask_optimized, 3, 1, 254);
        f.set(f.e.image_mask_optimized, 4, 1, 255);
        f.set(f.e.image_stain_mask, 4, 1, 3);
        f.set(f.e.image_stain_mask, 5, 1, 3);
        f.set(f.e.image_mask_optimized, 8, 2, 255);
        f.e.controls.b_mask_border = true;
        f.e.controls.has_stain_remover_button = true;
        f.e.controls.b_highlight_markings = true;  // checked: the markings highlight is off
        f.e.mask_view(*f.p, QRect(QPoint(0, 0), QPoint(8, 2)), *build);
        EXPECT_EQ(f.out(0, 0), rgba(0, 0, 0));  // 100 − 255
        EXPECT_EQ(f.out(1, 0), rgba(255, 255, 255));
        EXPECT_EQ(f.out(2, 0), rgba(177, 50, 177));  // 100 and 101 are border values
        EXPECT_EQ(f.out(3, 0), rgba(178, 50, 178));
        EXPECT_EQ(f.out(0, 1), rgba(191, 64, 191));  // d = 128 with the border highlight
        EXPECT_EQ(f.out(1, 1), rgba(0, 0, 0));
        EXPECT_EQ(f.out(2, 1), rgba(63, 127, 0));     // stain colour (127, 255, 0) at even x over black
        EXPECT_EQ(f.out(3, 1), rgba(254, 127, 254));  // 254 is a border value in the mask view
        EXPECT_EQ(f.out(4, 1), rgba(191, 255, 127));  // 255 is none; the stain at even x
        EXPECT_EQ(f.out(5, 1), rgba(127, 63, 0));     // (255, 127, 0) at odd x
        EXPECT_EQ(f.out(8, 2), rgba(0, 0, 0));        // outside the rectangle

        f.e.controls.b_highlight_markings = false;
        // The order of the two markings shows at (2, 1). Red over black gives (127, 0, 0), and the
        // stain colour (127, 255, 0) over that gives (127, 127, 0). With the stain first, the
        // result would be (159, 63, 0).
        f.e.mask_view(*f.p, QRect(QPoint(0, 0), QPoint(8, 2)), *build);
        EXPECT_EQ(f.out(1, 1), rgba(127, 0, 0));      // polygon marking on d = 0
        EXPECT_EQ(f.out(2, 1), rgba(127, 127, 0));    // brush and stain: red first, then the stain
        EXPECT_EQ(f.out(1, 0), rgba(255, 127, 127));  // brush 255 is a marking too

        // The stain colours alternate with the distance from the stripe's first column.
        f.e.mask_view(*f.p, QRect(QPoint(5, 1), QPoint(5, 1)), *build);
        // In the full-width stripe this pixel was (127, 63, 0), as it lay at the odd distance 5.
        // Here the stripe starts at column 5, the distance is 0 and the even colour appears. Code
        // that splits a row into several stripes would therefore shift the pattern.
        EXPECT_EQ(f.out(5, 1), rgba(63, 127, 0));

        // No highlights in a record without them.
        f.p->highlight_markings = false;
        // The controls still ask for border, marking and stain highlights, so the record's flag
        // alone has to suppress them. The brush correction is no highlight and stays: brush 255
        // still lifts the mask value 100 to white.
        f.e.mask_view(*f.p, QRect(QPoint(0, 0), QPoint(8, 2)), *build);
        EXPECT_EQ(f.out(0, 1), rgba(128, 128, 128));
        EXPECT_EQ(f.out(1, 0), rgba(255, 255, 255));
    }
}

// The overlay takes its border test from the alpha already in image_output, so the test writes
// that image directly and the fixture's photo colour plays no part. The border range here is 1 ...
// 253, one value shorter than in the mask view, where 254 counts as well.
TEST(keying_view, marking_overlay_works_on_the_output_alpha) {
    for (const kv::keying_kernel_set* build : builds()) {
        view_fixture f(6, 1, 0);
        const std::uint32_t px[] = {rgba(10, 20, 30, 254), rgba(10, 20, 30, 253), rgba(10, 20, 30, 1),
                                    rgba(10, 20, 30, 0),   rgba(0, 0, 0, 255),    rgba(0, 0, 0, 255)};
        // The overlay changes image_output in place, so the second run needs the original pixels
        // back. Otherwise it would start from pixels that the first run had already tinted, and
        // the comparison with px would fail.
        auto reset = [&] {
            for (int x = 0; x < 6; ++x) f.e.image_output.get(x, 0) = kv::pixel_argb::from_value(px[x]);
        };
        reset();
        f.set(f.e.image_brush, 4, 0, 255);
        f.set(f.e.image_stain_mask, 5, 0, 0);
        f.e.controls.b_mask_border = true;
        f.e.controls.has_stain_remover_button = true;
        f.e.marking_overlay(*f.p, QRect(QPoint(0, 0), QPoint(5, 0)), *build);
        EXPECT_EQ(f.out(0, 0), px[0]);  // 254 is no border
        EXPECT_EQ(f.out(1, 0), kv::blend_half(px[1], kv::magenta));
        EXPECT_EQ(f.out(2, 0), kv::blend_half(px[2], kv::magenta));
        EXPECT_EQ(f.out(3, 0), px[3]);
        EXPECT_EQ(f.out(4, 0), rgba(127, 0, 0, 255));
        EXPECT_EQ(f.out(5, 0), rgba(127, 63, 0, 255));  // odd column: (255, 127, 0)

        // View mode 4's record (no highlights) changes nothing.
        reset();
        f.p->highlight_markings = false;
        f.e.marking_overlay(*f.p, QRect(QPoint(0, 0), QPoint(5, 0)), *build);
        for (int x = 0; x < 6; ++x) EXPECT_EQ(f.out(x, 0), px[x]);
    }
}

TEST(keying_view, recovery_tables_for_some_dial_positions) {
    // The expected exponents fit 10 × (dial / 10)⁴, so dial 5 gives 10 × 0.0625 = 0.625. The table
    // entries fit 256 × (1 − i / 255)^e, cut to an integer. For dial 10 and i = 50 that is 256 ×
    // (205 / 255)^10 ≈ 28.9, stored as 28. The ends are fixed at 256 and 0 for each dial listed.
    struct {
        int dial;
        float e;
        int t[8];
    } rows[] = {{1, 0.001f, {256, 255, 255, 255, 255, 255, 254, 0}},
                {5, 0.625f, {256, 255, 223, 187, 165, 98, 8, 0}},
                {10, 10.0f, {256, 246, 28, 1, 0, 0, 0, 0}}};
    const int at[] = {0, 1, 50, 100, 128, 200, 254, 255};
    for (const auto& r : rows) {
        keying_settings s;
        s.chroma_factor = r.dial * 1000;
        EXPECT_FLOAT_EQ(keying::recovery_exponent(s.chroma_factor), r.e);
        const keying::composite_values v(s);
        EXPECT_TRUE(v.recovery);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(v.recovery_table[at[i]], r.t[i]) << r.dial << " at " << at[i];
    }
    EXPECT_FALSE(keying::composite_values(keying_settings()).recovery);
}

// The alphas fit corrected mask + photo alpha − 255, not below 0: mask 200 with photo alpha 128
// gives 73. Brush 200 adds 145 to the mask value 100, hence 245, and brush 60 takes away 135,
// hence 0. Spill recovery scales green by the table entry for its excess over the mean of red and
// blue, but not below that mean. At dial 5 the excess 100 selects 187, and 200 × 187 / 256 gives
// 146; at dial 10 the entry is 1 and the mean of 100 wins.
TEST(keying_view, composite_spill_correction_lut_and_alpha) {
    struct {
        const char* what;
        std::uint32_t photo;
        int mask, brush, recover, desaturate;
        bool white_brush_rule, outside;
        std::uint32_t expected;
    } cases[] = {
        {"plain", rgba(100, 200, 100, 255), 200, 127, 0, 0, false, false, rgba(100, 200, 100, 200)},
        {"photo alpha", rgba(100, 200, 100, 128), 200, 127, 0, 0, false, false, rgba(100, 200, 100, 73)},
        {"outside", rgba(100, 200, 100, 255), 200, 127, 0, 0, false, true, rgba(100, 200, 100, 0)},
        {"recover 10", rgba(100, 200, 100), 255, 127, 10, 0, false, false, rgba(100, 100, 100)},
        {"recover 5", rgba(100, 200, 100), 255, 127, 5, 0, false, false, rgba(100, 146, 100)},
        {"pure key", rgba(0, 255, 0), 255, 127, 10, 0, false, false, rgba(0, 0, 0)},
        {"key below mean", rgba(200, 90, 100), 255, 127, 10, 0, false, false, rgba(200, 90, 100)},
        {"white brush rule", rgba(100, 200, 100), 100, 200, 10, 0, true, false, rgba(100, 200, 100, 245)},
        {"black brush, rule on", rgba(100, 200, 100), 100, 60, 10, 0, true, false, rgba(100, 100, 100, 0)},
        {"white brush, rule off", rgba(100, 200, 100), 100, 200, 10, 0, false, false, rgba(100, 100, 100, 245)},
    };
    for (const kv::keying_kernel_set* build : builds()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << build->name << ": " << c.what);
            // Five pixels in a row: the vector group and the one-at-a-time tail both see the case.
            view_fixture f(5, 1, c.photo);
            f.e.image_mask_optimized.fill(std::uint8_t(c.mask));
            f.e.image_brush.fill(std::uint8_t(c.brush));
            f.e.controls.chroma_factor = c.recover * 1000;
            f.e.controls.desaturate_key = c.desaturate * 1000;
            // With this rule on, a brush above 127 keeps the photo's colour and still raises the
            // alpha, while a brush below 127 leaves the correction active. The last three cases
            // differ in just the brush or the rule to separate the two effects.
            f.e.controls.settings_white_brush_disables_color_correction = c.white_brush_rule;
            // A rectangle starting at column 10 leaves out the whole five-pixel photo. The alpha
            // drops to 0 but the colour is still written, so a caller must not expect cleared
            // pixels outside the rectangle.
            if (c.outside) f.p->shrink_rect = QRectF(10, 0, 5, 1);
            f.e.composite(*f.p, QRect(QPoint(0, 0), QPoint(4, 0)), *build);
            for (int x = 0; x < 5; ++x) EXPECT_EQ(f.out(x, 0), c.expected) << x;
        }
    }
}

TEST(keying_view, composite_desaturation_and_user_lut) {
    for (const kv::keying_kernel_set* build : builds()) {
        SCOPED_TRACE(build->name);
        view_fixture f(7, 1, rgba(60, 180, 70, 0));
        f.e.image_mask_optimized.fill(230);
        f.e.fill_desaturation_table();
        // The index is the photo's colour (60, 180, 70) written as hexadecimal bytes. The table's
        // top byte is masked off because the expected alpha is 0: the mask value 230 plus photo
        // alpha 0 minus 255 is negative and clamps.
        const std::uint32_t s = f.e.desaturation_table[0x3CB446u] & 0xFFFFFFu;
        // Full desaturation with the setting off replaces the colour exactly.
        f.e.controls.desaturate_key = 100000;
        f.e.composite(*f.p, QRect(QPoint(0, 0), QPoint(6, 0)), *build);
        EXPECT_EQ(f.out(6, 0), s);  // photo alpha 0 stays 0
        EXPECT_EQ(f.out(0, 0), s);
        // With the setting on it blends with weight 1.0: the same colour where the correction applies.
        f.e.controls.settings_white_brush_disables_color_correction = true;
        f.e.composite(*f.p, QRect(QPoint(0, 0), QPoint(6, 0)), *build);
        EXPECT_EQ(f.out(3, 0), s);
        // Half way: round(s × 0.5 + p × 0.5) per channel, ties to even.
        f.e.controls.desaturate_key = 50000;
        f.e.composite(*f.p, QRect(QPoint(0, 0), QPoint(6, 0)), *build);
        const std::uint32_t half = f.out(5, 0);
        const int pr = 60, pg = 180, pb = 70;
        // The expectation repeats the float arithmetic because neither integer average matches it.
        // A sum of 121 gives 60.5, which rounds to 60, while a sum of 123 gives 61.5, which rounds
        // to 62. The result depends on the default rounding mode of std::nearbyint.
        EXPECT_EQ(int((half >> 16) & 255), int(std::nearbyint(float((s >> 16) & 255) * 0.5f + float(pr) * 0.5f)));
        EXPECT_EQ(int((half >> 8) & 255), int(std::nearbyint(float((s >> 8) & 255) * 0.5f + float(pg) * 0.5f)));
        EXPECT_EQ(int(half & 255), int(std::nearbyint(float(s & 255) * 0.5f + float(pb) * 0.5f)));

        // The user LUT at 100 %: its entry's alpha (255 for file LUTs) replaces the photo's 0, so the alpha is
        // the mask alpha.
        f.e.controls.desaturate_key = 0;
        f.e.controls.dial_lut = 100000;
        f.e.controls.path_lut = "inverse.cube";
        // An inverting table of two nodes per edge, with red as the slowest index and each node
        // stored as blue, green, red, alpha. Inversion is linear, so interpolating between the
        // corners reproduces it: 60 becomes 195, 180 becomes 75 and 70 becomes 185. The composite
        // reads the expanded table, so calc_lut_full() has to run after the nodes are written.
        f.e.lut = kv::lut3d(2);
        for (int r = 0; r < 2; ++r)
            for (int g = 0; g < 2; ++g)
                for (int b = 0; b < 2; ++b)
                    f.e.lut.values[std::size_t((r * 2 + g) * 2 + b)] = {float(1 - b), float(1 - g), float(1 - r), 1.0f};
        f.e.calc_lut_full();
        f.e.composite(*f.p, QRect(QPoint(0, 0), QPoint(6, 0)), *build);
        EXPECT_EQ(f.out(2, 0), rgba(195, 75, 185, 230));
        // LUT off by the switch, the path or a level of 0: the photo's colour and alpha 0.
        f.e.controls.lut_disabled = true;
        f.e.composite(*f.p, QRect(QPoint(0, 0), QPoint(6, 0)), *build);
        EXPECT_EQ(f.out(2, 0), rgba(60, 180, 70, 0));
    }
}

TEST(keying_view, photo_view_through_the_display_table_and_the_user_lut) {
    for (const kv::keying_kernel_set* build : builds()) {
        SCOPED_TRACE(build->name);
        view_fixture f(19, 2, rgba(60, 180, 70, 99));
        f.e.photo_view(*f.p, *build);
        EXPECT_EQ(f.out(18, 1), rgba(60, 180, 70, 99));  // identity display table: the photo itself

        f.e.lut = kv::lut3d(2);
        for (int r = 0; r < 2; ++r)
            for (int g = 0; g < 2; ++g)
                for (int b = 0; b < 2; ++b)
                    f.e.lut.values[std::size_t((r * 2 + g) * 2 + b)] = {float(1 - b), float(1 - g), float(1 - r), 1.0f};
        f.e.controls.path_lut = "inverse.cube";
        f.e.controls.dial_lut = 100000;
        // The new LUT is expected to show without a call of calc_lut_full() in this test, unlike
        // in the composite test above. The photo's alpha 99 is kept here, whereas the composite
        // takes the alpha of the LUT entry.
        f.e.photo_view(*f.p, *build);
        EXPECT_EQ(f.out(0, 0), rgba(195, 75, 185, 99));
        // 99.9 %: level 1022, blend weight 256: the LUT's colour; the alpha stays the photo's.
        f.e.controls.dial_lut = 99900;
        f.e.photo_view(*f.p, *build);
        EXPECT_EQ(f.out(17, 1), rgba(195, 75, 185, 99));
        // 50 %: ((p × 128) >> 8) + ((l × 128) >> 8).
        f.e.controls.dial_lut = 50000;
        f.e.photo_view(*f.p, *build);
        // Both halves are cut separately before they are added: red is 60 × 128 / 256 = 30 plus
        // 195 × 128 / 256 = 97.5, cut to 97. Each channel therefore ends at 127, not at the
        // rounded 128.
        EXPECT_EQ(f.out(9, 0), rgba(30 + 97, 90 + 37, 35 + 92, 99));
        // A display table that maps every colour to one: the view shows it with the photo's alpha.
        f.e.controls.dial_lut = 0;
        // Writing through bits() gives this engine a table of its own, although untouched identity
        // tables share memory. The fixture of the next build therefore starts from the identity
        // again.
        for (std::uint32_t i = 0; i < (1u << 24); ++i)
            reinterpret_cast<std::uint32_t*>(f.e.icc_profile_lut.bits())[i] = 0xFF010203u;
        f.e.photo_view(*f.p, *build);
        EXPECT_EQ(f.out(5, 1), rgba(1, 2, 3, 99));
    }
}

TEST(keying_view, vector_kernels_equal_the_one_pixel_rules) {
    // The seed is fixed, so a failing round can be repeated. The tables hold scrambled values
    // rather than a smooth ramp: a kernel that looks up a neighbouring index or swaps two channels
    // gets a clearly different colour instead of one that is nearly right.
    std::mt19937 rng(5);
    std::vector<std::uint32_t> lut(1u << 24), icc(1u << 24), desat(1u << 24);
    for (std::uint32_t i = 0; i < lut.size(); ++i) {
        const std::uint32_t h = i * 2654435761u;
        lut[i] = h ^ (h >> 13);
        desat[i] = h * 40503u + 17u;
        icc[i] = ((h >> 5) & 0x00FFFFFFu) | 0xFF000000u;
    }
    // The value 127 means unmarked for brush, polygon and stain, and a plain random byte would hit
    // it once in 256. Forcing it about a third of the time makes marked and unmarked pixels meet
    // within one vector group.
    auto byte = [&](bool often127) { return std::uint8_t(often127 && rng() % 3 == 0 ? 127 : rng()); };

    for (const kv::keying_kernel_set* build : builds()) {
        SCOPED_TRACE(build->name);
        for (int round = 0; round < 60; ++round) {
            const int count = int(rng() % 41);
            // Each buffer has one element more than the row. In out it is a guard that must keep
            // its pattern, and it also leaves a valid element to point at when count is 0. Counts
            // from 0 to 40 cover empty rows, rows shorter than a vector and rows with leftovers.
            std::vector<std::uint32_t> photo(std::size_t(count) + 1), out(std::size_t(count) + 1, 0xDEADBEEFu);
            std::vector<std::uint8_t> mask(std::size_t(count) + 1), brush(mask), poly(mask), stain(mask);
            for (auto& p : photo) p = rng();
            for (int i = 0; i <= count; ++i) {
                mask[std::size_t(i)] = byte(false);
                brush[std::size_t(i)] = byte(true);
                poly[std::size_t(i)] = byte(true);
                stain[std::size_t(i)] = byte(true);
            }
            // This gives 0 ≤ begin ≤ end ≤ count, so the range inside the rectangle may be empty,
            // cover the whole row, or start and stop in the middle of a vector group.
            const int begin = count ? int(rng() % std::uint32_t(count + 1)) : 0;
            const int end = begin + (count - begin ? int(rng() % std::uint32_t(count - begin + 1)) : 0);
            const kv::highlight_args h{rng() % 2 == 0, rng() % 2 == 0, rng() % 2 == 0};

            build->mask_view_row(mask.data(), brush.data(), poly.data(), stain.data(), out.data(), count, begin, end,
                                 h);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(out[std::size_t(i)],
                          kv::mask_view_one(mask[std::size_t(i)], brush[std::size_t(i)], poly[std::size_t(i)],
                                            stain[std::size_t(i)], i >= begin && i < end, i, h))
                    << "mask view " << i;
            ASSERT_EQ(out[std::size_t(count)], 0xDEADBEEFu);

            // The overlay row works in place, so the input is saved for the one-pixel rule. It is
            // put back afterwards, so that the composite and the photo view start from the random
            // photo.
            std::vector<std::uint32_t> before = photo;
            build->overlay_row(photo.data(), brush.data(), poly.data(), stain.data(), count, h);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(photo[std::size_t(i)], kv::overlay_one(before[std::size_t(i)], brush[std::size_t(i)],
                                                                 poly[std::size_t(i)], stain[std::size_t(i)], i, h))
                    << "overlay " << i;
            photo = before;

            keying_settings s;
            // The additional 437 puts some settings between whole dial positions. Full strength is
            // drawn on purpose for the two levels below, because a random number up to 100000
            // would almost never reach it.
            s.chroma_factor = int(rng() % 11) * 1000 + int(rng() % 2) * 437;
            s.desaturate_key = int(rng() % 3) == 0 ? 100000 : int(rng() % 100001);
            s.dial_lut = int(rng() % 3) == 0 ? 100000 : int(rng() % 100001);
            const keying::composite_values v(s);
            kv::composite_args a{};
            a.key_colour = int(rng() % 3) + 1;
            a.white_brush_disables_correction = rng() % 2 == 0;
            // Recovery is requested only where the settings computed it, and full desaturation
            // only together with desaturation. The two LUT flags are drawn independently, so
            // kernel and one-pixel rule must also agree when full strength is set while the LUT is
            // off.
            a.recovery = v.recovery && rng() % 4 != 0;
            a.recovery_table = v.recovery_table;
            a.desaturation = rng() % 3 != 0;
            a.full_desaturation = a.desaturation && rng() % 3 == 0;
            a.desaturation_fraction = v.desaturation_fraction;
            a.desaturation_table = desat.data();
            a.user_lut = rng() % 3 != 0;
            a.user_lut_full_strength = rng() % 3 == 0;
            a.lut_fraction = v.lut_fraction;
            a.lut_full = lut.data();
            build->composite_row(photo.data(), mask.data(), brush.data(), out.data(), count, begin, end, a);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(out[std::size_t(i)], kv::composite_one(photo[std::size_t(i)], mask[std::size_t(i)],
                                                                 brush[std::size_t(i)], i >= begin && i < end, a))
                    << "composite " << i;

            // The blend weight runs from 0 to 256 inclusive, so both the pure photo and the pure
            // LUT colour can be drawn.
            const kv::photo_view_args pa{icc.data(), lut.data(), int(rng() % 3), int(rng() % 257)};
            build->photo_row(photo.data(), out.data(), count, pa);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(out[std::size_t(i)], kv::photo_one(photo[std::size_t(i)], pa))
                    << "photo view mode " << pa.mode;
        }
    }
}

// The shadow of a region reads the alpha the composite gives around the region without the picture being composed
// there: the alpha alone, into rows of the caller's pitch, for any rectangle and any stripes, or at sampled pixels;
// nothing at all when the rectangle or a sample leaves the output or the record's images do not fit.
TEST(keying_view, composite_alpha_is_the_alpha_of_the_composite) {
    const int W = 45, H = 9;
    std::mt19937 rng(11);
    std::vector<std::uint32_t> photo(std::size_t(W) * H);
    for (auto& p : photo) p = rng();
    const QRect rects[] = {QRect(0, 0, W, H), QRect(3, 2, 1, 1), QRect(7, 1, 17, 5), QRect(20, 4, 25, 5)};
    for (const kv::keying_kernel_set* build : builds()) {
        for (const int stripes : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << build->name << ", stripes " << stripes);
            kv_test::core_count cores(stripes);
            view_fixture f(W, H, 0);
            kv_test::set_photo(f.e, W, H, photo);
            // The fixture built its record from the one-colour photo. The photo has been replaced
            // since, so a new record is needed to refer to the random pixels.
            f.p = f.e.standard_parameters();
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    f.set(f.e.image_mask_optimized, x, y, int(rng() % 256));
                    f.set(f.e.image_brush, x, y, rng() % 3 == 0 ? 127 : int(rng() % 256));
                }
            // The fractional left edge and the border rows left out make the request rectangles
            // cross the boundary, so the alpha calls must apply the same inside test as the
            // composite. The full composite below is the reference.
            f.p->shrink_rect = QRectF(2.5, 1, 38, 7);
            f.e.controls.chroma_factor = 6000;
            f.e.controls.desaturate_key = 40000;
            f.e.fill_desaturation_table();
            f.e.composite(*f.p, QRect(0, 0, W, H), *build);
            for (const QRect& r : rects) {
                SCOPED_TRACE(testing::Message() << "rect at " << r.x() << ", " << r.y());
                // The pitch is three bytes wider than the row. Those bytes must keep 0xAB, which
                // shows a kernel that stores a whole vector beyond the end of a row.
                const std::size_t pitch = std::size_t(r.width()) + 3;
                std::vector<std::uint8_t> alpha(pitch * std::size_t(r.height()), 0xAB);
                ASSERT_TRUE(f.e.composite_alpha(*f.p, r, alpha.data(), pitch, *build));
                for (int y = 0; y < r.height(); ++y)
                    for (int x = 0; x < int(pitch); ++x) {
                        const std::uint8_t got = alpha[std::size_t(y) * pitch + std::size_t(x)];
                        if (x < r.width())
                            ASSERT_EQ(got, f.out(r.left() + x, r.top() + y) >> 24) << x << ", " << y;
                        else
                            ASSERT_EQ(got, 0xAB) << x << ", " << y << ": past the row";
                    }
            }
            // At sampled pixels (repeats allowed, the photo's last column and row among them), into rows of the
            // caller's pitch.
            const std::vector<int> xs = {0, 0, 4, 13, 14, 30, 44}, ys = {1, 2, 2, 8};
            const std::size_t sample_pitch = xs.size() + 2;
            std::vector<std::uint8_t> samples(sample_pitch * ys.size(), 0xAB);
            ASSERT_TRUE(f.e.composite_alpha_samples(*f.p, xs, ys, samples.data(), sample_pitch, *build));
            for (std::size_t j = 0; j < ys.size(); ++j)
                for (std::size_t i = 0; i < sample_pitch; ++i)
                    ASSERT_EQ(samples[j * sample_pitch + i], i < xs.size() ? f.out(xs[i], ys[j]) >> 24 : 0xAB)
                        << "sample " << i << ", " << j;
            std::vector<std::uint8_t> alpha(std::size_t(W) * H, 0xAB);
            // Each refused request breaks one rule: a column equal to the width, columns in
            // descending order, a negative row, and a rectangle whose last column is 45 while the
            // photo ends at 44. Repeated positions are allowed, so the order needs to be ascending
            // but not strict.
            EXPECT_FALSE(f.e.composite_alpha_samples(*f.p, {0, W}, {0}, alpha.data(), 2, *build));
            EXPECT_FALSE(f.e.composite_alpha_samples(*f.p, {5, 4}, {0}, alpha.data(), 2, *build));
            EXPECT_FALSE(f.e.composite_alpha_samples(*f.p, {0}, {-1}, alpha.data(), 1, *build));
            EXPECT_FALSE(f.e.composite_alpha(*f.p, QRect(40, 0, 6, 2), alpha.data(), 6, *build));
            // One column less makes the brush image disagree with the photo. The requests lie well
            // inside both, yet they must be refused, so the sizes are compared as a whole. This
            // comes last because the engine's images no longer fit together afterwards.
            f.e.image_brush = keying_engine::image8(W - 1, H);
            EXPECT_FALSE(f.e.composite_alpha(*f.p, QRect(0, 0, 4, 2), alpha.data(), 4, *build));
            EXPECT_FALSE(f.e.composite_alpha_samples(*f.p, {0, 1}, {0}, alpha.data(), 2, *build));
            // A refusal must come before the first write: the buffer was handed to each of the
            // failing calls and still holds its fill value throughout.
            EXPECT_TRUE(std::all_of(alpha.begin(), alpha.end(), [](std::uint8_t v) { return v == 0xAB; }));
        }
    }
}
