#include "kv/png_paeth.h"

#include <cstdlib>

#include <emmintrin.h>

namespace kv::fast_png {
namespace {

using u8 = std::uint8_t;

inline u8 predict(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return u8((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// Byte i of the output comes from byte source(i) of the input: red and blue trade places.
inline std::size_t source(std::size_t i, bool swap) { return swap && (i & 1) == 0 ? i ^ 2 : i; }

inline __m128i load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline __m128i absolute_difference(__m128i x, __m128i y) {
    return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
}

// All-ones where x <= y (unsigned bytes).
inline __m128i less_equal(__m128i x, __m128i y) { return _mm_cmpeq_epi8(_mm_min_epu8(x, y), x); }

inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

}  // namespace

void paeth_row(const u8* row, const u8* prev, u8* out, std::size_t n, unsigned bpp, bool swap_red_blue) {
    const bool swap = swap_red_blue && bpp == 4;
    const std::size_t head = bpp < n ? bpp : n;
    // Left of the first pixel a and c are zero, so the prediction is the byte above.
    for (std::size_t i = 0; i < head; ++i) out[i] = u8(row[source(i, swap)] - prev[source(i, swap)]);
    std::size_t i = head;
    // Bytes only, without widening: |a + b - 2c| is the sum of |a - c| and |b - c| when a and b lie on the
    // same side of c, else their difference; a saturated sum still compares the same way against 255 or less.
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    const __m128i high_bytes = _mm_set1_epi32(int(0xFF00FF00u));
    const __m128i third_byte = _mm_set1_epi32(0xFF0000);
    for (; i + 16 <= n; i += 16) {
        const __m128i x = load(row + i), a = load(row + i - bpp), b = load(prev + i), c = load(prev + i - bpp);
        const __m128i pa = absolute_difference(b, c);
        const __m128i pb = absolute_difference(a, c);
        const __m128i a_above = _mm_cmpeq_epi8(_mm_max_epu8(a, c), a);
        const __m128i b_above = _mm_cmpeq_epi8(_mm_max_epu8(b, c), b);
        const __m128i same_side = _mm_cmpeq_epi8(a_above, b_above);
        const __m128i pc = select(same_side, _mm_adds_epu8(pa, pb), absolute_difference(pa, pb));
        const __m128i take_a = _mm_and_si128(less_equal(pa, pb), less_equal(pa, pc));
        const __m128i pred = select(take_a, a, select(less_equal(pb, pc), b, c));
        __m128i r = _mm_sub_epi8(x, pred);
        if (swap) {
            r = _mm_or_si128(_mm_and_si128(r, high_bytes),
                             _mm_or_si128(_mm_and_si128(_mm_srli_epi32(r, 16), low_byte),
                                          _mm_and_si128(_mm_slli_epi32(r, 16), third_byte)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
    }
    for (; i < n; ++i) {
        const std::size_t k = source(i, swap);
        out[i] = u8(row[k] - predict(row[k - bpp], prev[k], prev[k - bpp]));
    }
}

}  // namespace kv::fast_png
