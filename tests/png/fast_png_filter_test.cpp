// The slower mode's row filters: the 16-byte kernel against the byte-by-byte reference, and the chosen filter's
// bytes against the reference candidate of that type.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <kv/png/fast_png_filter.h>

namespace {

using bytes = std::vector<std::uint8_t>;
namespace filter = kv::fast_png::filter;

// Row pairs that reach every branch: random bytes, the extremes next to each other (residuals of -128 and 128,
// Paeth's ties), and smooth ramps.
struct row_pair {
    bytes row, prev;
};

row_pair make_rows(std::size_t n, int kind, std::mt19937& rng) {
    row_pair p{bytes(n), bytes(n)};
    std::uniform_int_distribution<int> any(0, 255), pick(0, 3);
    const std::uint8_t extremes[4] = {0, 1, 128, 255};
    for (std::size_t i = 0; i < n; ++i) {
        if (kind == 0) {
            p.row[i] = std::uint8_t(any(rng));
            p.prev[i] = std::uint8_t(any(rng));
        } else if (kind == 1) {
            p.row[i] = extremes[pick(rng)];
            p.prev[i] = extremes[pick(rng)];
        } else {
            p.row[i] = std::uint8_t(i * 3 + pick(rng));
            p.prev[i] = std::uint8_t(i * 3 + 2);
        }
    }
    return p;
}

TEST(fast_png_filter, sse2_candidates_equal_the_reference) {
    std::mt19937 rng(7);
    for (unsigned bpp : {1u, 3u, 4u}) {
        for (std::size_t pixels : {1, 2, 3, 4, 5, 7, 11, 15, 16, 17, 21, 33, 100, 1001}) {
            for (int kind = 0; kind < 3; ++kind) {
                const std::size_t n = pixels * bpp;
                const row_pair p = make_rows(n, kind, rng);
                bytes ref(4 * n), simd(4 * n);
                std::uint8_t* const ref_rows[4] = {&ref[0], &ref[n], &ref[2 * n], &ref[3 * n]};
                std::uint8_t* const simd_rows[4] = {&simd[0], &simd[n], &simd[2 * n], &simd[3 * n]};
                filter::candidates a, b;
                filter::candidates_scalar(p.row.data(), p.prev.data(), n, bpp, ref_rows, a);
                filter::candidates_sse2(p.row.data(), p.prev.data(), n, bpp, simd_rows, b);
                SCOPED_TRACE("bpp " + std::to_string(bpp) + " pixels " + std::to_string(pixels) + " kind " +
                             std::to_string(kind));
                EXPECT_EQ(ref, simd);
                for (int f = 0; f < 5; ++f) EXPECT_EQ(a.abs_sums[f], b.abs_sums[f]) << "filter " << f;
                EXPECT_EQ(b.rows[0], p.row.data());
            }
        }
    }
}

TEST(fast_png_filter, adaptive_row_is_the_reference_candidate_of_its_type) {
    std::mt19937 rng(11);
    for (unsigned bpp : {1u, 3u, 4u}) {
        for (std::size_t pixels : {1, 9, 17, 250}) {
            const std::size_t n = pixels * bpp;
            bytes scratch(filter::scratch_bytes(n), 0), out(n + 1), ref(4 * n);
            std::uint8_t* const ref_rows[4] = {&ref[0], &ref[n], &ref[2 * n], &ref[3 * n]};
            // Many rows through one scratch area, so that the distinct-pixel table is reused as in a strip.
            for (int r = 0; r < 40; ++r) {
                const row_pair p = make_rows(n, r % 3, rng);
                filter::filter_adaptive(p.row.data(), p.prev.data(), out.data(), n, bpp, scratch.data());
                filter::candidates c;
                filter::candidates_scalar(p.row.data(), p.prev.data(), n, bpp, ref_rows, c);
                ASSERT_LE(out[0], 4);
                EXPECT_TRUE(std::equal(out.begin() + 1, out.end(), c.rows[out[0]])) << "row " << r;
            }
        }
    }
}

}  // namespace
