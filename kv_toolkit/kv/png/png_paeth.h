#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <emmintrin.h>

namespace kv::fast_png {

/// Paeth's predictor of a byte from its left (a), upper (b) and upper-left (c) neighbours.
inline std::uint8_t paeth_predict(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return std::uint8_t((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

/// `paeth_predict` for 16 bytes at once, in bytes without widening: |a + b - 2c| is the sum of |a - c| and
/// |b - c| when a and b lie on the same side of c, else their difference; a saturated sum still compares the same
/// way against 255 or less.
inline __m128i paeth_predict(__m128i a, __m128i b, __m128i c) {
    const auto absolute_difference = [](__m128i x, __m128i y) {
        return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
    };
    // All-ones where x <= y (unsigned bytes).
    const auto less_equal = [](__m128i x, __m128i y) { return _mm_cmpeq_epi8(_mm_min_epu8(x, y), x); };
    const auto select = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    const __m128i pa = absolute_difference(b, c);
    const __m128i pb = absolute_difference(a, c);
    const __m128i a_above = _mm_cmpeq_epi8(_mm_max_epu8(a, c), a);
    const __m128i b_above = _mm_cmpeq_epi8(_mm_max_epu8(b, c), b);
    const __m128i same_side = _mm_cmpeq_epi8(a_above, b_above);
    const __m128i pc = select(same_side, _mm_adds_epu8(pa, pb), absolute_difference(pa, pb));
    const __m128i take_a = _mm_and_si128(less_equal(pa, pb), less_equal(pa, pc));
    return select(take_a, a, select(less_equal(pb, pc), b, c));
}

/// The PNG Paeth residuals of one row of n bytes (pixels of bpp bytes; 1, 3 or 4) into out[0, n); prev is
/// the row above, all zeros for the first row. With swap_red_blue (bpp 4) the pixels are read in blue,
/// green, red, alpha order and the residuals written in red, green, blue, alpha order: the prediction works
/// on each channel alone, so reordering the residuals equals filtering reordered rows.
void paeth_row(const std::uint8_t* row, const std::uint8_t* prev, std::uint8_t* out, std::size_t n, unsigned bpp,
               bool swap_red_blue);

}  // namespace kv::fast_png
