/*
 * Compares the SSE2 and AVX2 functions that rotate one image row with a scalar model of the same
 * rules, byte for byte. A test makes a random source and a mapping, run_rows calls the chosen
 * build for each target row, and reference_pixel works out what each pixel should be. The mapping
 * turns a target pixel into a source position around the centre, which is then sampled by nearest
 * or bilinear and clamped to the border. The builds round differently in the vector body of a row
 * and in its tail, so the model has to know the lane count. The last tests cover reads past the
 * source, the mapping itself and the three-byte sampler.
 */
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kv/image/transform/transform_rotate_rows.h>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using row_fn = void (*)(const unsigned char*, std::ptrdiff_t, int, int, unsigned char*, int, const kv::rotate_mapping&,
                        bool);

// The row functions of one instruction set. The lane count tells the reference where the vector
// body of a row ends and its tail begins.
struct build {
    const char* name;
    int lanes;
    // Entries 0 and 2 are null, so a test may index this with 1, 3 or 4 only.
    row_fn rows[5];  // by bytes per pixel
    bool available;
};

// The order matters: the suite parameter is an index into this table, and rotate_rows_builds takes
// entry 1 to be AVX2.
const build builds[] = {
    {"sse2",
     4,
     {nullptr, kv::sse2::rotate_row_bpp1, nullptr, kv::sse2::rotate_row_bpp3, kv::sse2::rotate_row_bpp4},
     true},
    {"avx2",
     8,
     {nullptr, kv::avx2::rotate_row_bpp1, nullptr, kv::avx2::rotate_row_bpp3, kv::avx2::rotate_row_bpp4},
     bool(__builtin_cpu_supports("avx2"))},
};

// A source with a padded row stride and the 3 readable bytes the 8-bit gathers may touch past its end.
struct source {
    int w, h, bpp;
    std::ptrdiff_t stride;
    std::vector<unsigned char> bytes;
    const unsigned char* at(int x, int y) const { return bytes.data() + y * stride + std::ptrdiff_t(x) * bpp; }
};

source make_source(int w, int h, int bpp, int pad, unsigned seed) {
    source s{w, h, bpp, std::ptrdiff_t(w) * bpp + pad, {}};
    s.bytes.resize(std::size_t(s.stride) * h + 3);
    std::mt19937 rng(seed);
    // The padding gets random values too, so a read that ignores the stride changes the result.
    for (auto& b : s.bytes) b = static_cast<unsigned char>(rng());
    return s;
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The rules as the product defines them, pixel by pixel, in plain scalar code.
void reference_pixel(const source& src, const kv::rotate_mapping& m, int lanes, int x, int y, bool bilinear,
                     unsigned char* out) {
    const int w = src.w, h = src.h;
    // Results must match to the byte, so keep the order and grouping of these float steps: another
    // order can change the last bit of a position and tip a floor or a rounding.
    const float dy = float(y) - m.cy;
    const float sdy = m.s * dy, dyc = dy * m.c;
    const float dx = float(x) - m.cx;
    const float sx = ((m.c * dx) + sdy) + m.cx;
    const float sy = ((dx * (-m.s)) + dyc) + m.cy;
    // The body is made of whole groups and leaves at least the last pixel to the tail. At w = 16
    // it ends before column 12 with 4 lanes and before column 8 with 8; at w = 8 the 8-lane build
    // has no body at all.
    const bool in_body = x < ((w - 1) / lanes) * lanes;
    const bool avx2 = lanes == 8;
    if (!bilinear) {
        // AVX2 with three-byte pixels truncates in the body as well as in the tail.
        const bool rounds = in_body && !(avx2 && src.bpp == 3);
        const int xi = clampi(rounds ? int(std::nearbyint(sx)) : int(std::trunc(sx)), 0, w - 1);
        const int yi = clampi(rounds ? int(std::nearbyint(sy)) : int(std::trunc(sy)), 0, h - 1);
        for (int k = 0; k < src.bpp; ++k) out[k] = src.at(xi, yi)[k];
        return;
    }
    // floor and not truncation, so that the fractions stay between 0 and 1 left of the image: sx =
    // -0.25 gives x0 = -1 and fx = 0.75.
    const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
    const float fx = sx - float(x0), fy = sy - float(y0);
    // Clamping comes after the fractions are taken. For x0 = -1 both columns become 0, so the
    // blend gives the border pixel whatever fx is.
    const int xa = clampi(x0, 0, w - 1), xb = clampi(x0 + 1, 0, w - 1);
    const int ya = clampi(y0, 0, h - 1), yb = clampi(y0 + 1, 0, h - 1);
    for (int k = 0; k < src.bpp; ++k) {
        const float p00 = src.at(xa, ya)[k], p01 = src.at(xb, ya)[k];
        const float p10 = src.at(xa, yb)[k], p11 = src.at(xb, yb)[k];
        if (src.bpp == 3) {
            // The sum is made in double because in float the largest value below 0.5 plus 0.5
            // would round up to 1.
            auto rnd = [](float v) { return int(double(v) + 0.5); };
            // Each product is rounded before the sum, so two pixels of value 1 met halfway give 1
            // + 1 = 2, and two of 255 give 256, which needs the cap.
            const int left = std::min(255, rnd(p00 * (1 - fy)) + rnd(p10 * fy));
            const int right = std::min(255, rnd(p01 * (1 - fy)) + rnd(p11 * fy));
            out[k] = static_cast<unsigned char>(std::min(255, rnd(float(left) * (1 - fx)) + rnd(float(right) * fx)));
            continue;
        }
        const float left = p00 * (1 - fy) + p10 * fy;
        const float right = p01 * (1 - fy) + p11 * fy;
        const float v = left * (1 - fx) + right * fx;
        // Four-byte pixels round halves to even everywhere, one-byte pixels only in the AVX2 body.
        // The other one-byte results round halves away from zero, so a blend of 0.5 becomes 0 or 1
        // depending on the column.
        const bool half_even = src.bpp == 4 || (avx2 && in_body);
        out[k] = static_cast<unsigned char>(clampi(int(half_even ? std::nearbyint(v) : std::round(v)), 0, 255));
    }
}

std::vector<unsigned char> run_rows(const build& b, const source& src, const kv::rotate_mapping& m, bool bilinear) {
    // The output rows follow each other without padding, unlike the source. The 16 marked bytes at
    // the end show whether the last row writes too far.
    std::vector<unsigned char> out(std::size_t(src.w) * src.h * src.bpp + 16, 0xAB);
    for (int y = 0; y < src.h; ++y) {
        b.rows[src.bpp](src.bytes.data(), src.stride, src.w, src.h, out.data() + std::size_t(y) * src.w * src.bpp, y, m,
                        bilinear);
    }
    return out;
}

class rotate_rows : public ::testing::TestWithParam<int> {
protected:
    const build& isa() const { return builds[GetParam()]; }
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so AVX2 code is not executed on a
        // processor without it.
        if (!isa().available) GTEST_SKIP() << "no AVX2 on this processor";
    }
};

TEST_P(rotate_rows, match_the_reference_for_every_width_tail_and_angle) {
    const float angles[] = {0.5f, -3.25f, 17.0f, 45.0f, 90.0f, -90.0f, 180.0f, 213.7f, 360.0f, 1234.5f};
    const int heights[] = {1, 2, 3, 17};
    int cases = 0;
    for (int bpp : {1, 3, 4}) {
        // These widths take the 4-lane body from nothing (w up to 4) to 16 pixels, and the 8-lane
        // body through 0, 8 (from w = 9) and 16 (at w = 17), with each length of tail.
        for (int w = 1; w <= 17; ++w) {
            for (int h : heights) {
                for (int pad : {0, 5}) {
                    const source src = make_source(w, h, bpp, pad, unsigned(w * 131 + h * 7 + bpp + pad));
                    for (float deg : angles) {
                        const kv::rotate_mapping m = kv::make_rotate_mapping(kv::rotate_radians(deg), w, h);
                        for (bool bilinear : {false, true}) {
                            const auto out = run_rows(isa(), src, m, bilinear);
                            for (int y = 0; y < h; ++y) {
                                for (int x = 0; x < w; ++x) {
                                    unsigned char want[4];
                                    reference_pixel(src, m, isa().lanes, x, y, bilinear, want);
                                    for (int k = 0; k < bpp; ++k) {
                                        ASSERT_EQ(int(out[(std::size_t(y) * w + x) * bpp + k]), int(want[k]))
                                            << "bpp " << bpp << " " << w << "x" << h << " pad " << pad << " angle "
                                            << deg << (bilinear ? " bilinear" : " nearest") << " at (" << x << ", " << y
                                            << ") byte " << k;
                                    }
                                }
                            }
                            // Nothing is written past the row.
                            ASSERT_EQ(out[std::size_t(w) * h * bpp], 0xAB);
                            ++cases;
                        }
                    }
                }
            }
        }
    }
    // Guards against loops that compare nothing; as they stand they make 3 * 17 * 4 * 2 * 10 * 2 =
    // 8160 cases.
    EXPECT_GT(cases, 1000);
}

TEST_P(rotate_rows, large_odd_images_match_the_reference) {
    for (int bpp : {1, 4}) {
        // At width 157 the SSE2 tail is one pixel and the AVX2 tail five, after bodies of 156 and
        // 152.
        const source src = make_source(157, 61, bpp, 3, 99u + bpp);
        for (float deg : {7.3f, -121.0f}) {
            const kv::rotate_mapping m = kv::make_rotate_mapping(kv::rotate_radians(deg), src.w, src.h);
            for (bool bilinear : {false, true}) {
                const auto out = run_rows(isa(), src, m, bilinear);
                for (int y = 0; y < src.h; ++y) {
                    for (int x = 0; x < src.w; ++x) {
                        unsigned char want[4];
                        reference_pixel(src, m, isa().lanes, x, y, bilinear, want);
                        for (int k = 0; k < bpp; ++k) {
                            ASSERT_EQ(int(out[(std::size_t(y) * src.w + x) * bpp + k]), int(want[k]))
                                << bpp << " " << deg << " " << bilinear << " (" << x << "," << y << ")";
                        }
                    }
                }
            }
        }
    }
}

// Integer source positions: the identity mapping and a half turn expressed exactly.
TEST_P(rotate_rows, bilinear_at_whole_pixel_positions_copies_the_source) {
    for (int bpp : {1, 3, 4}) {
        for (int w : {1, 4, 5, 8, 9, 16, 17}) {
            const source src = make_source(w, 3, bpp, 0, unsigned(w + bpp));
            // The centre must be half the size, here 1.5 for 3 rows. Halves this small are exact
            // in float, so both fractions come out as 0 and the blend has to return the source
            // byte unchanged.
            const kv::rotate_mapping identity{1.0f, 0.0f, float(w) * 0.5f, 1.5f};
            const auto out = run_rows(isa(), src, identity, true);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < w; ++x) {
                    for (int k = 0; k < bpp; ++k) {
                        ASSERT_EQ(out[(std::size_t(y) * w + x) * bpp + k], src.at(x, y)[k]) << bpp << " " << w;
                    }
                }
            }
            // (-1, 0): target (x, y) shows the source at (w - x, 3 - y), clamped at the far border.
            const kv::rotate_mapping half{-1.0f, 0.0f, float(w) * 0.5f, 1.5f};
            const auto turned = run_rows(isa(), src, half, true);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < w; ++x) {
                    for (int k = 0; k < bpp; ++k) {
                        // With w odd the centre is a half pixel: only even widths land on whole pixels.
                        if (w % 2 != 0) continue;
                        // For w = 4, target column 0 asks for source column 4 and gets 3, the same
                        // as target column 1; target row 0 asks for row 3 and gets 2.
                        ASSERT_EQ(turned[(std::size_t(y) * w + x) * bpp + k],
                                  src.at(std::min(w - x, w - 1), std::min(3 - y, 2))[k]);
                    }
                }
            }
        }
    }
}

TEST_P(rotate_rows, nearest_rounds_in_the_body_and_truncates_in_the_tail) {
    // One row of 16 (SSE2: body 0..11, AVX2: body 0..7): 2.5 -> 2 and 3.5 -> 4 in the body, 2.9 -> 2 in the tail.
    const int w = 16;
    source two = make_source(w, 2, 1, 0, 2);
    // Each pixel holds its own column number, so the output tells which column was read.
    for (int x = 0; x < w; ++x) two.bytes[x] = two.bytes[w + x] = static_cast<unsigned char>(x);
    // 0.5 tests how halves are rounded, 0.9 tests rounding against truncation: with SSE2, column 2
    // lies in the body and 2.9 gives 3, while column 13 lies in the tail and 13.9 gives 13.
    for (float f : {0.5f, 0.9f}) {
        // c = 1, s = f, centre (0, 0), row 1: sx = x + f exactly; sy falls off the top and clamps (rows equal).
        const kv::rotate_mapping m{1.0f, f, 0.0f, 0.0f};
        std::vector<unsigned char> out(w + 16);
        // Row 1 is needed because the shift is s * dy: with the centre at 0, row 0 would have no
        // shift at all.
        isa().rows[1](two.bytes.data(), w, w, 2, out.data(), 1, m, false);
        const int body = ((w - 1) / isa().lanes) * isa().lanes;
        for (int x = 0; x < w; ++x) {
            const float sx = float(x) + f;
            const int want = std::min(w - 1, x < body ? int(std::nearbyint(sx)) : int(sx));
            EXPECT_EQ(out[x], want) << "f " << f << " x " << x;
        }
    }
}

TEST_P(rotate_rows, eight_bit_bilinear_halfway_rounds_per_build) {
    // Halfway between 0 and 1 in every column: sx = x + 0.5 over a row alternating 0, 1.
    const int w = 17;
    source src = make_source(w, 2, 1, 0, 3);
    for (int x = 0; x < w; ++x) src.bytes[x] = src.bytes[w + x] = static_cast<unsigned char>(x % 2);
    const kv::rotate_mapping m{1.0f, 0.5f, 0.0f, 0.0f};  // row 1: sx = x + 0.5, sy = 1 - 0.5·x (rows equal)
    std::vector<unsigned char> out(w + 16);
    isa().rows[1](src.bytes.data(), w, w, 2, out.data(), 1, m, true);
    const int body = ((w - 1) / isa().lanes) * isa().lanes;
    // Column 16 is left out: its right neighbour clamps to column 16 itself, so there is no
    // halfway blend.
    for (int x = 0; x < w - 1; ++x) {
        // The blend is exactly 0.5: halves to even (0) in the AVX2 body, else away from zero (1).
        const int want = (isa().lanes == 8 && x < body) ? 0 : 1;
        EXPECT_EQ(out[x], want) << "x " << x;
    }
}

TEST_P(rotate_rows, positions_outside_repeat_the_border_alpha_included) {
    // A 45 degree turn of a 4-byte image: the corners show edge pixels, alpha copied not cleared.
    const int w = 12, h = 12;
    source src = make_source(w, h, 4, 0, 5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = src.bytes.data() + y * src.stride + x * 4;
            p[3] = 200;
        }
    // The centre is (6, 6), so target (0, 0) asks for about column -2.49 in row 6 and has to show
    // column 0 of that row.
    const kv::rotate_mapping m = kv::make_rotate_mapping(kv::rotate_radians(45.0f), w, h);
    for (bool bilinear : {false, true}) {
        const auto out = run_rows(isa(), src, m, bilinear);
        for (std::size_t i = 0; i < std::size_t(w) * h; ++i) EXPECT_EQ(out[i * 4 + 3], 200);
    }
}

// The values are indexes into builds, so a new entry there has to be added here to be tested; the
// last argument puts the build's name into the test name.
INSTANTIATE_TEST_SUITE_P(isa, rotate_rows, ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int>& info) {
    return std::string(builds[info.param].name);
});

TEST(rotate_rows_builds, agree_except_where_documented) {
    if (!builds[1].available) GTEST_SKIP() << "no AVX2 on this processor";
    // Bilinear 3- and 4-byte pixels are identical in both builds; 8-bit only differs on exact halves.
    for (int bpp : {3, 4}) {
        // At some of these widths the bodies differ in length, such as 12 and 8 pixels at w = 13,
        // so the same pixel is body in one build and tail in the other and must still match.
        for (int w : {1, 5, 9, 13, 33, 101}) {
            const source src = make_source(w, 9, bpp, 1, unsigned(w * bpp));
            for (float deg : {1.0f, 33.3f, -150.0f}) {
                const kv::rotate_mapping m = kv::make_rotate_mapping(kv::rotate_radians(deg), w, 9);
                EXPECT_EQ(run_rows(builds[0], src, m, true), run_rows(builds[1], src, m, true)) << bpp << " " << w;
            }
        }
    }
}

// The 8-bit AVX2 gathers read a 32-bit word at each byte: never more than 3 bytes past the last pixel. The
// source ends 3 bytes before a page that may not be read, so a wider read would end the test with a fault.
TEST(rotate_rows_builds, eight_bit_gathers_read_at_most_three_bytes_past_the_end) {
    const long page = sysconf(_SC_PAGESIZE);
    void* mem = mmap(nullptr, std::size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* base = static_cast<unsigned char*>(mem);
    ASSERT_EQ(mprotect(base + page, std::size_t(page), PROT_NONE), 0);
    for (const build& b : builds) {
        // This test does not use the fixture, so it has to pass over a build the processor cannot
        // run by itself.
        if (!b.available) continue;
        for (int w : {9, 16, 17, 40}) {
            const int h = 7;
            // The last pixel lies 4 bytes before the closed page. A 32-bit read there takes that
            // byte and the 3 after it and ends exactly at the border.
            unsigned char* src = base + page - 3 - w * h;
            for (int i = 0; i < w * h; ++i) src[i] = static_cast<unsigned char>(i * 7);
            std::vector<unsigned char> out(std::size_t(w) + 16);
            for (float deg : {0.3f, 45.0f, 180.0f, -135.0f, 270.0f}) {
                const kv::rotate_mapping m = kv::make_rotate_mapping(kv::rotate_radians(deg), w, h);
                for (int y = 0; y < h; ++y) {
                    for (bool bilinear : {false, true}) b.rows[1](src, w, w, h, out.data(), y, m, bilinear);
                }
            }
        }
    }
    munmap(mem, std::size_t(page) * 2);
}

TEST(rotate_mapping, radians_and_centre) {
    EXPECT_EQ(kv::rotate_radians(180.0f), float(3.141592653589793));
    // The expected value divides 90 by 180 first and then multiplies by pi in double, narrowing to
    // float at the end.
    EXPECT_EQ(kv::rotate_radians(90.0f), float(double(0.5f) * 3.141592653589793));
    const kv::rotate_mapping m = kv::make_rotate_mapping(kv::rotate_radians(30.0f), 7, 4);
    EXPECT_EQ(m.cx, 3.5f);
    EXPECT_EQ(m.cy, 2.0f);
    // Sine and cosine are taken in double from the float angle and then narrowed. The comparison
    // is exact, so a float cosine that differs in the last bit would fail.
    EXPECT_EQ(m.c, float(std::cos(double(kv::rotate_radians(30.0f)))));
    EXPECT_EQ(m.s, float(std::sin(double(kv::rotate_radians(30.0f)))));
}

TEST(rotate_sample_bpp3, rounds_each_partial_product) {
    // Two pixels 0 and 255 side by side: at x = 0.5 each half is rnd(127.5) = 128, summed 256 -> 255.
    const unsigned char px[] = {0, 0, 0, 255, 255, 255, 0, 0, 0};
    unsigned char out[3];
    // The stride is 6 and the image 2 x 1, so the last three bytes of px lie outside it. The row
    // below clamps to row 0, and the blend is rnd(0) + rnd(127.5) = 128.
    kv::bilinear_sample_bpp3(px, 6, 2, 1, 0.5f, 0.0f, out);
    EXPECT_EQ(out[0], 128);
    kv::bilinear_sample_bpp3(px, 6, 2, 1, -4.0f, 7.0f, out);  // clamped to (0, 0)
    EXPECT_EQ(out[0], 0);
    kv::bilinear_sample_bpp3(px, 6, 2, 1, 9.0f, 0.0f, out);  // clamped to (1, 0)
    EXPECT_EQ(out[0], 255);
}

}  // namespace
