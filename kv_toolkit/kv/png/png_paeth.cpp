#include "kv/png/png_paeth.h"

namespace kv::fast_png {
namespace {

using u8 = std::uint8_t;

// Byte i of the output comes from byte source(i) of the input: red and blue trade places.
inline std::size_t source(std::size_t i, bool swap) { return swap && (i & 1) == 0 ? i ^ 2 : i; }

inline __m128i load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

void paeth_row(const u8* row, const u8* prev, u8* out, std::size_t n, unsigned bpp, bool swap_red_blue) {
    const bool swap = swap_red_blue && bpp == 4;
    const std::size_t head = bpp < n ? bpp : n;
    // Left of the first pixel a and c are zero, so the prediction is the byte above.
    for (std::size_t i = 0; i < head; ++i) out[i] = u8(row[source(i, swap)] - prev[source(i, swap)]);
    std::size_t i = head;
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    const __m128i high_bytes = _mm_set1_epi32(int(0xFF00FF00u));
    const __m128i third_byte = _mm_set1_epi32(0xFF0000);
    for (; i + 16 <= n; i += 16) {
        const __m128i x = load(row + i), a = load(row + i - bpp), b = load(prev + i), c = load(prev + i - bpp);
        const __m128i pred = paeth_predict(a, b, c);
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
        out[i] = u8(row[k] - paeth_predict(row[k - bpp], prev[k], prev[k - bpp]));
    }
}

}  // namespace kv::fast_png
