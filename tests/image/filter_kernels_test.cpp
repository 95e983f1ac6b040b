// The filter kernels of both builds against plain scalar references that restate each path's conversion, the
// stripe layout of the striped processing and the row-group rules, plus the worked vectors of the filters.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kv/image/filter/filter_simd.h>

#include "instruction_set.h"

namespace {

using u8 = std::uint8_t;
using kv::filter_kernel_set;

using kv_test::has_avx2;

std::vector<const filter_kernel_set*> builds() {
    std::vector<const filter_kernel_set*> sets{&kv::sse2::filter_kernels()};
    if (has_avx2()) sets.push_back(&kv::avx2::filter_kernels());
    return sets;
}

bool is_avx2(const filter_kernel_set& k) { return std::string(k.name) == "avx2"; }

// ----------------------------------------------------------------------------------------------------------------
// A test image: rows `pitch` bytes apart (pitch >= width x bpp) so padded scan lines are covered.

struct image {
    int w = 0, h = 0, bpp = 1;
    std::ptrdiff_t pitch = 0;
    std::vector<u8> bytes;
    image() = default;
    image(int w_, int h_, int bpp_, int pad = 0) : w(w_), h(h_), bpp(bpp_), pitch(w_ * bpp_ + pad) {
        // The 0xA5 fill gives padding and unwritten rows a known value that tests can look for
        // later. The 64 bytes after the last row belong to the allocation, beyond what the rows
        // need.
        bytes.assign(static_cast<std::size_t>(pitch) * h + 64, 0xA5);
    }
    u8* row(int y) { return bytes.data() + y * pitch; }
    const u8* row(int y) const { return bytes.data() + y * pitch; }
    u8& at(int x, int y, int c = 0) { return row(y)[x * bpp + c]; }
    u8 at(int x, int y, int c = 0) const { return row(y)[x * bpp + c]; }
};

// Pixels only; padding bytes are compared separately where it matters.
bool same_pixels(const image& a, const image& b, std::string* where = nullptr) {
    for (int y = 0; y < a.h; ++y)
        for (int i = 0; i < a.w * a.bpp; ++i)
            if (a.row(y)[i] != b.row(y)[i]) {
                if (where)
                    *where = "byte " + std::to_string(i) + " of row " + std::to_string(y) + ": " +
                             std::to_string(a.row(y)[i]) + " vs " + std::to_string(b.row(y)[i]);
                return false;
            }
    return true;
}

enum class fill_kind { noise, mask, sparse_alpha };

void fill(image& img, fill_kind kind, unsigned seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < img.h; ++y)
        for (int i = 0; i < img.w * img.bpp; ++i) {
            u8 v = static_cast<u8>(rng());
            if (kind == fill_kind::mask) {
                // Mostly 0 or 255 with some soft values: exercises both sides of every threshold.
                const unsigned pick = rng() % 8;
                v = pick < 3 ? 0 : pick < 6 ? 255 : static_cast<u8>(rng());
            } else if (kind == fill_kind::sparse_alpha && (img.bpp == 1 || i % 4 == 3)) {
                // In 4-byte images only the alpha byte is thinned out, about one in three to 0;
                // the colour bytes stay noise. Zero alpha matters because the transparent blur
                // skips such pixels.
                v = (rng() % 3 == 0) ? 0 : v;
            }
            img.row(y)[i] = v;
        }
}

// Stripes of the striped processing: n - 1 of extent / n, the last takes the rest; empty ones are skipped.
std::vector<std::pair<int, int>> stripes(int first, int last, int n) {
    std::vector<std::pair<int, int>> out;
    const int extent = last - first + 1;
    // For 17 rows and n = 3 the size is 5, giving 0 ... 4, 5 ... 9 and 10 ... 16. For 2 rows and n
    // = 3 it is 0, so the first two stripes are empty and the last takes both rows.
    const int size = extent / n;
    for (int i = 0; i < n; ++i) {
        const int a = first + i * size;
        const int b = i == n - 1 ? last : first + (i + 1) * size - 1;
        if (b >= a) out.emplace_back(a, b);
    }
    return out;
}

// Both passes of one filter, stripe by stripe, as the separable frame runs them.
void run_kernels(filter_kernel_set::rows_fn rows, filter_kernel_set::columns_fn columns, image& img, image& tmp, int r,
                 int n_stripes) {
    // All row stripes must finish before a column stripe starts, because a column window can reach
    // rows of other stripes in tmp. The second pass goes back from tmp to img, so the result
    // replaces the input.
    for (auto [y1, y2] : stripes(0, img.h - 1, n_stripes))
        rows(img.row(0), img.pitch, tmp.row(0), tmp.pitch, img.w, y1, y2, r);
    for (auto [x1, x2] : stripes(0, img.w - 1, n_stripes))
        columns(tmp.row(0), tmp.pitch, img.row(0), img.pitch, img.h, x1, x2, 0, img.h - 1, r);
}

// ----------------------------------------------------------------------------------------------------------------
// References. Window sums come from prefix sums over the clamped line, a different route from the kernels'
// running sums; the conversions and path choices restate the filters' rules.

enum class conv { nearest, truncated, divided };

// Keeps one line as prefix sums plus its end samples, so a window of any radius costs a few
// operations. The line must not be empty, since front() and back() are read.
struct line_sums {
    std::vector<long long> prefix;  // prefix[k] = sum of s[0 .. k-1]
    int n;
    long long first, last;
    explicit line_sums(const std::vector<int>& s) : prefix(s.size() + 1, 0), n(static_cast<int>(s.size())) {
        for (std::size_t i = 0; i < s.size(); ++i) prefix[i + 1] = prefix[i] + s[i];
        first = s.front();
        last = s.back();
    }
    // Sum of s[clamp(k, 0, n - 1)] over k = p - r ... p + r.
    int window(int p, int r) const {
        // The window splits into copies of the first sample, copies of the last and the part
        // inside the line. For (10, 20, 30), p = 0 and r = 5 it runs from -5 to 5: 5 * 10 on the
        // left, 60 inside and 3 * 30 on the right make 200.
        const long long a = p - r, b = p + r;
        long long sum = 0;
        if (a < 0) sum += first * (std::min<long long>(b, -1) - a + 1);
        if (b > n - 1) sum += last * (b - std::max<long long>(a, n) + 1);
        const long long lo = std::max<long long>(a, 0), hi = std::min<long long>(b, n - 1);
        if (hi >= lo) sum += prefix[hi + 1] - prefix[lo];
        return static_cast<int>(sum);
    }
};

// Except in the divided case the sum is multiplied by a single-precision reciprocal. With r = 5 a
// sum of 240 is about 21.8: nearest gives 22, truncated and divided give 21. The product can also
// land just under a whole number, and truncation then loses one: a uniform 1 with r = 20 becomes
// 0.
int convert_mean(int sum, int r, conv c) {
    const float q = 1.0f / static_cast<float>(2 * r + 1);
    const float f = static_cast<float>(sum) * q;
    switch (c) {
        case conv::nearest:
            return static_cast<int>(std::nearbyint(f));
        case conv::truncated:
            return static_cast<int>(f);
        case conv::divided:
            return sum / (2 * r + 1);
    }
    return -1;
}

// Rounds down for negative a too, where the built-in division rounds towards zero: floor_div(-1,
// 8) is -1, not 0. The group limits need this for stripes that end in the first rows. b must be
// positive.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// 8-bit box blur and 4-byte transparent blur put different rows into AVX2 8-row groups.
bool in_box_group(int y, int y1, int y2) {
    // A group counts when its first row does not pass the limit. For rows 0 ... 16 the limit is 8,
    // so row 16 is left over. The limit follows the absolute row y2, not the stripe's length: 3
    // ... 10 are eight rows, but the limit is 0 and no group forms.
    const int limit = floor_div(y2 - 7, 8) * 8;
    return y1 + 8 * ((y - y1) / 8) <= limit;
}
bool in_transparent_group(int y, int y1, int y2) {
    // This limit is 8 lower than the box blur's when y2 is 8k + 7 and equal to it otherwise. For
    // rows 0 ... 7 it is -8, so no group forms here although the box blur has one.
    const int limit = 8 * floor_div(y2, 8) - 8;
    return y1 + 8 * ((y - y1) / 8) <= limit;
}
int group_width(bool avx2) { return avx2 ? 32 : 16; }

std::vector<int> row_values(const image& img, int y, int c, int step = 0) {
    std::vector<int> v(img.w);
    for (int x = 0; x < img.w; ++x) v[x] = img.at(x, y, c);
    (void)step;
    return v;
}
std::vector<int> column_values(const image& img, int x, int c) {
    std::vector<int> v(img.h);
    for (int y = 0; y < img.h; ++y) v[y] = img.at(x, y, c);
    return v;
}

image reference_box(const image& in, int r, bool avx2, int n_stripes) {
    // The row pass fills tmp from in, and the column pass fills out from tmp. The values in
    // between are whole bytes, so the rounding of the first pass carries into the second and each
    // has to match the kernels.
    image tmp = in, out = in;
    const int channels = in.bpp;
    for (auto [y1, y2] : stripes(0, in.h - 1, n_stripes))
        for (int y = y1; y <= y2; ++y)
            for (int c = 0; c < channels; ++c) {
                const line_sums s(row_values(in, y, c));
                // The 4-byte blur rounds its rows to nearest in both builds. The 8-bit blur does
                // so only in AVX2 row groups and truncates elsewhere, so the stripe bounds affect
                // the bytes.
                const conv k = channels == 4                       ? conv::nearest
                               : (avx2 && in_box_group(y, y1, y2)) ? conv::nearest
                                                                   : conv::truncated;
                for (int x = 0; x < in.w; ++x) tmp.at(x, y, c) = static_cast<u8>(convert_mean(s.window(x, r), r, k));
            }
    for (auto [x1, x2] : stripes(0, in.w - 1, n_stripes)) {
        const int m = x2 - x1 + 1, G = group_width(avx2);
        for (int x = x1; x <= x2; ++x)
            for (int c = 0; c < channels; ++c) {
                const line_sums s(column_values(tmp, x, c));
                // Groups are counted from the stripe's own first column, in pixels. Of 50 columns,
                // 48 are grouped in the SSE2 build and 32 in the AVX2 build; the rest take the
                // leftover rule.
                const bool grouped = x - x1 < G * (m / G);
                const conv k = grouped ? conv::nearest : channels == 4 ? conv::divided : conv::truncated;
                for (int y = 0; y < in.h; ++y) out.at(x, y, c) = static_cast<u8>(convert_mean(s.window(y, r), r, k));
            }
    }
    return out;
}

struct transparent_k {
    int n;
    float s1, c1, s2, s4;
    int c4;
    explicit transparent_k(int r) {
        n = 255 * (2 * r + 1);
        s1 = 255.0f / static_cast<float>(n);
        c1 = 0.5f * static_cast<float>(n);
        s2 = 255.0f / (static_cast<float>(n) - c1);
        c4 = static_cast<int>(0.5f * static_cast<float>(n));
        s4 = 255.0f / static_cast<float>(n - c4);
    }
};

int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

image reference_transparent(const image& in, int r, bool avx2, int n_stripes) {
    const transparent_k k(r);
    image tmp = in, out = in;
    // The 8-bit path truncates everywhere and uses neither the stripes nor the build, which fits
    // its builds_agree entry in the table of operations.
    if (in.bpp == 1) {
        for (int y = 0; y < in.h; ++y) {
            const line_sums s(row_values(in, y, 0));
            for (int x = 0; x < in.w; ++x)
                tmp.at(x, y) =
                    in.at(x, y) == 0
                        ? 0
                        : static_cast<u8>(clamp255(static_cast<int>(static_cast<float>(s.window(x, r)) * k.s1)));
        }
        // out starts as a copy of in, so where the row pass left 0 the input value survives. That
        // covers the 0 pixels and also small values whose row mean truncates to 0.
        for (int x = 0; x < in.w; ++x) {
            const line_sums s(column_values(tmp, x, 0));
            for (int y = 0; y < in.h; ++y)
                if (tmp.at(x, y) != 0)
                    out.at(x, y) =
                        static_cast<u8>(clamp255(static_cast<int>((static_cast<float>(s.window(y, r)) - k.c1) * k.s2)));
        }
        return out;
    }
    // Both 4-byte passes use this mapping, so a window below half is cut to 0 already in the row
    // pass. With r = 1 a sum of 510 gives (510 - 382) * 255 / 383 = 85.2, so 85 in either
    // conversion.
    auto remap = [&](int sum, conv c) {
        const float f = static_cast<float>(sum - k.c4) * k.s4;
        return clamp255(c == conv::nearest ? static_cast<int>(std::nearbyint(f)) : static_cast<int>(f));
    };
    for (auto [y1, y2] : stripes(0, in.h - 1, n_stripes))
        for (int y = y1; y <= y2; ++y) {
            const line_sums s(row_values(in, y, 3));
            const conv c = avx2 && in_transparent_group(y, y1, y2) ? conv::nearest : conv::truncated;
            for (int x = 0; x < in.w; ++x)
                if (in.at(x, y, 3) != 0) tmp.at(x, y, 3) = static_cast<u8>(remap(s.window(x, r), c));
        }
    for (auto [x1, x2] : stripes(0, in.w - 1, n_stripes)) {
        const int m = x2 - x1 + 1, G = group_width(avx2);
        for (int x = x1; x <= x2; ++x) {
            const line_sums s(column_values(tmp, x, 3));
            const conv c = x - x1 < G * (m / G) ? conv::nearest : conv::truncated;
            for (int y = 0; y < in.h; ++y)
                if (tmp.at(x, y, 3) != 0) {
                    // tmp still holds the input's colours, so only alpha can change. A pixel whose
                    // alpha became 0 in the row pass is skipped and keeps its input alpha in out.
                    for (int ch = 0; ch < 3; ++ch) out.at(x, y, ch) = tmp.at(x, y, ch);
                    out.at(x, y, 3) = static_cast<u8>(remap(s.window(y, r), c));
                }
        }
    }
    return out;
}

// The erosion by its definition: 0 where the clamped square holds a 0, else unchanged.
image reference_shrink(const image& in, int r) {
    // Zeros go to out while the search reads in, so a new 0 does not spread further.
    image out = in;
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            bool zero = false;
            for (int yy = std::max(0, y - r); yy <= std::min(in.h - 1, y + r) && !zero; ++yy)
                for (int xx = std::max(0, x - r); xx <= std::min(in.w - 1, x + r); ++xx)
                    if (in.at(xx, yy) == 0) {
                        zero = true;
                        break;
                    }
            if (zero) out.at(x, y) = 0;
        }
    return out;
}

// ----------------------------------------------------------------------------------------------------------------

enum class op { box_u8, box_argb, transparent_u8, transparent_argb, shrink_u8 };

struct op_info {
    op which;
    const char* name;
    int bpp;
    fill_kind kind;
    bool builds_agree;  // the two builds must give the same bytes
};

// The two entries marked as agreeing have references that use neither build nor stripes. The other
// three depend on column groups of 16 or 32, and box_u8 and transparent_argb on AVX2 row groups as
// well.
const op_info ops[] = {
    {op::box_u8, "box_u8", 1, fill_kind::noise, false},
    {op::box_argb, "box_argb", 4, fill_kind::noise, false},
    {op::transparent_u8, "transparent_u8", 1, fill_kind::mask, true},
    {op::transparent_argb, "transparent_argb", 4, fill_kind::sparse_alpha, false},
    {op::shrink_u8, "shrink_u8", 1, fill_kind::mask, true},
};

// Works on a copy, so the caller can still compare the input with the result. tmp has its own
// padding, which shows up a kernel that mixes the two pitches.
image run_op(const op_info& o, const filter_kernel_set& k, const image& in, int r, int n_stripes, int tmp_pad) {
    image img = in;
    image tmp(in.w, in.h, in.bpp, tmp_pad);
    switch (o.which) {
        case op::box_u8:
            run_kernels(k.blur_box_u8_rows, k.blur_box_u8_columns, img, tmp, r, n_stripes);
            break;
        case op::box_argb:
            run_kernels(k.blur_box_argb_rows, k.blur_box_argb_columns, img, tmp, r, n_stripes);
            break;
        case op::transparent_u8:
            run_kernels(k.blur_transparent_u8_rows, k.blur_transparent_u8_columns, img, tmp, r, n_stripes);
            break;
        case op::transparent_argb:
            run_kernels(k.blur_transparent_argb_rows, k.blur_transparent_argb_columns, img, tmp, r, n_stripes);
            break;
        case op::shrink_u8:
            run_kernels(k.shrink_u8_rows, k.shrink_u8_columns, img, tmp, r, n_stripes);
            break;
    }
    return img;
}

// The stripe count must be the one the kernels ran with, since the box and 4-byte transparent
// rules restart their groups at each stripe.
image reference_op(const op_info& o, const image& in, int r, bool avx2, int n_stripes) {
    switch (o.which) {
        case op::box_u8:
        case op::box_argb:
            return reference_box(in, r, avx2, n_stripes);
        case op::transparent_u8:
        case op::transparent_argb:
            return reference_transparent(in, r, avx2, n_stripes);
        case op::shrink_u8:
            return reference_shrink(in, r);
    }
    return in;
}

struct shape {
    int w, h;
};

// Every kernel against its reference over a table of shapes, radii and stripe counts, with padded rows.
TEST(FilterKernels, MatchScalarReferences) {
    // Widths 1 to 65 pass through each remainder of the 16- and 32-column groups, and height 17
    // leaves one row after two groups of eight.
    std::vector<shape> shapes;
    for (int w = 1; w <= 65; ++w)
        for (int h : {1, 2, 3, 17}) shapes.push_back({w, h});
    for (shape s : {shape{131, 9}, shape{67, 40}, shape{257, 23}, shape{33, 64}, shape{8, 24}}) shapes.push_back(s);

    unsigned seed = 1;
    for (const op_info& o : ops)
        for (const filter_kernel_set* k : builds())
            for (shape s : shapes) {
                // A reduced set of radii and stripe counts for the narrow shapes keeps the suite quick.
                const bool big = s.w > 65 || s.h > 17;
                // Radius 300 exceeds both sides of the big shapes, so each window there runs past
                // both ends of its line.
                const std::vector<int> radii = big ? std::vector<int>{1, 2, 20, 300} : std::vector<int>{1, 2, 20};
                const std::vector<int> counts = big ? std::vector<int>{1, 2, 3, 8} : std::vector<int>{1, 3};
                // The padding cycles through 0, 3 and 6 bytes as the seed moves on, so 4-byte rows
                // also start at addresses that are not multiples of four.
                image in(s.w, s.h, o.bpp, (seed % 3) * 3);
                fill(in, o.kind, seed++);
                for (int r : radii)
                    for (int n : counts) {
                        const image got = run_op(o, *k, in, r, n, o.bpp == 1 ? 3 * s.w : 0);
                        const image want = reference_op(o, in, r, is_avx2(*k), n);
                        std::string where;
                        ASSERT_TRUE(same_pixels(got, want, &where))
                            << o.name << " " << k->name << " " << s.w << "x" << s.h << " r=" << r << " stripes=" << n
                            << ": " << where;
                        // Padding of the image's rows is never written.
                        for (int y = 0; y < in.h; ++y)
                            ASSERT_EQ(0, std::memcmp(got.row(y) + in.w * in.bpp, in.row(y) + in.w * in.bpp,
                                                     in.pitch - in.w * in.bpp));
                    }
            }
}

// Where the rules say so, the builds give the same bytes for every stripe layout.
TEST(FilterKernels, BuildsAgreeWhereExact) {
    if (!has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    for (const op_info& o : ops) {
        if (!o.builds_agree) continue;
        for (shape s : {shape{61, 19}, shape{8, 8}, shape{100, 33}})
            for (int r : {1, 5, 64})
                for (int n : {1, 2, 7}) {
                    image in(s.w, s.h, o.bpp);
                    fill(in, o.kind, 77 + r + n);
                    // One run uses n stripes and the other a single one, so the check covers the
                    // stripe layout as well as the build.
                    const image a = run_op(o, kv::sse2::filter_kernels(), in, r, n, 0);
                    const image b = run_op(o, kv::avx2::filter_kernels(), in, r, 1, 0);
                    EXPECT_TRUE(same_pixels(a, b)) << o.name << " r=" << r << " n=" << n;
                }
    }
    // The 4-byte box blur's row kernels are the same in both builds.
    image in(37, 21, 4), ta(37, 21, 4), tb(37, 21, 4);
    fill(in, fill_kind::noise, 5);
    kv::sse2::filter_kernels().blur_box_argb_rows(in.row(0), in.pitch, ta.row(0), ta.pitch, in.w, 0, in.h - 1, 3);
    kv::avx2::filter_kernels().blur_box_argb_rows(in.row(0), in.pitch, tb.row(0), tb.pitch, in.w, 0, in.h - 1, 3);
    EXPECT_TRUE(same_pixels(ta, tb));
}

// Column kernels over a band of rows that does not start at row 0 keep their windows on the whole image.
TEST(FilterKernels, ColumnWindowsUseWholeImage) {
    for (const filter_kernel_set* k : builds()) {
        image in(40, 30, 1), out(40, 30, 1), full(40, 30, 1);
        fill(in, fill_kind::noise, 9);
        k->blur_box_u8_columns(in.row(0), in.pitch, full.row(0), full.pitch, in.h, 0, 39, 0, 29, 4);
        // With r = 4 the rows 11 ... 13 need input rows 7 ... 17. A kernel that clamped its window
        // to the band would differ from the full run.
        k->blur_box_u8_columns(in.row(0), in.pitch, out.row(0), out.pitch, in.h, 0, 39, 11, 13, 4);
        for (int y = 11; y <= 13; ++y) EXPECT_EQ(0, std::memcmp(out.row(y), full.row(y), 40)) << k->name;
        EXPECT_EQ(0xA5, out.at(0, 10));
        EXPECT_EQ(0xA5, out.at(0, 14));
    }
}

// ----------------------------------------------------------------------------------------------------------------
// Worked vectors.

image from_rows(const std::vector<std::vector<int>>& rows, int bpp = 1, int channel = 0, int other = 0) {
    // The first row sets the width, so it must not be empty and the others must be at least as
    // long. With other = 40 and the values in channel 3, the colours are 40, 41 and 42.
    image img(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), bpp);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            for (int c = 0; c < bpp; ++c) img.at(x, y, c) = static_cast<u8>(c == channel ? rows[y][x] : other + c);
    return img;
}

std::vector<int> row_of(const image& img, int y, int c = 0) { return row_values(img, y, c); }

TEST(FilterKernels, BoxBlurWorkedRows) {
    const auto& sse2 = kv::sse2::filter_kernels();
    // (10, 20, 30) with r = 5: sums 200, 220, 240 over 11 samples.
    image in = from_rows({{10, 20, 30}}), tmp(3, 1, 1);
    // Divided by 11 the sums are about 18.2, 20 and 21.8, so only the last sample tells truncation
    // (21) from rounding to nearest (22).
    sse2.blur_box_u8_rows(in.row(0), in.pitch, tmp.row(0), tmp.pitch, 3, 0, 0, 5);
    EXPECT_EQ((std::vector<int>{18, 20, 21}), row_of(tmp, 0));  // truncated
    image in4 = from_rows({{10, 20, 30}}, 4, 1), tmp4(3, 1, 4);
    sse2.blur_box_argb_rows(in4.row(0), in4.pitch, tmp4.row(0), tmp4.pitch, 3, 0, 0, 5);
    EXPECT_EQ((std::vector<int>{18, 20, 22}), row_of(tmp4, 0, 1));  // nearest
    if (has_avx2()) {
        // Eight equal rows 0 ... 7 form one AVX2 group, converted to nearest.
        image in8 = from_rows(std::vector<std::vector<int>>(8, {10, 20, 30})), tmp8(3, 8, 1);
        // With y2 = 7 the box limit is 0, so the group starting at row 0 counts; with seven rows
        // there would be none.
        kv::avx2::filter_kernels().blur_box_u8_rows(in8.row(0), in8.pitch, tmp8.row(0), tmp8.pitch, 3, 0, 7, 5);
        for (int y = 0; y < 8; ++y) EXPECT_EQ((std::vector<int>{18, 20, 22}), row_of(tmp8, y));
    }
    for (const filter_kernel_set* k : builds()) {
        image step = from_rows({{0, 0, 0, 255, 255, 255}}), t(6, 1, 1);
        k->blur_box_u8_rows(step.row(0), step.pitch, t.row(0), t.pitch, 6, 0, 0, 1);
        EXPECT_EQ((std::vector<int>{0, 0, 85, 170, 255, 255}), row_of(t, 0));
    }
}

TEST(FilterKernels, BoxBlurUniformValues) {
    // A uniform 1 with r = 20 truncates to 0 in the 8-bit one-at-a-time paths but stays 1 in the 4-byte blur.
    for (const filter_kernel_set* k : builds()) {
        // The image is smaller than an eight-row or a 16-column group, so the AVX2 build truncates
        // here as well.
        image u8img(5, 3, 1), u8tmp(5, 3, 1);
        std::fill(u8img.bytes.begin(), u8img.bytes.end(), 1);
        run_kernels(k->blur_box_u8_rows, k->blur_box_u8_columns, u8img, u8tmp, 20, 1);
        for (int y = 0; y < 3; ++y) EXPECT_EQ((std::vector<int>(5, 0)), row_of(u8img, y)) << k->name;

        image argb(5, 3, 4), argb_tmp(5, 3, 4);
        std::fill(argb.bytes.begin(), argb.bytes.end(), 1);
        run_kernels(k->blur_box_argb_rows, k->blur_box_argb_columns, argb, argb_tmp, 20, 1);
        for (int c = 0; c < 4; ++c) EXPECT_EQ((std::vector<int>(5, 1)), row_of(argb, 2, c)) << k->name;

        // With r = 23 the 47 samples sum to 94, and the single-precision product falls just under
        // 2, so truncation gives 1.
        image two(3, 1, 1), t2(3, 1, 1);
        std::fill(two.bytes.begin(), two.bytes.end(), 2);
        k->blur_box_u8_rows(two.row(0), two.pitch, t2.row(0), t2.pitch, 3, 0, 0, 23);
        EXPECT_EQ((std::vector<int>{1, 1, 1}), row_of(t2, 0));
    }
    // A 1 x 1 image keeps its sample in the nearest and divided paths.
    for (const filter_kernel_set* k : builds()) {
        image one(1, 1, 4), t(1, 1, 4);
        for (int c = 0; c < 4; ++c) one.at(0, 0, c) = static_cast<u8>(37 * c + 3);
        // All 19 samples of a window are the same pixel. The row pass rounds to nearest, and the
        // lone column is a leftover that divides in integers, so the value comes back exactly.
        run_kernels(k->blur_box_argb_rows, k->blur_box_argb_columns, one, t, 9, 1);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(37 * c + 3, one.at(0, 0, c));
    }
}

TEST(FilterKernels, TransparentWorkedVectors) {
    for (const filter_kernel_set* k : builds()) {
        auto run8 = [&](image img, int r) {
            image tmp(img.w, img.h, 1);
            run_kernels(k->blur_transparent_u8_rows, k->blur_transparent_u8_columns, img, tmp, r, 1);
            return std::make_pair(tmp, img);
        };
        const std::vector<int> step{0, 0, 0, 255, 255, 255, 255};
        // At x = 3 the row window holds two 255s out of three: 510 / 3 = 170. The rows are equal,
        // so the column sum is again 510, and (510 - 382.5) * 255 / 382.5 = 85. x = 2 stays 0,
        // because 0 pixels are not blurred.
        auto [t1, r1] = run8(from_rows({step, step, step}), 1);
        EXPECT_EQ((std::vector<int>{0, 0, 0, 170, 255, 255, 255}), row_of(t1, 1));
        EXPECT_EQ((std::vector<int>{0, 0, 0, 85, 255, 255, 255}), row_of(r1, 1));
        auto [t2, r2] = run8(from_rows({step, step, step}), 2);
        EXPECT_EQ((std::vector<int>{0, 0, 0, 153, 204, 255, 255}), row_of(t2, 1));
        EXPECT_EQ((std::vector<int>{0, 0, 0, 51, 153, 255, 255}), row_of(r2, 1));

        // The middle 0 stays 0 though its window sums to 510. At the ends the outer sample is
        // repeated, which gives 510 as well.
        auto [e1, edge] = run8(from_rows({{255, 0, 255}}), 1);
        EXPECT_EQ((std::vector<int>{170, 0, 170}), row_of(e1, 0));

        // All 255 with r = 20 ends as 252 (single precision just below the integers).
        image all(9, 5, 1);
        std::fill(all.bytes.begin(), all.bytes.end(), 255);
        // The row pass already loses one to truncation, 255 to 254. The column sum 254 * 41 =
        // 10414 maps to 253 on paper, but single precision falls just below, so 252 remains.
        auto [ta, ra] = run8(all, 20);
        EXPECT_EQ(254, ta.at(4, 2));
        EXPECT_EQ(252, ra.at(4, 2));
        EXPECT_EQ(252, ra.at(0, 0));

        // A single non-zero pixel: 255 and 3 vanish, 1 and 2 keep their value (row mean truncates to 0).
        for (auto [v, want] : {std::pair{255, 0}, {3, 0}, {2, 2}, {1, 1}}) {
            // 255 has a row mean of 85, whose column sum is below half and clamps to 0; 3 has 1
            // and goes the same way. For 1 and 2 the row pass leaves 0, so the column pass skips
            // the pixel.
            image dot(5, 5, 1);
            std::fill(dot.bytes.begin(), dot.bytes.end(), 0);
            dot.at(2, 2) = static_cast<u8>(v);
            EXPECT_EQ(want, run8(dot, 1).second.at(2, 2)) << v;
        }

        // The same step in the alpha of a 4-byte image; the colour bytes never change.
        auto run32 = [&](image img, int r) {
            image tmp(img.w, img.h, 4);
            run_kernels(k->blur_transparent_argb_rows, k->blur_transparent_argb_columns, img, tmp, r, 1);
            return std::make_pair(tmp, img);
        };
        // Here the row pass subtracts the midpoint too, so 510 gives 85 instead of 170. Three rows
        // of 85 sum to 255, below 382, and the column pass ends at 0.
        auto [a1t, a1] = run32(from_rows({step, step, step}, 4, 3, 40), 1);
        EXPECT_EQ((std::vector<int>{0, 0, 0, 85, 255, 255, 255}), row_of(a1t, 1, 3));
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 255, 255, 255}), row_of(a1, 1, 3));
        auto [a2t, a2] = run32(from_rows({step, step, step}, 4, 3, 40), 2);
        EXPECT_EQ((std::vector<int>{0, 0, 0, 51, 153, 255, 255}), row_of(a2t, 1, 3));
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 51, 255, 255}), row_of(a2, 1, 3));
        for (int c = 0; c < 3; ++c) EXPECT_EQ(std::vector<int>(7, 40 + c), row_of(a2, 1, c));

        // Lines on transparent ground: a horizontal one vanishes, a vertical one stays.
        image hline(5, 5, 4), vline(5, 5, 4);
        std::fill(hline.bytes.begin(), hline.bytes.end(), 0);
        std::fill(vline.bytes.begin(), vline.bytes.end(), 0);
        // Along the horizontal line the row pass keeps 255, but one 255 in a column window is
        // below half, so it ends at 0. Across the vertical line the row pass already gives 0, so
        // the column pass skips those pixels and the input 255 stays.
        for (int i = 0; i < 5; ++i) hline.at(i, 2, 3) = vline.at(2, i, 3) = 255;
        EXPECT_EQ(std::vector<int>(5, 0), row_of(run32(hline, 1).second, 2, 3));
        EXPECT_EQ(255, run32(vline, 1).second.at(2, 3, 3));

        // All alpha 255 with r = 9: 253 in the SSE2 build.
        if (!is_avx2(*k)) {
            image opaque(20, 6, 4);
            // The row pass gives 254. The column sum 254 * 19 = 4826, less 2422 and times 255 /
            // 2423, is just over 253, so the 16 rounded columns and the 4 truncated ones agree.
            std::fill(opaque.bytes.begin(), opaque.bytes.end(), 255);
            const image res = run32(opaque, 9).second;
            for (int x = 0; x < 20; ++x) EXPECT_EQ(253, res.at(x, 3, 3)) << x;
        }
    }
}

TEST(FilterKernels, ShrinkWorkedVectors) {
    for (const filter_kernel_set* k : builds())
        for (int r : {1, 2, 20}) {
            // A single 0 becomes a (2r + 1)-square; everything else keeps its value, 128 included.
            image m(50, 45, 1), tmp(50, 45, 1);
            std::fill(m.bytes.begin(), m.bytes.end(), 128);
            m.at(30, 25) = 0;
            image in = m;
            // Three stripes start columns at 0, 16 and 32, so for r = 2 the square around x = 30
            // crosses into the last stripe and must still be whole.
            run_kernels(k->shrink_u8_rows, k->shrink_u8_columns, m, tmp, r, 3);
            for (int y = 0; y < 45; ++y)
                for (int x = 0; x < 50; ++x) {
                    const bool inside = std::abs(x - 30) <= r && std::abs(y - 25) <= r;
                    ASSERT_EQ(inside ? 0 : 128, m.at(x, y)) << k->name << " r=" << r << " " << x << "," << y;
                }
            // A 0 in the first row: the outside of the image adds no zeros.
            image top(20, 20, 1), t2(20, 20, 1);
            std::fill(top.bytes.begin(), top.bytes.end(), 200);
            top.at(10, 0) = 0;
            run_kernels(k->shrink_u8_rows, k->shrink_u8_columns, top, t2, r, 2);
            int zeros = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) zeros += top.at(x, y) == 0;
            // The square is cut at the top and, for large r, at the sides. r = 2 gives 5 columns
            // by 3 rows, 15 zeros; r = 20 covers the whole image.
            const int side = std::min(19, 10 + r) - std::max(0, 10 - r) + 1;
            EXPECT_EQ(side * std::min(r + 1, 20), zeros) << k->name << " r=" << r;
        }
}

// ----------------------------------------------------------------------------------------------------------------
// The shadow's region steps: references that count the 32-byte blocks from the buffer's first byte, whatever the
// address.

// first: the index of p[0] in its buffer.
void reference_strength(u8* p, std::size_t n, float strength, bool avx2, std::size_t first) {
    // The bound is tested on the float before the cast, so large products become 255 and do not
    // wrap. 10 * 1.37 = 13.7 gives 13 here and 14 in nearest.
    auto trunc = [&](u8 v) {
        const float t = static_cast<float>(v) * strength;
        return t < 255.0f ? static_cast<u8>(static_cast<int>(t)) : u8{255};
    };
    auto nearest = [&](u8 v) {
        const float t = static_cast<float>(v) * strength;
        return static_cast<u8>(std::min(255, static_cast<int>(std::nearbyint(t))));
    };
    const std::size_t start = first, end = start + n;
    // The first block is truncated even if the region starts on a block boundary, because 32 is
    // added in that case too. With first = 8 and n = 95 the region is 8 ... 102, and the AVX2
    // build rounds bytes 32 ... 95 to nearest.
    const std::size_t first_block = (start & ~std::size_t{31}) + 32;
    const std::size_t last_block_end = end & ~std::size_t{31};
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t a = start + i;
        p[i] = avx2 && a >= first_block && a < last_block_end ? nearest(p[i]) : trunc(p[i]);
    }
}

// first: the index of px's first pixel in its buffer.
void reference_apply(u8* px, const u8* s, std::size_t n, bool avx2, std::size_t first) {
    const std::size_t start = 4 * first;
    // The head runs to the next 32-byte boundary and is 8 pixels, not 0, when the start is already
    // on one. first = 3 starts at byte 12, so 20 bytes or 5 pixels remain.
    const std::size_t head = std::min<std::size_t>(n, (((start & ~std::size_t{31}) + 32) - start) / 4);
    // The vector part is 8 pixels for each full 32 in n, counted before the head is taken off.
    // With first = 3 and n = 100 it covers pixels 5 ... 28; below 32 pixels there is none.
    const std::size_t vector_end = head + 8 * (n / 32);
    const float k = 1.0f / 255.0f;
    for (std::size_t i = 0; i < n; ++i) {
        u8* p = px + 4 * i;
        // The old alpha is read first, since the colours are scaled by it and p[3] is overwritten
        // afterwards.
        const int a = p[3];
        const bool vec = avx2 && i >= head && i < vector_end;
        for (int c = 0; c < 3; ++c)
            p[c] = vec ? static_cast<u8>(std::nearbyint(static_cast<float>(p[c]) * (static_cast<float>(a) * k)))
                       : static_cast<u8>(p[c] * a / 255);
        p[3] = static_cast<u8>(std::min(255, a + s[i]));
    }
}

// Each stripe is run at every place in memory modulo 32 (misplace): the result follows where the stripe lies in its
// buffer (first) alone.
TEST(FilterKernels, ShadowStepsMatchReferencesWhereverTheBufferLies) {
    std::mt19937 rng(3);
    const auto at = [](std::vector<u8>& buf, std::size_t misplace) {
        // Steps up to the next 32-byte boundary, 31 bytes at most, and then adds misplace. The
        // buffers need room for both besides the data.
        return buf.data() + ((32 - (reinterpret_cast<std::uintptr_t>(buf.data()) & 31)) & 31) + misplace;
    };
    for (const filter_kernel_set* k : builds())
        for (std::size_t first = 0; first < 33; first += 4)
            for (std::size_t n : {0u, 1u, 7u, 31u, 32u, 33u, 95u, 250u, 1001u})
                for (float strength : {0.3f, 1.0f, 1.37f, 3.0f}) {
                    // The 32 bytes after the region are compared too, so a write past n shows up;
                    // with n = 0 nothing may change.
                    std::vector<u8> want(n + 32);
                    for (u8& b : want) b = static_cast<u8>(rng());
                    std::vector<u8> ref = want;
                    reference_strength(ref.data(), n, strength, is_avx2(*k), first);
                    // The last value puts the address in step with first. With the others the two
                    // can differ, which exposes a kernel that forms its blocks by address.
                    for (std::size_t misplace : {std::size_t(0), std::size_t(16), std::size_t(5), first}) {
                        std::vector<u8> buf(n + 128);
                        u8* p = at(buf, misplace);
                        std::copy(want.begin(), want.end(), p);
                        k->shadow_strength(p, n, strength, first);
                        ASSERT_EQ(0, std::memcmp(p, ref.data(), n + 32))
                            << k->name << " first " << first << " n " << n << " misplaced by " << misplace;
                    }
                }
    for (const filter_kernel_set* k : builds())
        for (std::size_t first = 0; first < 32; first += 3)
            for (std::size_t n : {0u, 1u, 9u, 31u, 32u, 33u, 64u, 100u, 333u}) {
                std::vector<u8> want(4 * n + 32), sh(n);
                for (u8& b : want) b = static_cast<u8>(rng());
                for (u8& b : sh) b = static_cast<u8>(rng() % 4 == 0 ? 0 : rng());
                std::vector<u8> ref = want;
                reference_apply(ref.data(), sh.data(), n, is_avx2(*k), first);
                // first counts pixels here, so the matching byte offset is 4 * first.
                for (std::size_t misplace : {std::size_t(0), std::size_t(16), std::size_t(4), 4 * first}) {
                    std::vector<u8> buf(4 * n + 256);
                    u8* p = at(buf, misplace);
                    std::copy(want.begin(), want.end(), p);
                    k->shadow_apply(p, sh.data(), n, first);
                    ASSERT_EQ(0, std::memcmp(p, ref.data(), 4 * n + 32))
                        << k->name << " first " << first << " n " << n << " misplaced by " << misplace;
                }
            }
}

TEST(FilterKernels, ShadowApplyWorkedPixels) {
    for (const filter_kernel_set* k : builds()) {
        // Opaque keeps its colour; transparent under shadow s turns black with alpha s; A = 100, s = 200 saturates.
        u8 px[12] = {10, 20, 30, 255, 90, 80, 70, 0, 255, 128, 51, 100};
        const u8 s[3] = {77, 60, 200};
        // Three pixels are too few for a vector part, so both builds divide in integers: 51 * 100
        // / 255 = 20. The last alpha would be 300 and is capped at 255.
        k->shadow_apply(px, s, 3, 0);
        EXPECT_EQ((std::vector<int>{10, 20, 30, 255, 0, 0, 0, 60, 100, 50, 20, 255}), std::vector<int>(px, px + 12));
    }
}

}  // namespace
