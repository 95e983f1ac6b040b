/*
 * Checks the row blend, which lays b over a, against integer formulas that round down. Colours are
 * weighted by b's alpha alone, and the result's alpha is 255 minus the product of the two
 * transparencies over 255. The tests go from the division helper to hand-worked pixels and then to
 * all 65536 alpha pairs.
 */
#include <vector>

#include <gtest/gtest.h>

#include <kv/image/transform/transform_blend_rows.h>

namespace {

TEST(blend_rows, division_by_255_is_exact_over_every_numerator) {
    for (unsigned n = 0; n <= 65535; ++n) ASSERT_EQ(kv::divide_by_255(n), n / 255) << n;
}

TEST(blend_rows, worked_pixels) {
    struct row {
        unsigned char a[4], b[4], want[4];
    };
    // First row, with b's alpha 128: (200 * 127 + 0 * 128) / 255 = 99 and (50 * 127 + 255 * 128) /
    // 255 = 152. Fifth row's alpha: 255 - 127 * 127 / 255 = 255 - 63 = 192.
    const row rows[] = {
        {{200, 100, 50, 255}, {0, 0, 255, 128}, {99, 49, 152, 255}},
        {{1, 2, 3, 40}, {9, 8, 7, 255}, {9, 8, 7, 255}},      // bA 255: b's colours
        {{1, 2, 3, 40}, {9, 8, 7, 0}, {1, 2, 3, 40}},         // bA 0: a's colours and alpha
        {{10, 20, 30, 0}, {90, 80, 70, 0}, {10, 20, 30, 0}},  // both transparent
        {{0, 0, 0, 128}, {255, 255, 255, 128}, {128, 128, 128, 192}},
        {{255, 255, 255, 255}, {0, 0, 0, 1}, {254, 254, 254, 255}},
    };
    for (const row& r : rows) {
        unsigned char out[4];
        kv::blend_alpha_row(r.a, r.b, out, 1);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], r.want[k]) << k;
    }
}

TEST(blend_rows, every_alpha_pair_and_aliasing) {
    std::vector<unsigned char> a(256 * 256 * 4), b(a.size()), out(a.size());
    for (int i = 0; i < 256 * 256; ++i) {
        // Pixel i encodes one pair: i = 33000 gives a's alpha 128 and b's alpha 232. Channel 1
        // repeats the alpha, so its blend varies with both values.
        const int aa = i / 256, ba = i % 256;
        a[i * 4 + 0] = 255;
        a[i * 4 + 1] = static_cast<unsigned char>(aa);
        a[i * 4 + 2] = 0;
        a[i * 4 + 3] = static_cast<unsigned char>(aa);
        b[i * 4 + 0] = 0;
        b[i * 4 + 1] = static_cast<unsigned char>(ba);
        b[i * 4 + 2] = 255;
        b[i * 4 + 3] = static_cast<unsigned char>(ba);
    }
    kv::blend_alpha_row(a.data(), b.data(), out.data(), 256 * 256);
    for (int i = 0; i < 256 * 256; ++i) {
        const unsigned aa = i / 256, ba = i % 256;
        ASSERT_EQ(out[i * 4 + 0], (255 * (255 - ba)) / 255);
        ASSERT_EQ(out[i * 4 + 1], (aa * (255 - ba) + ba * ba) / 255);
        ASSERT_EQ(out[i * 4 + 2], (255 * ba) / 255);
        ASSERT_EQ(out[i * 4 + 3], 255 - ((255 - aa) * (255 - ba)) / 255);
    }
    // Writing over an input gives the same bytes.
    std::vector<unsigned char> in_place = a;
    kv::blend_alpha_row(in_place.data(), b.data(), in_place.data(), 256 * 256);
    EXPECT_EQ(in_place, out);
}

}  // namespace
