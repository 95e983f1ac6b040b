/*
 * Checks gamma, black and white stretch, orientation, fill and translation on images held in
 * FreeImage bitmaps and in QImages, where channel depth, row padding and shared pixels matter. The
 * 16-bit cases build an image from a formula, run one operation in place and read single channels
 * back through the scanlines. The tone cases among them repeat this with 1, 3 and 8 threads, and
 * the fixture clears that setting after each test. The QImage case assigns one image to several
 * others, changes those, and reads the first again.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/transform/transform_gamma.h>

#include "transform_test_support.h"

namespace {

using namespace kv_test;
using fi_image = kv::image_unified<kv::image_freeimage>;
using qt_image = kv::image_unified<kv::image_crossbreed>;

// A FreeImage image of 16-bit channels (8 bytes per pixel), words set by f(pixel index, word index).
template <class F>
fi_image deep(int w, int h, F f) {
    fi_image img(w, h);
    img.convert_to_bytes_per_pixel(8);
    EXPECT_EQ(img.bytes_per_pixel(), 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint16_t px[4];
            // The cast wraps modulo 65536, so callers may pass larger values. In the gamma test
            // pixel 76, channel 3 gives 75811, stored as 10275, which is why that test masks with
            // 0xFFFF.
            for (int c = 0; c < 4; ++c) px[c] = static_cast<std::uint16_t>(f(y * w + x, c));
            // memcpy moves the words because scanline() hands out bytes; it needs no alignment and
            // breaks no aliasing rule.
            std::memcpy(img.scanline(y) + x * 8, px, 8);
        }
    return img;
}

std::uint16_t word(const fi_image& img, int x, int y, int c) {
    std::uint16_t v;
    std::memcpy(&v, img.scanline(y) + x * 8 + c * 2, 2);
    return v;
}

class freeimage_store : public thread_counts {};

TEST_F(freeimage_store, sixteen_bit_gamma_uses_the_16_bit_table_and_keeps_alpha) {
    const auto t16 = kv::gamma_table_16bit(0.45454544f);
    std::vector<unsigned char> first;
    for (int n : {1, 3, 8}) {
        set_threads(n);
        fi_image img = deep(11, 7, [](int i, int c) { return i * 997 + c * 13; });
        img.gamma(0.45454544f);
        for (int i = 0; i < 77; ++i)
            for (int c = 0; c < 4; ++c) {
                const int v = (i * 997 + c * 13) & 0xFFFF;
                ASSERT_EQ(word(img, i % 11, i / 11, c), c == 3 ? v : t16[v]) << i << " " << c;
            }
        if (first.empty()) first = bytes_of(img);
        EXPECT_EQ(bytes_of(img), first);
    }
}

TEST_F(freeimage_store, sixteen_bit_stretch_keeps_the_brightest_pixels_white) {
    // 98 grey pixels and 2 at full white; 2 % puts black and white on both sides of the grey, so the factor
    // is 65535 / (2 / 3) and the white pixels' products lie far beyond the int range.
    for (int n : {1, 3, 8}) {
        set_threads(n);
        fi_image img = deep(10, 10, [](int i, int c) { return c == 3 ? 4242 : (i < 2 ? 65535 : 30000); });
        img.adjust_black_white(2.0f);
        EXPECT_EQ(word(img, 0, 0, 0), 65535);
        EXPECT_EQ(word(img, 1, 0, 2), 65535);
        // The grey lies midway between a black and a white that are 2 / 3 apart, so it maps to
        // half of 65535, 32767.5. The tolerance of 1 accepts either rounding.
        EXPECT_NEAR(word(img, 5, 5, 1), 32767, 1);
        EXPECT_EQ(word(img, 5, 5, 3), 4242);
    }
}

TEST_F(freeimage_store, both_depths_turn_with_their_profile) {
    for (int bpp : {4, 8}) {
        SCOPED_TRACE(bpp);
        fi_image img(3, 2);
        if (bpp == 8) img.convert_to_bytes_per_pixel(8);
        // Pixels differ by 2 and channels by 40, so a misplaced pixel or swapped channel shows. At
        // 8 bytes per pixel the sum reaches 484 and wraps to 228; the check below casts the same
        // way.
        set_bytes(img, [&](std::size_t k) { return 'a' * 2 + int(k / bpp) * 2 + int(k % bpp) * 40; });
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        img.set_icc_profile_handle(srgb);
        cmsCloseProfile(srgb);
        // The bytes are copied out first, since turning the image may replace the storage they lie
        // in.
        const std::vector<unsigned char> profile(
            static_cast<unsigned char*>(img.get_icc_profile()->data),
            static_cast<unsigned char*>(img.get_icc_profile()->data) + img.get_icc_profile()->size);
        img.tags["Orientation"] = "Rotate 270 CW";
        img.correct_orientation(6);  // counter-clockwise: c f / b e / a d
        ASSERT_EQ(img.bytes_per_pixel(), bpp);
        ASSERT_EQ(img.width(), 2);
        ASSERT_EQ(img.height(), 3);
        // Entry p is the source index of output pixel p, with a to f as 0 to 5. Output pixel 1 is
        // f, so order[1] is 5.
        const int order[6] = {2, 5, 1, 4, 0, 3};
        const auto b = bytes_of(img);
        for (int p = 0; p < 6; ++p)
            for (int c = 0; c < bpp; ++c)
                ASSERT_EQ(b[p * bpp + c], (unsigned char)('a' * 2 + order[p] * 2 + c * 40)) << p << " " << c;
        ASSERT_NE(img.get_icc_profile(), nullptr);
        EXPECT_EQ(std::vector<unsigned char>(
                      static_cast<unsigned char*>(img.get_icc_profile()->data),
                      static_cast<unsigned char*>(img.get_icc_profile()->data) + img.get_icc_profile()->size),
                  profile);
        EXPECT_NE(img.get_icc_profile_transform(), nullptr);
        EXPECT_EQ(img.tags.size(), 1u);
    }
}

TEST_F(freeimage_store, fill_and_translate_check_the_pixel_size_first) {
    fi_image img(5, 3);
    img.fill(kv::pixel_argb{1, 2, 3, 4});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(img.get(x, y).value(), 0x04030201u);
    img.get(0, 0) = kv::pixel_argb{9, 9, 9, 9};
    img.tags["a"] = "b";
    const fi_image same = img.translated(0, 0, kv::pixel_argb{});
    EXPECT_EQ(same.tags.size(), 1u);
    EXPECT_EQ(same.get(0, 0).b, 9);
    // The two offsets have opposite senses: the output takes source (x + dx, y - dy). With -1 and
    // 1, output (1, 1) shows source (0, 0), and (0, 0) falls outside and gets the fill.
    const fi_image moved = img.translated(-1, 1, kv::pixel_argb{7, 7, 7, 7});
    EXPECT_EQ(moved.get(1, 1).b, 9);
    EXPECT_EQ(moved.get(0, 0).b, 7);
    EXPECT_TRUE(moved.tags.empty());

    fi_image grey(7, 3, 1);  // 8-bit bitmap, rows padded to 8 bytes
    ASSERT_EQ(grey.bytes_per_pixel(), 1);
    EXPECT_THROW(grey.fill(kv::pixel_argb{}), std::string);
    EXPECT_THROW(grey.translated(1, 0, kv::pixel_argb{}), std::string);
    // The 8-bit bitmap's gamma maps its bytes through the 8-bit table.
    grey.scanline(2)[6] = 64;
    grey.gamma(0.5f);
    EXPECT_EQ(grey.scanline(2)[6], 128);
}

TEST(crossbreed_store, in_place_members_never_change_a_sharing_image) {
    qt_image a(6, 4);
    a.fill(kv::pixel_argb{100, 100, 100, 130});
    qt_image b;
    b = a;  // shares a's pixels
    b.gamma(0.45454544f);
    b.fill(kv::pixel_argb{1, 1, 1, 1});
    EXPECT_EQ(a.get(3, 2).value(), kv::pixel_argb({100, 100, 100, 130}).value());
    EXPECT_EQ(b.get(3, 2).value(), 0x01010101u);

    qt_image c;
    c = a;
    c.adjust_black_white(0.1f);
    EXPECT_EQ(a.get(0, 0).b, 100);
    // All 24 pixels are equal, yet the stretch still has a defined result, the middle of the
    // range, and alpha stays as it was.
    EXPECT_EQ(c.get(0, 0).b, 127);
    EXPECT_EQ(c.get(0, 0).a, 130);

    qt_image d;
    d = a;
    d.get(0, 0) = kv::pixel_argb{1, 2, 3, 4};
    d.correct_orientation(8);
    EXPECT_EQ(d.width(), 4);
    EXPECT_EQ(d.height(), 6);
    // The top left pixel ends at the top right, so 8 is the clockwise turn, the opposite of 6.
    EXPECT_EQ(d.get(3, 0).value(), kv::pixel_argb({1, 2, 3, 4}).value());
    EXPECT_EQ(d.format(), QImage::Format_ARGB32);
    EXPECT_EQ(a.width(), 6);

    const qt_image moved = a.translated(2, 0, kv::pixel_argb{5, 5, 5, 5});
    EXPECT_EQ(moved.get(3, 0).value(), a.get(5, 0).value());
    // Column 3 reads source column 5, the last of 6; column 4 would need column 6 and takes the
    // fill.
    EXPECT_EQ(moved.get(4, 0).value(), 0x05050505u);
}

}  // namespace
