// SSE2 build of the rotation row kernels: four lanes, SSE2 instructions only (no SSSE3/SSE4.1).
#include <kv/image/transform/transform_rotate_kernels.h>

#include <emmintrin.h>

namespace kv {
namespace sse2 {
namespace {

// Four-lane operation set given as the template argument to the row kernels and to the 3-byte
// sampler at the end. All members are static and hold no state, so the type only selects
// instructions.
struct vec {
    static constexpr int n = 4;
    static constexpr bool bpp3_rounds_in_body = true;
    using f = __m128;
    using i = __m128i;
    // The stride is enough here, because the fetches below load each lane on its own and touch
    // just the addressed pixel's bytes.
    struct gather_limits {
        std::ptrdiff_t stride;
    };

    static gather_limits limits(std::ptrdiff_t stride, int, int, int) { return {stride}; }
    static f set(float v) { return _mm_set1_ps(v); }
    static f iota() { return _mm_setr_ps(0, 1, 2, 3); }
    static f add(f a, f b) { return _mm_add_ps(a, b); }
    static f sub(f a, f b) { return _mm_sub_ps(a, b); }
    static f mul(f a, f b) { return _mm_mul_ps(a, b); }
    // Follows the current SSE rounding mode, by default nearest with halves to even: 2.5 gives 2
    // and 3.5 gives 4.
    static i round(f a) { return _mm_cvtps_epi32(a); }
    static i truncate(f a) { return _mm_cvttps_epi32(a); }
    static f to_float(i a) { return _mm_cvtepi32_ps(a); }
    static i add1(i a) { return _mm_add_epi32(a, _mm_set1_epi32(1)); }
    static f floor(f a) {
        // No roundps before SSE4.1: truncate, then step down where truncation went up (negative values).
        const f t = _mm_cvtepi32_ps(_mm_cvttps_epi32(a));
        // The comparison yields an all-ones mask per lane, and ANDing it with 1.0f leaves 1 or 0
        // to subtract. For -1.25, t is -1, which is greater, so the result is -2; 2.75 stays 2.
        return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, a), _mm_set1_ps(1.0f)));
    }
    // SSE2 has no 32-bit signed min or max, so each bound is applied by a mask that chooses
    // between value and limit.
    static i clamp(i a, int lo, int hi) {
        const i l = _mm_set1_epi32(lo), h = _mm_set1_epi32(hi);
        const i below = _mm_cmplt_epi32(a, l);
        a = _mm_or_si128(_mm_andnot_si128(below, a), _mm_and_si128(below, l));
        const i above = _mm_cmpgt_epi32(a, h);
        return _mm_or_si128(_mm_andnot_si128(above, a), _mm_and_si128(above, h));
    }
    // The shift count goes through a register because k is a run-time value; k = 2 shifts by 16
    // and returns bits 16 to 23.
    static i byte_of(i q, int k) {
        return _mm_and_si128(_mm_srl_epi32(q, _mm_cvtsi32_si128(8 * k)), _mm_set1_epi32(0xff));
    }

    // Loads one 4-byte pixel per lane. The positions must already lie inside the image, as nothing
    // is checked here; memcpy allows source addresses of any alignment.
    static i fetch32(const unsigned char* src, const gather_limits& g, i x, i y) {
        alignas(16) int xs[4], ys[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(xs), x);
        _mm_store_si128(reinterpret_cast<__m128i*>(ys), y);
        std::uint32_t w[4];
        for (int k = 0; k < 4; ++k) std::memcpy(&w[k], src + ys[k] * g.stride + std::ptrdiff_t(xs[k]) * 4, 4);
        return _mm_setr_epi32(int(w[0]), int(w[1]), int(w[2]), int(w[3]));
    }
    // The bytes arrive zero-extended in 32-bit lanes, so they need no masking before arithmetic.
    static i fetch8(const unsigned char* src, const gather_limits& g, i x, i y) {
        alignas(16) int xs[4], ys[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(xs), x);
        _mm_store_si128(reinterpret_cast<__m128i*>(ys), y);
        return _mm_setr_epi32(src[ys[0] * g.stride + xs[0]], src[ys[1] * g.stride + xs[1]],
                              src[ys[2] * g.stride + xs[2]], src[ys[3] * g.stride + xs[3]]);
    }
    // This build rounds 8-bit bilinear values halves away from zero; the values are never negative.
    static i round_bilinear8(f v) {
        const i t = _mm_cvttps_epi32(v);
        const f frac = _mm_sub_ps(v, _mm_cvtepi32_ps(t));
        const i up = _mm_castps_si128(_mm_cmpge_ps(frac, _mm_set1_ps(0.5f)));
        // The mask is -1 where the fraction is at least one half, so subtracting it adds 1: 2.5
        // truncates to 2 and becomes 3, where round() would give 2.
        return _mm_sub_epi32(t, up);
    }
    // Both packs saturate, so 300 is stored as 255 and a negative value as 0. Exactly 4 bytes are
    // written.
    static void store_bytes(unsigned char* dst, i v) {
        const i b = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
        const int word = _mm_cvtsi128_si32(b);
        std::memcpy(dst, &word, 4);
    }
    static void store_words(unsigned char* dst, i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v); }
    // Turns four channel vectors into four interleaved pixels, 16 bytes with no alignment needed.
    // The final pack limits values to 0..255.
    static void store_bgra(unsigned char* dst, i b, i g, i r, i a) {
        const i bg = _mm_packs_epi32(b, g);                                 // b0..b3 g0..g3
        const i ra = _mm_packs_epi32(r, a);                                 // r0..r3 a0..a3
        const i bg_i = _mm_unpacklo_epi16(bg, _mm_unpackhi_epi64(bg, bg));  // b0 g0 b1 g1 ...
        const i ra_i = _mm_unpacklo_epi16(ra, _mm_unpackhi_epi64(ra, ra));  // r0 a0 r1 a1 ...
        // Joins the byte pairs per pixel: lo holds pixels 0 and 1, hi holds 2 and 3, so packing lo
        // before hi keeps the column order.
        const i lo = _mm_unpacklo_epi32(bg_i, ra_i), hi = _mm_unpackhi_epi32(bg_i, ra_i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
    }
};

}  // namespace

void rotate_row_bpp1(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, unsigned char* dst,
                     int y, const rotate_mapping& m, bool bilinear) {
    rotate_kernels::row_bpp1<vec>(src, src_stride, width, height, dst, y, m, bilinear);
}

void rotate_row_bpp3(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, unsigned char* dst,
                     int y, const rotate_mapping& m, bool bilinear) {
    rotate_kernels::row_bpp3<vec>(src, src_stride, width, height, dst, y, m, bilinear);
}

void rotate_row_bpp4(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, unsigned char* dst,
                     int y, const rotate_mapping& m, bool bilinear) {
    rotate_kernels::row_bpp4<vec>(src, src_stride, width, height, dst, y, m, bilinear);
}

}  // namespace sse2

// Defined once outside the sse2 namespace, yet built on its vec, so the sampler uses these
// operations whichever row kernels the caller runs.
void bilinear_sample_bpp3(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, float x, float y,
                          unsigned char* out) {
    rotate_kernels::bilinear_sample_bpp3<sse2::vec>(src, src_stride, width, height, x, y, out);
}

}  // namespace kv
