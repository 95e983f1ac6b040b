/*
 * Checks image rotation for one, three and four bytes per pixel, on the SSE2 and the AVX2 build.
 * Half and quarter turns are compared with source pixels found by index arithmetic, other angles
 * with rows made by calling the row kernels directly. A run_settings object picks the thread count
 * and the build for its scope, so it has to be alive while rotated runs. The last test looks at
 * the bytes after the final pixel, which the AVX2 reads touch.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <kv/core/global_flags.h>
#include <kv/image/cpu/cpu_features.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/transform/transform_rotate_rows.h>

#include "instruction_set.h"
#include "transform_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using image1 = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image3 = kv::image_unified<kv::image_simple<3, unsigned char>>;
using image4 = kv::image_unified<kv::image_simple<4, unsigned char>>;

using kv_test::bytes_of;
using kv_test::random_image;

// Rows are taken to lie back to back without padding, so pixel (x, y) is y · width + x pixels from
// the start.
template <class Image>
const unsigned char* px(const Image& img, int x, int y) {
    return reinterpret_cast<const unsigned char*>(img.bits()) +
           (std::size_t(y) * img.width() + x) * img.bytes_per_pixel();
}

// Thread count and instruction set for one test; both are put back afterwards.
struct run_settings {
    run_settings(int threads, bool force_sse2) : cores(threads), build(force_sse2) {}
    kv_test::core_count cores;
    kv_test::instruction_set_scope build;
};

using kv_test::has_avx2;

TEST(rotated, zero_angles_copy_pixels_tags_and_flags) {
    image4 src = random_image<image4>(7, 5, 1);
    src.tags[QStringLiteral("Make")] = QStringLiteral("Test");
    src.is_jpeg = true;
    src.is_raw = true;
    // -0.0 compares equal to 0, and NaN and the infinities are no usable angle. For all five the
    // result is a copy, so asking for bilinear sampling changes no byte.
    for (float deg : {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        const image4 out = src.rotated(deg, true);
        EXPECT_EQ(bytes_of(out), bytes_of(src)) << deg;
        EXPECT_EQ(out.tags, src.tags);
        EXPECT_TRUE(out.is_jpeg);
        EXPECT_TRUE(out.is_raw);
        EXPECT_FALSE(out.is_tiff);
    }
    // 360 degrees is a turn like any other: the kernel runs, and tags and flags are gone.
    const image4 full = src.rotated(360.0f, false);
    EXPECT_TRUE(full.tags.empty());
    EXPECT_FALSE(full.is_jpeg);
    EXPECT_FALSE(full.is_raw);
    EXPECT_EQ(full.width(), 7);
    EXPECT_EQ(full.height(), 5);
}

TEST(rotated, half_and_quarter_turns_in_the_four_pixel_way) {
    for (bool sse2 : {true, false}) {
        if (!sse2 && !has_avx2()) continue;
        run_settings settings(3, sse2);
        const int w = 20, h = 11;
        const image1 src = random_image<image1>(w, h, 2);
        const image1 half = src.rotated(180.0f, false);
        // Only whole blocks of 4 (SSE2) or 8 (AVX2) pixels that fit in w - 1 are compared. For w =
        // 20 both give 16, so columns 16 to 19 are not checked here.
        const int body = ((w - 1) / (sse2 ? 4 : 8)) * (sse2 ? 4 : 8);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < body; ++x) {
                // A half turn maps x to w - x, one more than the mirrored index, and holds it at
                // the edge: columns 0 and 1 both show source column 19, rows 0 and 1 both source
                // row 10.
                EXPECT_EQ(*px(half, x, y), *px(src, std::min(w - x, w - 1), std::min(h - y, h - 1))) << x << "," << y;
            }
        }
        const int n = 16;
        // The result keeps the size of the source, so a square is used: a 20 x 11 image on its
        // side would not cover its own frame.
        const image1 sq = random_image<image1>(n, n, 3);
        const image1 quarter = sq.rotated(90.0f, false);
        const int body_n = ((n - 1) / (sse2 ? 4 : 8)) * (sse2 ? 4 : 8);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < body_n; ++x) {
                // Clockwise: target (x, y) shows source (y, n - x); the source's top ends up on the right.
                EXPECT_EQ(*px(quarter, x, y), *px(sq, y, std::min(n - x, n - 1))) << x << "," << y;
            }
        }
    }
}

// Each build of the member gives, for every store and thread count, the rows its row kernels give.
template <class Image>
void check_store(int bpp) {
    // By the block rule of the half-turn test, 1 and 3 give no whole block, 8 gives one SSE2 but
    // no AVX2 block, and 9 gives the first AVX2 block.
    for (int w : {1, 3, 8, 9, 17, 40}) {
        const int h = 13;
        const Image src = random_image<Image>(w, h, unsigned(w * 17 + bpp));
        for (float deg : {11.0f, -97.5f}) {
            for (bool bilinear : {false, true}) {
                // want[0] holds the SSE2 rows and want[1] the AVX2 rows. want[1] stays empty on a
                // machine without AVX2, so each use has to ask has_avx2 first.
                std::vector<unsigned char> want[2];
                for (int b = 0; b < 2; ++b) {
                    if (b == 1 && !has_avx2()) continue;
                    want[b].resize(std::size_t(w) * h * bpp);
                    const kv::rotate_mapping m = kv::make_rotate_mapping(kv::rotate_radians(deg), w, h);
                    for (int y = 0; y < h; ++y) {
                        auto row = bpp == 1   ? (b ? kv::avx2::rotate_row_bpp1 : kv::sse2::rotate_row_bpp1)
                                   : bpp == 3 ? (b ? kv::avx2::rotate_row_bpp3 : kv::sse2::rotate_row_bpp3)
                                              : (b ? kv::avx2::rotate_row_bpp4 : kv::sse2::rotate_row_bpp4);
                        row(reinterpret_cast<const unsigned char*>(src.bits()), std::ptrdiff_t(w) * bpp, w, h,
                            want[b].data() + std::size_t(y) * w * bpp, y, m, bilinear);
                    }
                }
                for (int threads : {1, 3, 8}) {
                    for (int b = 0; b < 2; ++b) {
                        if (b == 1 && !has_avx2()) continue;
                        // b == 0 forces SSE2, which matches the order in want.
                        run_settings settings(threads, b == 0);
                        EXPECT_EQ(bytes_of(src.rotated(deg, bilinear)), want[b])
                            << "bpp " << bpp << " w " << w << " " << deg << (bilinear ? " bilinear" : " nearest")
                            << " threads " << threads << (b ? " avx2" : " sse2");
                    }
                }
                // Nearest sampling and the one-byte store are left out of this comparison: there
                // each build is held only to its own kernels.
                if (has_avx2() && (bilinear && bpp != 1)) {
                    EXPECT_EQ(want[0], want[1]) << "bilinear " << bpp << "-byte pixels are the same in both builds";
                }
            }
        }
    }
}

TEST(rotated, every_store_matches_its_row_kernels_for_1_3_and_8_threads) {
    check_store<image1>(1);
    check_store<image3>(3);
    check_store<image4>(4);
}

TEST(rotated, images_without_pixels_stay_without_pixels) {
    for (auto size : {std::pair<int, int>{0, 5}, {5, 0}, {0, 0}}) {
        const image4 empty(size.first, size.second);
        const image4 out = empty.rotated(30.0f, true);
        EXPECT_EQ(out.width(), size.first);
        EXPECT_EQ(out.height(), size.second);
        EXPECT_FALSE(out.is_valid());
    }
}

TEST(rotated, get_bilinear_of_the_three_byte_store) {
    image3 img(2, 2, true);
    // Pixels start every 3 bytes and rows every 6, so offsets 0, 3, 6 and 9 are the red bytes of
    // the four pixels. The green check at the end needs the bytes not set here to be 0.
    auto* p = reinterpret_cast<unsigned char*>(img.bits());
    // Top row: red 0 then 255; bottom row: red 100 then 100.
    p[0] = 0;
    p[3] = 255;
    p[6] = 100;
    p[9] = 100;
    EXPECT_EQ(img.get_bilinear(0.5f, 0.0f).r, 128);  // rnd(127.5) + rnd(0) ... limited to 255
    EXPECT_EQ(img.get_bilinear(0.0f, 0.5f).r, 50);   // rnd(0) + rnd(50)
    EXPECT_EQ(img.get_bilinear(-3.0f, -3.0f).r, 0);  // clamped to (0, 0)
    EXPECT_EQ(img.get_bilinear(7.0f, 7.0f).r, 100);  // clamped to (1, 1)
    EXPECT_EQ(img.get_bilinear(0.5f, 0.0f).g, 0);
}

// The AVX2 8-bit gathers read a 32-bit word at the last pixel: the store's allocation must cover 3 more bytes.
TEST(rotated, eight_bit_gathers_stay_inside_the_allocation) {
    for (int w : {9, 16, 33}) {
        for (int h : {1, 2, 9}) {
            const image1 src = random_image<image1>(w, h, unsigned(w + h));
            const auto& buffer = src.buffer();
            const auto* first = reinterpret_cast<const unsigned char*>(buffer.data);
            const auto* block = static_cast<const unsigned char*>(buffer.memory);
            // The block is taken to be 32 bytes longer than the pixels. The last pixel is at first
            // + count - 1, and a 4-byte read there ends at first + count + 3.
            const std::size_t block_size = buffer.count + 32;
            EXPECT_LE(first + buffer.count + 3, block + block_size);
#if defined(__SANITIZE_ADDRESS__)
            // A null result means that no byte of the range is poisoned, the 3 bytes after the
            // pixels included.
            EXPECT_EQ(__asan_region_is_poisoned(const_cast<unsigned char*>(first), buffer.count + 3), nullptr);
#endif
            if (!has_avx2()) continue;
            // Turns whose samples reach the last pixel (bottom-right corner) in the body of every row.
            run_settings settings(2, false);
            for (float deg : {180.0f, 45.0f, -135.0f}) {
                const image1 out = src.rotated(deg, true);
                // The width is a token check: the point is to run the gathers, so that a sanitizer
                // build can stop on a read outside the block.
                EXPECT_EQ(out.width(), w);
            }
        }
    }
}

}  // namespace
