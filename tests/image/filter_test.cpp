// The separable filter frame, the typed entries, the image members and the artificial shadow over the plain stores.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <kv/core/exception.h>
#include <kv/core/global_flags.h>
#include <kv/image/cpu/cpu_features.h>
#include <kv/image/filter/filter.h>
#include <kv/image/filter/filter_simd.h>

#include "instruction_set.h"
#include "message_of.h"

namespace {

using u8 = std::uint8_t;
using kv::image_32;
using kv::image_8;

/// Sets the stripe count of the striped processing for one test and restores the default afterwards.
using kv_test::has_avx2;
using stripes_scope = kv_test::core_count;

template <class Image>
u8* bytes_of(Image& img) {
    return reinterpret_cast<u8*>(img.bits());
}
template <class Image>
std::vector<u8> pixels_of(Image& img) {
    const u8* p = bytes_of(img);
    return std::vector<u8>(p, p + img.byte_size());
}

template <class Image>
Image noise_image(int w, int h, unsigned seed, bool with_zeros = false) {
    Image img(w, h);
    std::mt19937 rng(seed);
    u8* p = bytes_of(img);
    for (std::size_t i = 0; i < img.byte_size(); ++i) {
        const unsigned v = rng();
        p[i] = with_zeros && v % 3 == 0 ? 0 : static_cast<u8>(v >> 8);
    }
    return img;
}

std::vector<std::pair<int, int>> stripes(int first, int last, int n) {
    std::vector<std::pair<int, int>> out;
    const int size = (last - first + 1) / n;
    for (int i = 0; i < n; ++i) {
        const int a = first + i * size, b = i == n - 1 ? last : first + (i + 1) * size - 1;
        if (b >= a) out.emplace_back(a, b);
    }
    return out;
}

// The frame's result computed by hand from the kernels: row stripes into a temporary, column stripes back.
std::vector<u8> by_kernels(kv::filter_kernel_set::rows_fn rows, kv::filter_kernel_set::columns_fn columns,
                           std::vector<u8> px, int w, int h, int bpp, int r, int n, bool do_rows = true,
                           bool do_columns = true) {
    std::vector<u8> tmp(px.size() + 64);
    const std::ptrdiff_t pitch = static_cast<std::ptrdiff_t>(w) * bpp;
    if (do_rows)
        for (auto [y1, y2] : stripes(0, h - 1, n)) rows(px.data(), pitch, tmp.data(), pitch, w, y1, y2, r);
    else
        std::copy(px.begin(), px.end(), tmp.begin());
    if (!do_columns) return std::vector<u8>(tmp.begin(), tmp.begin() + px.size());
    for (auto [x1, x2] : stripes(0, w - 1, n)) columns(tmp.data(), pitch, px.data(), pitch, h, x1, x2, 0, h - 1, r);
    return px;
}

struct worker_case {
    const char* name;
    bool avx2;
    int bpp;
    void (*run8)(image_8&, int);
    void (*run32)(image_32&, int);
    kv::filter_kernel_set::rows_fn (*rows)(const kv::filter_kernel_set&);
    kv::filter_kernel_set::columns_fn (*columns)(const kv::filter_kernel_set&);
};

const kv::filter_kernel_set& set_of(bool avx2) {
    return avx2 ? kv::avx2::filter_kernels() : kv::sse2::filter_kernels();
}

// Every worker of the plain stores equals its kernels run over the stripe layout of the striped processing.
TEST(FilterWorkers, FollowTheFrameForEveryStripeCount) {
    const worker_case cases[] = {
        {"blur_box_bpp1_sse2", false, 1, [](image_8& i, int r) { kv::blur_box_bpp1_sse2(i, r, true, true); }, nullptr,
         [](const kv::filter_kernel_set& k) { return k.blur_box_u8_rows; },
         [](const kv::filter_kernel_set& k) { return k.blur_box_u8_columns; }},
        {"blur_box_bpp1_avx2", true, 1, [](image_8& i, int r) { kv::blur_box_bpp1_avx2(i, r, true, true); }, nullptr,
         [](const kv::filter_kernel_set& k) { return k.blur_box_u8_rows; },
         [](const kv::filter_kernel_set& k) { return k.blur_box_u8_columns; }},
        {"blur_box_bpp4_sse2_simple4", false, 4, nullptr,
         [](image_32& i, int r) { kv::blur_box_bpp4_sse2_simple4(i, r, true, true); },
         [](const kv::filter_kernel_set& k) { return k.blur_box_argb_rows; },
         [](const kv::filter_kernel_set& k) { return k.blur_box_argb_columns; }},
        {"blur_box_bpp4_avx2_simple4", true, 4, nullptr,
         [](image_32& i, int r) { kv::blur_box_bpp4_avx2_simple4(i, r, true, true); },
         [](const kv::filter_kernel_set& k) { return k.blur_box_argb_rows; },
         [](const kv::filter_kernel_set& k) { return k.blur_box_argb_columns; }},
        {"blur_transparent_adjacent_bpp1_sse2_simple1", false, 1, &kv::blur_transparent_adjacent_bpp1_sse2_simple1,
         nullptr, [](const kv::filter_kernel_set& k) { return k.blur_transparent_u8_rows; },
         [](const kv::filter_kernel_set& k) { return k.blur_transparent_u8_columns; }},
        {"blur_transparent_adjacent_bpp1_avx2_simple1", true, 1, &kv::blur_transparent_adjacent_bpp1_avx2_simple1,
         nullptr, [](const kv::filter_kernel_set& k) { return k.blur_transparent_u8_rows; },
         [](const kv::filter_kernel_set& k) { return k.blur_transparent_u8_columns; }},
        {"blur_transparent_adjacent_bpp4_sse2_simple4", false, 4, nullptr,
         &kv::blur_transparent_adjacent_bpp4_sse2_simple4,
         [](const kv::filter_kernel_set& k) { return k.blur_transparent_argb_rows; },
         [](const kv::filter_kernel_set& k) { return k.blur_transparent_argb_columns; }},
        {"blur_transparent_adjacent_bpp4_avx2_simple4", true, 4, nullptr,
         &kv::blur_transparent_adjacent_bpp4_avx2_simple4,
         [](const kv::filter_kernel_set& k) { return k.blur_transparent_argb_rows; },
         [](const kv::filter_kernel_set& k) { return k.blur_transparent_argb_columns; }},
        {"shrink_from_transparent_bpp1_sse2_simple1", false, 1, &kv::shrink_from_transparent_bpp1_sse2_simple1, nullptr,
         [](const kv::filter_kernel_set& k) { return k.shrink_u8_rows; },
         [](const kv::filter_kernel_set& k) { return k.shrink_u8_columns; }},
        {"shrink_from_transparent_bpp1_avx2_simple1", true, 1, &kv::shrink_from_transparent_bpp1_avx2_simple1, nullptr,
         [](const kv::filter_kernel_set& k) { return k.shrink_u8_rows; },
         [](const kv::filter_kernel_set& k) { return k.shrink_u8_columns; }},
        // The four-byte shrink workers blur next to transparent pixels.
        {"shrink_from_transparent_bpp4_sse2_simple4", false, 4, nullptr, &kv::shrink_from_transparent_bpp4_sse2_simple4,
         [](const kv::filter_kernel_set& k) { return k.blur_transparent_argb_rows; },
         [](const kv::filter_kernel_set& k) { return k.blur_transparent_argb_columns; }},
        {"shrink_from_transparent_bpp4_avx2_simple4", true, 4, nullptr, &kv::shrink_from_transparent_bpp4_avx2_simple4,
         [](const kv::filter_kernel_set& k) { return k.blur_transparent_argb_rows; },
         [](const kv::filter_kernel_set& k) { return k.blur_transparent_argb_columns; }},
    };
    struct shape {
        int w, h;
    };
    for (const worker_case& c : cases) {
        if (c.avx2 && !has_avx2()) continue;
        const kv::filter_kernel_set& k = set_of(c.avx2);
        for (int n : {1, 2, 3, 8})
            for (shape s : {shape{1, 1}, shape{33, 2}, shape{70, 3}, shape{97, 17}, shape{5, 40}})
                for (int r : {1, 2, 20, 120}) {
                    stripes_scope scope(n);
                    std::vector<u8> got, want;
                    const unsigned seed = static_cast<unsigned>(s.w * 131 + s.h * 7 + r + n);
                    if (c.bpp == 1) {
                        image_8 img = noise_image<image_8>(s.w, s.h, seed, true);
                        want = by_kernels(c.rows(k), c.columns(k), pixels_of(img), s.w, s.h, 1, r, n);
                        c.run8(img, r);
                        got = pixels_of(img);
                    } else {
                        image_32 img = noise_image<image_32>(s.w, s.h, seed, true);
                        want = by_kernels(c.rows(k), c.columns(k), pixels_of(img), s.w, s.h, 4, r, n);
                        c.run32(img, r);
                        got = pixels_of(img);
                    }
                    ASSERT_EQ(want, got) << c.name << " " << s.w << "x" << s.h << " r=" << r << " n=" << n;
                }
    }
}

// The box blur's pass flags: neither leaves the image alone, one runs that pass only.
TEST(FilterWorkers, BoxBlurPassFlags) {
    stripes_scope scope(3);
    for (bool avx2 : {false, true}) {
        if (avx2 && !has_avx2()) continue;
        const kv::filter_kernel_set& k = set_of(avx2);
        auto box8 = avx2 ? &kv::blur_box_bpp1_avx2 : &kv::blur_box_bpp1_sse2;
        auto box32 = avx2 ? &kv::blur_box_bpp4_avx2_simple4 : &kv::blur_box_bpp4_sse2_simple4;
        for (auto [rows, columns] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
            image_8 a = noise_image<image_8>(45, 38, 11);
            a.tags["Orientation"] = "1";
            a.is_jpeg = true;
            const std::vector<u8> in8 = pixels_of(a);
            box8(a, 4, rows, columns);
            const std::vector<u8> want8 = rows || columns ? by_kernels(k.blur_box_u8_rows, k.blur_box_u8_columns, in8,
                                                                       45, 38, 1, 4, 3, rows, columns)
                                                          : in8;
            EXPECT_EQ(want8, pixels_of(a)) << rows << columns;
            // The image keeps its tags and flags whatever passes run.
            EXPECT_EQ("1", a.tags["Orientation"]);
            EXPECT_TRUE(a.is_jpeg);
            EXPECT_EQ(45, a.width());

            image_32 b = noise_image<image_32>(41, 29, 12);
            const std::vector<u8> in32 = pixels_of(b);
            box32(b, 3, rows, columns);
            const std::vector<u8> want32 = rows || columns ? by_kernels(k.blur_box_argb_rows, k.blur_box_argb_columns,
                                                                        in32, 41, 29, 4, 3, 3, rows, columns)
                                                           : in32;
            EXPECT_EQ(want32, pixels_of(b)) << rows << columns;
        }
    }
}

// Images without pixels pass through every worker and member untouched.
TEST(FilterWorkers, EmptyImages) {
    for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {7, 0}}) {
        image_8 a(w, h);
        image_32 b(w, h);
        a.blur_box(3, true, true);
        a.shrink_from_transparent(3);
        a.blur_transparent_adjacent(3);
        b.blur_box(3, true, true);
        b.blur_transparent_adjacent(3);
        b.shadow_artificial(1.0f, 0.1f, 0.1f, 0.1f, 0.1f);
        kv::shrink_from_transparent_bpp4(b, 2);
        EXPECT_EQ(w, a.width());
        EXPECT_EQ(h, b.height());
    }
}

// ----------------------------------------------------------------------------------------------------------------
// Entries and members.

TEST(FilterEntries, ChooseTheBuildOfTheProcessor) {
    if (!has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    stripes_scope scope(2);
    // An 8-row stripe whose rows are rounded in the AVX2 build and truncated in the SSE2 build.
    const image_8 input = noise_image<image_8>(61, 16, 5);
    image_8 sse2 = input, avx2 = input, entry = input, forced = input;
    kv::blur_box_bpp1_sse2(sse2, 20, true, true);
    kv::blur_box_bpp1_avx2(avx2, 20, true, true);
    ASSERT_NE(pixels_of(sse2), pixels_of(avx2));
    kv::blur_box_bpp1(entry, 20, true, true);
    EXPECT_EQ(pixels_of(avx2), pixels_of(entry));
    {
        kv_test::instruction_set_scope force(true);
        kv::blur_box_bpp1(forced, 20, true, true);
    }
    EXPECT_EQ(pixels_of(sse2), pixels_of(forced));

    image_8 member = input;
    member.blur_box(20, true, true);
    EXPECT_EQ(pixels_of(avx2), pixels_of(member));
}

TEST(FilterEntries, RadiusZeroOrLessChangesNothing) {
    image_8 a = noise_image<image_8>(20, 10, 1, true);
    image_32 b = noise_image<image_32>(20, 10, 2, true);
    const std::vector<u8> pa = pixels_of(a), pb = pixels_of(b);
    for (int r : {0, -1, -1000}) {
        kv::blur_box_bpp1(a, r, true, true);
        kv::blur_transparent_adjacent_bpp1(a, r);
        kv::shrink_from_transparent_bpp1(a, r);
        kv::blur_box_bpp4(b, r, true, true);
        kv::blur_transparent_adjacent_bpp4(b, r);
        kv::shrink_from_transparent_bpp4(b, r);
        a.blur_box(r, true, true);
        a.blur_transparent_adjacent(r);
        a.shrink_from_transparent(r);
        b.blur_box(r, true, true);
        b.blur_transparent_adjacent(r);
        b.shrink_from_transparent(r);  // the 4-byte store refuses the shrink only for a positive radius
    }
    EXPECT_EQ(pa, pixels_of(a));
    EXPECT_EQ(pb, pixels_of(b));
}

TEST(FilterEntries, RadiusIsCappedAt32000) {
    for (bool shrink : {false, true}) {
        image_8 a = noise_image<image_8>(9, 7, 3, true), b = a;
        if (shrink) {
            a.shrink_from_transparent(32000);
            b.shrink_from_transparent(1000000);
        } else {
            a.blur_box(32000, true, true);
            b.blur_box(1000000, true, true);
        }
        EXPECT_EQ(pixels_of(a), pixels_of(b));
    }
    image_32 c = noise_image<image_32>(9, 7, 4, true), d = c;
    kv::blur_box_bpp4(c, 32000, true, true);
    kv::blur_box_bpp4(d, 2000000000, true, true);
    EXPECT_EQ(pixels_of(c), pixels_of(d));
}

using kv_test::message_of;

TEST(FilterMembers, UnsupportedSizesThrowTheirMessages) {
    image_32 b = noise_image<image_32>(6, 4, 2, true);
    const std::vector<u8> before = pixels_of(b);
    EXPECT_EQ("nothing", message_of([&] { b.shrink_from_transparent(0); }));
    EXPECT_EQ("kv::exception: ERROR: shrink_from_transparent currently only available for a bpp of 1.",
              message_of([&] { b.shrink_from_transparent(1); }));
    EXPECT_EQ(before, pixels_of(b));
}

TEST(FilterMembers, ShadowAssertsPixelSizeBeforeStrength) {
    image_8 a = noise_image<image_8>(6, 4, 2);
    for (float strength : {1.0f, 0.0f, -2.0f}) {
        const std::string text = message_of([&] { a.shadow_artificial(strength, 0.1f, 0.1f, 0.1f, 0.1f); });
        EXPECT_EQ(0u, text.find("string: assert \"bytes_per_pixel()==4\" failed at ")) << text;
        EXPECT_NE(std::string::npos, text.find("shadow_artificial(float, float, float, float, float)")) << text;
        EXPECT_NE(std::string::npos, text.find("kv::image_simple<1, unsigned char>")) << text;
        EXPECT_EQ('\n', text.back());
    }
    image_32 b = noise_image<image_32>(6, 4, 2);
    const std::vector<u8> before = pixels_of(b);
    b.shadow_artificial(0.0f, 0.1f, 0.1f, 0.1f, 0.1f);
    b.shadow_artificial(-1.0f, 0.1f, 0.1f, 0.1f, 0.1f);
    EXPECT_EQ(before, pixels_of(b));
}

// ----------------------------------------------------------------------------------------------------------------
// Artificial shadow.

// One build, callable without the last argument.
struct shadow_fn {
    bool (*build)(kv::image_access<kv::pixel_argb>, float, float, float, float, float, image_8*,
                  const std::function<bool()>&);
    bool operator()(kv::image_access<kv::pixel_argb> view, float strength, float shadow_blur, float mask_blur,
                    float mask_shift, float mask_row_blur, image_8* keep,
                    const std::function<bool()>& go_on = {}) const {
        return build(view, strength, shadow_blur, mask_blur, mask_shift, mask_row_blur, keep, go_on);
    }
};

std::vector<std::pair<const char*, shadow_fn>> shadow_builds() {
    std::vector<std::pair<const char*, shadow_fn>> out{{"sse2", {&kv::shadow_artificial_sse2}}};
    if (has_avx2()) out.emplace_back("avx2", shadow_fn{&kv::shadow_artificial_avx2});
    return out;
}

kv::image_access<kv::pixel_argb> view_of(image_32& img) { return img.to_image_access_argb32(); }

TEST(FilterShadow, OnePixelWithoutBlur) {
    for (auto [name, shadow] : shadow_builds()) {
        image_32 img(1, 1);
        u8* p = bytes_of(img);
        const u8 in[4] = {200, 100, 50, 128};
        std::memcpy(p, in, 4);
        shadow(view_of(img), 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, nullptr);
        EXPECT_EQ((std::vector<u8>{200 * 128 / 255, 100 * 128 / 255, 50 * 128 / 255, 128}), pixels_of(img)) << name;
    }
}

TEST(FilterShadow, ShiftBeyondHeightKeepsTheWholeScaledAlpha) {
    stripes_scope scope(3);
    for (auto [name, shadow] : shadow_builds()) {
        // No blur (radius 0) and an empty mask: the shadow is the alpha times the strength, added to the alpha.
        image_32 img = noise_image<image_32>(37, 23, 8, true);
        const std::vector<u8> in = pixels_of(img);
        shadow(view_of(img), 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, nullptr);
        const std::vector<u8> out = pixels_of(img);
        for (std::size_t i = 0; i < in.size(); i += 4) {
            const int a = in[i + 3];
            ASSERT_EQ(std::min(255, 2 * a), out[i + 3]) << name << " pixel " << i / 4;
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(in[i + c] * a / 255, out[i + c], 1) << name;
        }
    }
}

TEST(FilterShadow, WithoutShiftAndBlurOnlyColoursChange) {
    for (auto [name, shadow] : shadow_builds()) {
        image_32 img = noise_image<image_32>(20, 11, 9, true);
        const std::vector<u8> in = pixels_of(img);
        shadow(view_of(img), 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, nullptr);
        const std::vector<u8> out = pixels_of(img);
        for (std::size_t i = 0; i < in.size(); i += 4) ASSERT_EQ(in[i + 3], out[i + 3]) << name;
    }
}

// The two builds differ only in the colours of the apply step's vector pixels and in the strength step's
// rounding; with strength 1 the products are whole numbers, so the alpha agrees everywhere.
TEST(FilterShadow, BuildsDifferOnlyWhereTheRulesSay) {
    if (!has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    for (int n : {1, 3, 8}) {
        stripes_scope scope(n);
        const int w = 211, h = 67;
        image_32 input = noise_image<image_32>(w, h, 21, true);
        image_32 a = input, b = input;
        kv::shadow_artificial_sse2(view_of(a), 1.0f, 0.02f, 0.013f, 0.05f, 0.17f);
        kv::shadow_artificial_avx2(view_of(b), 1.0f, 0.02f, 0.013f, 0.05f, 0.17f);
        const std::vector<u8> in = pixels_of(input), pa = pixels_of(a), pb = pixels_of(b);
        // The 32-byte blocks are counted from the image's first byte.
        std::vector<bool> vector_pixel(static_cast<std::size_t>(w) * h, false);
        for (auto [y1, y2] : stripes(0, h - 1, n)) {
            const std::size_t first = static_cast<std::size_t>(y1) * w,
                              count = static_cast<std::size_t>(y2 - y1 + 1) * w;
            const std::size_t start = 4 * first;
            const std::size_t head = std::min<std::size_t>(count, (((start & ~std::size_t{31}) + 32) - start) / 4);
            for (std::size_t i = head; i < head + 8 * (count / 32); ++i) vector_pixel[first + i] = true;
        }
        const float k = 1.0f / 255.0f;
        int rounded = 0;
        for (std::size_t i = 0; i < vector_pixel.size(); ++i) {
            ASSERT_EQ(pa[4 * i + 3], pb[4 * i + 3]) << "alpha of pixel " << i;
            const int alpha = in[4 * i + 3];
            for (int c = 0; c < 3; ++c) {
                const int colour = in[4 * i + c];
                ASSERT_EQ(colour * alpha / 255, pa[4 * i + c]);
                const int want =
                    vector_pixel[i]
                        ? static_cast<int>(std::nearbyint(static_cast<float>(colour) * (static_cast<float>(alpha) * k)))
                        : colour * alpha / 255;
                ASSERT_EQ(want, pb[4 * i + c]) << "pixel " << i << " channel " << c;
                rounded += want != colour * alpha / 255;
            }
        }
        EXPECT_GT(rounded, 0);
    }
}

TEST(FilterShadow, DefaultsOnARealisticMask) {
    // A subject standing on the ground: opaque block in the lower middle on transparent ground.
    stripes_scope scope(4);
    for (auto [name, shadow] : shadow_builds()) {
        const int w = 120, h = 90;
        image_32 img(w, h, true);
        u8* p = bytes_of(img);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                u8* px = p + 4 * (y * w + x);
                const bool subject = x >= 40 && x < 80 && y >= 20 && y < 75;
                px[0] = 90, px[1] = 160, px[2] = 40, px[3] = subject ? 255 : 0;
            }
        shadow(view_of(img), 1.0f, 0.05f, 0.666f * 0.05f, 0.05f, 3.5f * 0.05f, nullptr);
        auto at = [&](int x, int y) { return p + 4 * (y * w + x); };
        // The subject keeps its colour and stays opaque; far corners stay clear; the ground below the subject darkens.
        EXPECT_EQ(255, at(60, 50)[3]) << name;
        EXPECT_EQ(160, at(60, 50)[1]) << name;
        EXPECT_EQ(0, at(0, 0)[3]) << name;
        EXPECT_GT(at(60, 77)[3], 0) << name;
        EXPECT_EQ(0, at(60, 77)[1]) << name;
    }
}

TEST(FilterShadow, AnAskedShadowIsLaidWhileAskedToGoOnAndLeftWholeWhenStopped) {
    stripes_scope scope(3);
    for (auto [name, shadow] : shadow_builds()) {
        image_32 input = noise_image<image_32>(160, 120, 12, true);
        image_32 plain = input;
        ASSERT_TRUE(shadow(view_of(plain), 1.5f, 0.05f, 0.03f, 0.1f, 0.2f, nullptr)) << name;
        // Asked to go on: the same shadow, and it was asked.
        int asked = 0;
        image_32 img = input;
        EXPECT_TRUE(shadow(view_of(img), 1.5f, 0.05f, 0.03f, 0.1f, 0.2f, nullptr, [&] { return ++asked > 0; })) << name;
        EXPECT_GE(asked, 1) << name;
        EXPECT_EQ(pixels_of(plain), pixels_of(img)) << name;
        // Stopped: the image as it was, and no shadow kept to lay again.
        image_8 kept(160, 120);
        image_32 stopped = input;
        EXPECT_FALSE(shadow(view_of(stopped), 1.5f, 0.05f, 0.03f, 0.1f, 0.2f, &kept, [] { return false; })) << name;
        EXPECT_EQ(pixels_of(input), pixels_of(stopped)) << name;
        EXPECT_FALSE(kept.is_valid()) << name;
        // What the asking throws reaches the caller once the chains have ended, the image as it was.
        image_32 thrown = input;
        EXPECT_THROW(
            shadow(view_of(thrown), 1.5f, 0.05f, 0.03f, 0.1f, 0.2f, nullptr, []() -> bool { throw std::bad_alloc(); }),
            std::bad_alloc)
            << name;
        EXPECT_EQ(pixels_of(input), pixels_of(thrown)) << name;
    }
}

TEST(FilterShadow, KeptShadowLaysTheSameShadowAgainOverRectangles) {
    stripes_scope scope(3);
    image_32 input = noise_image<image_32>(53, 41, 11, true);
    image_32 shadowed = input;
    image_8 kept(7, 7);  // of another size: made afresh
    kv::shadow_artificial_sse2(view_of(shadowed), 1.5f, 0.05f, 0.03f, 0.1f, 0.2f, &kept);
    ASSERT_EQ(53, kept.width());
    ASSERT_EQ(41, kept.height());
    // The buffer of a kept shadow of the right size is used again, with the same result.
    const u8* buffer = reinterpret_cast<const u8*>(kept.bits());
    image_32 again = input;
    kv::shadow_artificial_sse2(view_of(again), 1.5f, 0.05f, 0.03f, 0.1f, 0.2f, &kept);
    EXPECT_EQ(buffer, reinterpret_cast<const u8*>(kept.bits()));
    EXPECT_EQ(pixels_of(shadowed), pixels_of(again));

    struct row {
        const char* name;
        std::vector<QRect> rects;
    };
    const row rows[] = {{"whole", {QRect(0, 0, 53, 41)}},
                        {"beyond the edges", {QRect(-5, -5, 80, 60)}},
                        {"pieces", {QRect(0, 0, 20, 41), QRect(20, 0, 33, 17), QRect(20, 17, 33, 24)}}};
    for (const row& r : rows) {
        image_32 img = input;
        for (const QRect& rect : r.rects) kv::shadow_apply_rect(view_of(img), kept, rect);
        EXPECT_EQ(pixels_of(shadowed), pixels_of(img)) << r.name;
    }
    // Over one rectangle only that rectangle changes; a shadow of another size lays nothing.
    image_32 part = input;
    kv::shadow_apply_rect(view_of(part), kept, QRect(10, 5, 4, 3));
    const std::vector<u8> in = pixels_of(input), out = pixels_of(part), all = pixels_of(shadowed);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 53; ++x)
            for (int c = 0; c < 4; ++c) {
                const std::size_t i = std::size_t(4 * (y * 53 + x) + c);
                const bool inside = x >= 10 && x < 14 && y >= 5 && y < 8;
                ASSERT_EQ(out[i], inside ? all[i] : in[i]) << x << "," << y;
            }
    image_32 other = input;
    kv::shadow_apply_rect(view_of(other), image_8(53, 40), QRect(0, 0, 53, 41));
    EXPECT_EQ(in, pixels_of(other));
}

// The shadow over a rectangle, made from the alpha around it, holds the amounts the whole shadow adds there: for
// rectangles inside, at the edges and beyond them, with the cut mask moved up and down.
TEST(FilterShadow, ShadowOverARectangleHoldsTheWholeShadowsAmounts) {
    const image_32 input = noise_image<image_32>(61, 47, 5, true);
    struct row {
        const char* name;
        float strength, blur, mask_blur, shift, row_blur;
        QRect rect;
    };
    const row rows[] = {{"inside", 1.5f, 0.05f, 0.03f, 0.1f, 0.2f, QRect(20, 15, 9, 7)},
                        {"one pixel", 1.5f, 0.05f, 0.03f, 0.1f, 0.2f, QRect(30, 20, 1, 1)},
                        {"at the corner", 1.5f, 0.05f, 0.03f, 0.1f, 0.2f, QRect(0, 0, 12, 10)},
                        {"beyond the edges", 1.2f, 0.04f, 0.02f, 0.15f, 0.5f, QRect(50, 35, 30, 30)},
                        {"shifted down", 1.5f, 0.05f, 0.03f, -0.1f, 0.2f, QRect(10, 30, 20, 10)},
                        {"no blurs", 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, QRect(5, 5, 40, 30)},
                        {"whole", 1.5f, 0.05f, 0.03f, 0.1f, 0.2f, QRect(0, 0, 61, 47)}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        image_32 whole = input;
        image_8 kept;
        kv::shadow_artificial_sse2(view_of(whole), r.strength, r.blur, r.mask_blur, r.shift, r.row_blur, &kept);
        image_32 unshadowed = input;
        image_8 plane(61, 47);
        std::fill_n(reinterpret_cast<u8*>(plane.bits()), 61 * 47, u8(77));
        ASSERT_TRUE(
            kv::shadow_rect(view_of(unshadowed), r.strength, r.blur, r.mask_blur, r.shift, r.row_blur, plane, r.rect));
        const QRect inside = r.rect.intersected(QRect(0, 0, 61, 47));
        int worst = 0;
        for (int y = 0; y < 47; ++y)
            for (int x = 0; x < 61; ++x) {
                const int got = plane.get(x, y).v;
                if (!inside.contains(x, y)) {
                    ASSERT_EQ(got, 77) << x << "," << y << ": written outside";
                    continue;
                }
                worst = std::max(worst, std::abs(got - int(kept.get(x, y).v)));
            }
        EXPECT_LE(worst, 1);
        EXPECT_TRUE(kv::shadow_rect_source(61, 47, r.blur, r.mask_blur, r.shift, r.row_blur, r.rect).contains(inside));
    }
}

// The shadow over a rectangle as the blurs give it over the areas it reads, each made whole from the view: the
// reference the shadow over a rectangle from an alpha source must equal to the bit.
void reference_shadow_rect(image_32& img, float strength, float blur, float mask_blur, float shift_of, float row_blur,
                           image_8& shadow, QRect rect) {
    const int w = img.width(), h = img.height();
    const float d = float(std::max(w, h));
    const int radius = std::max(int(d * blur), 0), mask_radius = std::max(int(d * mask_blur), 0);
    const int shift = int(d * shift_of), row_radius = std::max(int(d * row_blur), 0);
    const QRect view(0, 0, w, h);
    rect = rect.intersected(view);
    const u8* pixels = bytes_of(img);
    const auto alpha = [&](QRect area, int by) {
        image_8 out(area.width(), area.height());
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) {
                const int from = area.top() + y + by;
                out.get(x, y).v = from < 0 || from >= h ? 0 : pixels[4 * (from * w + area.left() + x) + 3];
            }
        return out;
    };
    const QRect source = rect.adjusted(-3 * radius, -3 * radius, 3 * radius, 3 * radius).intersected(view);
    image_8 blurred = alpha(source, 0);
    if (radius > 0)
        for (int i = 0; i < 2; ++i) kv::blur_box_bpp1(blurred, radius, true, true);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const float t = float(blurred.get(x, y).v) * strength;
            blurred.get(x, y).v = t >= 255.0f ? 255 : t > 0.0f ? u8(int(t)) : 0;
        }
    if (radius > 0) kv::blur_box_bpp1(blurred, radius, true, true);
    const QRect thresholded =
        rect.adjusted(-3 * mask_radius, -3 * mask_radius, 3 * mask_radius, 3 * mask_radius).intersected(view);
    const QRect rows = thresholded.adjusted(-row_radius, 0, row_radius, 0).intersected(view);
    image_8 shifted = alpha(rows, shift);
    if (row_radius > 0) kv::blur_box_bpp1(shifted, row_radius, true, false);
    image_8 mask(thresholded.width(), thresholded.height());
    for (int y = 0; y < thresholded.height(); ++y)
        for (int x = 0; x < thresholded.width(); ++x)
            mask.get(x, y).v =
                shifted.get(thresholded.left() - rows.left() + x, thresholded.top() - rows.top() + y).v ? 255 : 0;
    if (mask_radius > 0)
        for (int i = 0; i < 3; ++i) kv::blur_box_bpp1(mask, mask_radius, true, true);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const int b = blurred.get(x - source.left(), y - source.top()).v;
            const int m = mask.get(x - thresholded.left(), y - thresholded.top()).v;
            shadow.get(x, y).v = u8(b > m ? b - m : 0);
        }
}

// A region's shadow composes its alpha on demand: the shadow over a rectangle asks its source, on the calling
// thread, only for the square its blurs read and the band of rows the mask moves up into it, not for the
// rectangle around both, and lays the amounts the blurs give over those areas, in both builds and under any
// stripes. Sizes in the shares the window gives them (a row blur much wider than the shadow's).
TEST(FilterShadow, ShadowOverARectangleAsksItsSourceForTheAreasItReadsAlone) {
    const int W = 400, H = 300;
    image_32 input = noise_image<image_32>(W, H, 9, true);
    struct row {
        const char* name;
        float shift;
        QRect rect;
        bool band;  // the band of rows the mask moves up lies in the view, beside the square
    };
    const row rows[] = {{"inside", 0.05f, QRect(150, 120, 12, 10), true},
                        {"the mask moved down", -0.05f, QRect(200, 150, 30, 6), true},
                        {"at the bottom edge", 0.05f, QRect(20, 290, 40, 20), false},
                        {"at the top left", 0.05f, QRect(-5, -5, 15, 12), true}};
    const float strength = 1.3f, blur = 0.015f, mask_blur = 0.666f * 0.015f, row_blur = 0.175f;
    std::vector<bool> builds = {true};
    if (has_avx2()) builds.push_back(false);
    for (const bool sse2 : builds)
        for (const int n : {1, 3, 8})
            for (const row& r : rows) {
                SCOPED_TRACE(std::string(r.name) + (sse2 ? ", SSE2" : ", AVX2") + ", stripes " + std::to_string(n));
                kv_test::instruction_set_scope isa(sse2);
                stripes_scope scope(n);
                image_8 expected(W, H), got(W, H);
                std::fill_n(bytes_of(expected), W * H, u8(77));
                std::fill_n(bytes_of(got), W * H, u8(77));
                reference_shadow_rect(input, strength, blur, mask_blur, r.shift, row_blur, expected, r.rect);
                long long asked = 0;
                bool elsewhere = false, outside = false;
                const QRect reads = kv::shadow_rect_source(W, H, blur, mask_blur, r.shift, row_blur, r.rect);
                const std::thread::id caller = std::this_thread::get_id();
                const kv::shadow_alpha_source source = [&](QRect area, unsigned char* alpha, std::size_t pitch) {
                    elsewhere |= std::this_thread::get_id() != caller;
                    outside |= !reads.contains(area);
                    asked += static_cast<long long>(area.width()) * area.height();
                    for (int y = area.top(); y <= area.bottom(); ++y)
                        for (int x = area.left(); x <= area.right(); ++x)
                            alpha[std::size_t(y - area.top()) * pitch + std::size_t(x - area.left())] =
                                bytes_of(input)[4 * (y * W + x) + 3];
                };
                ASSERT_TRUE(kv::shadow_rect(W, H, source, strength, blur, mask_blur, r.shift, row_blur, got, r.rect));
                EXPECT_EQ(pixels_of(expected), pixels_of(got));
                EXPECT_FALSE(elsewhere);
                EXPECT_FALSE(outside);
                const long long around = static_cast<long long>(reads.width()) * reads.height();
                if (r.band)
                    EXPECT_LT(asked, around);
                else
                    EXPECT_LE(asked, around);
                // The view's own form reads the same alpha.
                image_8 from_view(W, H);
                std::fill_n(bytes_of(from_view), W * H, u8(77));
                ASSERT_TRUE(
                    kv::shadow_rect(view_of(input), strength, blur, mask_blur, r.shift, row_blur, from_view, r.rect));
                EXPECT_EQ(pixels_of(expected), pixels_of(from_view));
            }
    // An alpha source that throws leaves the shadow unwritten.
    image_8 plane(W, H);
    std::fill_n(bytes_of(plane), W * H, u8(77));
    const std::vector<u8> before = pixels_of(plane);
    EXPECT_THROW(kv::shadow_rect(
                     W, H, [](QRect, unsigned char*, std::size_t) { throw std::bad_alloc(); }, strength, blur,
                     mask_blur, 0.05f, row_blur, plane, QRect(10, 10, 5, 5)),
                 std::bad_alloc);
    EXPECT_EQ(before, pixels_of(plane));
}

// A stroke's shadow made every few pixels, for a view that shows the picture smaller: over a subject standing on the
// ground with the window's shares of the shadow's sizes, the alpha it gives the rectangle is the whole shadow's but
// for a few levels (more only at a few pixels of the narrow gap between the legs), and the rectangle alone is
// written. The alpha is asked at grid points only, on the calling
// thread, and the grid plane is kept for the next call.
TEST(FilterShadow, ShadowOverARectangleMadeEveryFewPixelsFollowsTheWholeShadow) {
    const int W = 1200, H = 800;
    image_32 input(W, H);
    std::fill_n(bytes_of(input), std::size_t(W) * H * 4, u8(200));
    // A subject with two legs on a transparent ground, its edge soft over four pixels.
    const auto inside = [](int x, int y) {
        const double body = std::max({380.0 - x, x - 820.0, 120.0 - y, y - 560.0});
        const double legs = std::max({std::min(std::abs(x - 500.0), std::abs(x - 700.0)) - 70.0, 540.0 - y, y - 700.0});
        return std::min(body, legs);
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            bytes_of(input)[4 * (std::size_t(y) * W + x) + 3] = u8(std::clamp(128.0 - 32.0 * inside(x, y), 0.0, 255.0));
    const float strength = 1.0f, blur = 0.015f, mask_blur = 0.666f * 0.015f, shift = 0.05f, row_blur = 0.175f;
    image_32 whole = input;
    image_8 kept;
    kv::shadow_artificial_sse2(view_of(whole), strength, blur, mask_blur, shift, row_blur, &kept);
    const QRect rect(380, 560, 500, 180);
    for (const int step : {2, 3, 5}) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int gw = (W - 1) / step + 2, gh = (H - 1) / step + 2;
        image_8 shadow(W, H), grid;
        std::fill_n(bytes_of(shadow), std::size_t(W) * H, u8(77));
        const std::thread::id caller = std::this_thread::get_id();
        bool elsewhere = false, outside = false;
        const kv::shadow_alpha_source samples = [&](QRect area, unsigned char* alpha, std::size_t pitch) {
            elsewhere |= std::this_thread::get_id() != caller;
            outside |= !QRect(0, 0, gw, gh).contains(area);
            for (int j = area.top(); j <= area.bottom(); ++j)
                for (int i = area.left(); i <= area.right(); ++i) {
                    const int x = std::min(i * step, W - 1), y = std::min(j * step, H - 1);
                    alpha[std::size_t(j - area.top()) * pitch + std::size_t(i - area.left())] =
                        bytes_of(input)[4 * (std::size_t(y) * W + x) + 3];
                }
        };
        ASSERT_TRUE(kv::shadow_rect_sampled(W, H, step, samples, strength, blur, mask_blur, shift, row_blur, grid,
                                            shadow, rect));
        EXPECT_FALSE(elsewhere);
        EXPECT_FALSE(outside);
        ASSERT_EQ(grid.size(), QSize(gw, gh));
        // What the picture shows: the alpha with the shadow laid over it.
        std::vector<int> errors;
        int shadowed = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int got = shadow.get(x, y).v;
                if (!rect.contains(x, y)) {
                    ASSERT_EQ(got, 77) << x << "," << y << ": written outside";
                    continue;
                }
                const int a = bytes_of(input)[4 * (std::size_t(y) * W + x) + 3], want = kept.get(x, y).v;
                if (a < 200 && want > 20) ++shadowed;
                errors.push_back(std::abs(std::min(a + got, 255) - std::min(a + want, 255)));
            }
        std::sort(errors.begin(), errors.end());
        double sum = 0;
        for (int e : errors) sum += e;
        EXPECT_GT(shadowed, 10000);
        EXPECT_LE(sum / double(errors.size()), 2.0);
        EXPECT_LE(errors[errors.size() * 99 / 100], 14);
        EXPECT_LE(errors.back(), 32);
        // The grid is kept: the next call writes into the same plane.
        const void* plane = grid.bits();
        ASSERT_TRUE(kv::shadow_rect_sampled(W, H, step, samples, strength, blur, mask_blur, shift, row_blur, grid,
                                            shadow, QRect(0, 0, 10, 10)));
        EXPECT_EQ(grid.bits(), plane);
    }
    image_8 grid, other(W - 1, H);
    EXPECT_FALSE(kv::shadow_rect_sampled(W, H, 1, {}, strength, blur, mask_blur, shift, row_blur, grid, kept, rect));
    EXPECT_FALSE(kv::shadow_rect_sampled(W, H, 2, {}, strength, blur, mask_blur, shift, row_blur, grid, other, rect));
    EXPECT_FALSE(grid.is_valid());
}

TEST(FilterShadow, KeptStepsGiveTheShadowOfAFreshCallAndAreTakenOnlyForTheSameAlphaBlursAndStripes) {
    const image_32 input = noise_image<image_32>(61, 47, 5, true);
    for (const bool avx2 : {false, true}) {
        if (avx2 && !has_avx2()) continue;
        stripes_scope scope(3);
        const auto fresh = [avx2](const image_32& in, float strength, float blur) {
            image_32 out = in;
            (avx2 ? kv::shadow_artificial_avx2 : kv::shadow_artificial_sse2)(view_of(out), strength, blur, 0.03f, 0.1f,
                                                                             0.2f, nullptr, {});
            return pixels_of(out);
        };
        kv::shadow_steps steps;
        image_8 kept;
        image_32 changed_alpha = input;
        bytes_of(changed_alpha)[4 * 100 + 3] ^= 0x40;
        struct row {
            const char* name;
            const image_32* in;
            float strength, blur;
            int taken;  // the count of calls that took kept results, after this one
        };
        const row rows[] = {{"first", &input, 1.5f, 0.05f, 0},
                            {"another strength", &input, 0.8f, 0.05f, 1},
                            {"the same again", &input, 0.8f, 0.05f, 2},
                            {"back to the first strength", &input, 1.5f, 0.05f, 3},
                            {"another shadow blur", &input, 1.5f, 0.08f, 3},
                            {"one alpha changed", &changed_alpha, 1.5f, 0.08f, 3},
                            {"that alpha again", &changed_alpha, 1.2f, 0.08f, 4}};
        for (const row& r : rows) {
            image_32 out = *r.in;
            EXPECT_TRUE(
                kv::shadow_artificial_kept(avx2, view_of(out), r.strength, r.blur, 0.03f, 0.1f, 0.2f, &kept, {}, steps))
                << r.name;
            EXPECT_EQ(fresh(*r.in, r.strength, r.blur), pixels_of(out)) << r.name;
            EXPECT_EQ(r.taken, steps.taken) << r.name;
            // What keep holds lays the same shadow again.
            image_32 relaid = *r.in;
            kv::shadow_apply_rect(view_of(relaid), kept, QRect(0, 0, 61, 47));
            if (!avx2) {
                EXPECT_EQ(pixels_of(out), pixels_of(relaid)) << r.name;
            }
        }
        // Stopped before laying, the picture is as it was and keep holds no shadow to lay again.
        image_32 stopped = changed_alpha;
        EXPECT_FALSE(kv::shadow_artificial_kept(
            avx2, view_of(stopped), 1.2f, 0.08f, 0.03f, 0.1f, 0.2f, &kept, [] { return false; }, steps));
        EXPECT_EQ(pixels_of(changed_alpha), pixels_of(stopped));
        image_32 after = changed_alpha;
        kv::shadow_artificial_kept(avx2, view_of(after), 1.2f, 0.08f, 0.03f, 0.1f, 0.2f, &kept, {}, steps);
        EXPECT_EQ(fresh(changed_alpha, 1.2f, 0.08f), pixels_of(after));
        // Under other stripes the box blurs round otherwise: the kept steps are not taken, and the shadow is that of a
        // fresh call under those stripes.
        for (const int n : {5, 1}) {
            stripes_scope other(n);
            const int taken = steps.taken;
            image_32 restriped = changed_alpha;
            kv::shadow_artificial_kept(avx2, view_of(restriped), 1.2f, 0.08f, 0.03f, 0.1f, 0.2f, &kept, {}, steps);
            EXPECT_EQ(taken, steps.taken) << n << " stripes";
            EXPECT_EQ(fresh(changed_alpha, 1.2f, 0.08f), pixels_of(restriped)) << n << " stripes";
        }
    }
}

// go_on may give back the kept planes while the chains run, or make another shadow with them there (an event pass
// that opens another photo): the chains write only planes of their own, which the call hands over once laid.
TEST(FilterShadow, WhatGoOnDoesWithTheKeptPlanesDoesNotReachTheChains) {
    image_32 input = noise_image<image_32>(61, 47, 5, true);
    image_32 other = noise_image<image_32>(53, 41, 9, true);
    for (const bool avx2 : {false, true}) {
        if (avx2 && !has_avx2()) continue;
        SCOPED_TRACE(avx2 ? "avx2" : "sse2");
        stripes_scope scope(3);
        const auto fresh = [avx2](const image_32& in, float strength) {
            image_32 out = in;
            (avx2 ? kv::shadow_artificial_avx2 : kv::shadow_artificial_sse2)(view_of(out), strength, 0.05f, 0.03f, 0.1f,
                                                                             0.2f, nullptr, {});
            return pixels_of(out);
        };
        const auto kept_call = [avx2](image_32& out, float strength, image_8& kept, kv::shadow_steps& steps,
                                      const std::function<bool()>& go_on) {
            return kv::shadow_artificial_kept(avx2, view_of(out), strength, 0.05f, 0.03f, 0.1f, 0.2f, &kept, go_on,
                                              steps);
        };
        kv::shadow_steps steps;
        image_8 kept;
        image_32 first = other;
        ASSERT_TRUE(kept_call(first, 1.5f, kept, steps, {}));
        ASSERT_TRUE(steps.blurred.is_valid());
        // Given back at every ask: the shadow is laid all the same, and its planes are kept for the next call.
        image_32 out = input;
        int asked = 0;
        EXPECT_TRUE(kept_call(out, 1.5f, kept, steps, [&] {
            ++asked;
            steps = kv::shadow_steps();
            kept = image_8();
            return true;
        }));
        EXPECT_GE(asked, 1);
        EXPECT_EQ(fresh(input, 1.5f), pixels_of(out));
        image_32 again = input;
        const int taken = steps.taken;
        EXPECT_TRUE(kept_call(again, 0.8f, kept, steps, {}));
        EXPECT_EQ(taken + 1, steps.taken);
        EXPECT_EQ(fresh(input, 0.8f), pixels_of(again));
        // Another picture's shadow made inside go_on, with the same planes given back first, which then stops this one:
        // the steps are the inner call's, and the picture is as it was.
        image_32 stopped = other;
        image_32 inner = input;
        bool inner_laid = false;
        EXPECT_FALSE(kept_call(stopped, 1.2f, kept, steps, [&] {
            if (!inner_laid) {
                steps = kv::shadow_steps();
                kept = image_8();
                inner_laid = kept_call(inner, 1.2f, kept, steps, {});
            }
            return false;
        }));
        EXPECT_TRUE(inner_laid);
        EXPECT_EQ(pixels_of(other), pixels_of(stopped));
        EXPECT_EQ(fresh(input, 1.2f), pixels_of(inner));
        // The inner call's shadow is laid again from what it kept.
        const int taken_inner = steps.taken;
        image_32 inner_again = input;
        EXPECT_TRUE(kept_call(inner_again, 1.2f, kept, steps, {}));
        EXPECT_EQ(taken_inner + 1, steps.taken);
        EXPECT_EQ(fresh(input, 1.2f), pixels_of(inner_again));
    }
}

// The AVX2 build's rounding follows the stripes alone: the same picture wherever its buffer lies in memory, as the
// SSE2 build's.
TEST(FilterShadow, TheShadowIsTheSameWhereverThePictureLiesInMemory) {
    const int w = 97, h = 53;
    image_32 input = noise_image<image_32>(w, h, 17, true);
    for (auto [name, shadow] : shadow_builds())
        for (const int n : {1, 3, 7}) {
            stripes_scope scope(n);
            std::vector<u8> first;
            for (const std::size_t misplace : {0, 4, 16, 20}) {
                std::vector<u8> buffer(std::size_t(4) * w * h + 64);
                u8* at =
                    buffer.data() + ((32 - (reinterpret_cast<std::uintptr_t>(buffer.data()) & 31)) & 31) + misplace;
                std::copy_n(bytes_of(input), std::size_t(4) * w * h, at);
                shadow(kv::image_access<kv::pixel_argb>{reinterpret_cast<kv::pixel_argb*>(at), w, h, 0}, 1.3f, 0.03f,
                       0.02f, 0.1f, 0.2f, nullptr, {});
                const std::vector<u8> out(at, at + std::size_t(4) * w * h);
                if (first.empty())
                    first = out;
                else
                    EXPECT_EQ(first, out) << name << ", " << n << " stripes, misplaced by " << misplace;
            }
        }
}

}  // namespace
