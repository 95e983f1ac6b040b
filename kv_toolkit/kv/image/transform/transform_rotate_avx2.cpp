// AVX2 build of the rotation row kernels: eight lanes, neighbours fetched with 32-bit gathers.
// A leaf: only intrinsics and the kernel header, everything in kv::avx2 or with internal linkage.
#include <climits>

#include <kv/image/transform/transform_rotate_kernels.h>

#include <immintrin.h>

namespace kv {
namespace avx2 {
namespace {

// The operations class handed to the shared row kernels as V. It has only static members and no
// state; a lane k of any vector belongs to target column x + k.
struct vec {
    static constexpr int n = 8;
    // Makes row_bpp3 set its body end to 0, so in nearest mode every three-byte pixel truncates
    // its position instead of rounding it.
    static constexpr bool bpp3_rounds_in_body = false;
    using f = __m256;
    using i = __m256i;
    struct gather_limits {
        std::ptrdiff_t stride;
        int stride_units;  // the row distance in gather units (pixels for 4 bytes, bytes for 1)
        bool gather;       // every index of the source fits a signed 32-bit gather index
    };

    // Decides once per row whether gathers can be used. For 4-byte pixels, stride 4000, width 1000
    // and height 500, the row distance is 1000 units and the last index 499 × 1000 + 999 = 499999,
    // which fits. A stride that is not a multiple of the pixel size cannot be given in whole
    // units, so gather stays false.
    static gather_limits limits(std::ptrdiff_t stride, int bpp, int w, int h) {
        gather_limits g{stride, 0, false};
        if (stride % bpp == 0 && w > 0 && h > 0) {
            const std::ptrdiff_t units = stride / bpp;
            // Computed in long long, since the product may exceed the very int range it is tested
            // against.
            const long long last = (long long)(h - 1) * units + (w - 1);
            g.gather = units <= INT_MAX && last <= INT_MAX;
            g.stride_units = g.gather ? int(units) : 0;
        }
        return g;
    }
    static f set(float v) { return _mm256_set1_ps(v); }
    static f iota() { return _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7); }
    static f add(f a, f b) { return _mm256_add_ps(a, b); }
    static f sub(f a, f b) { return _mm256_sub_ps(a, b); }
    static f mul(f a, f b) { return _mm256_mul_ps(a, b); }
    static i round(f a) { return _mm256_cvtps_epi32(a); }
    static i truncate(f a) { return _mm256_cvttps_epi32(a); }
    static f to_float(i a) { return _mm256_cvtepi32_ps(a); }
    static i add1(i a) { return _mm256_add_epi32(a, _mm256_set1_epi32(1)); }
    static f floor(f a) { return _mm256_floor_ps(a); }
    // The comparison is signed, so a neighbour at column -1 becomes 0 and not the right edge.
    static i clamp(i a, int lo, int hi) {
        return _mm256_min_epi32(_mm256_max_epi32(a, _mm256_set1_epi32(lo)), _mm256_set1_epi32(hi));
    }
    static i byte_of(i q, int k) {
        return _mm256_and_si256(_mm256_srl_epi32(q, _mm_cvtsi32_si128(8 * k)), _mm256_set1_epi32(0xff));
    }

    // Sources too large for 32-bit gather indices are fetched lane by lane with full-width offsets.
    template <int Bpp>
    static i fetch_lanes(const unsigned char* src, std::ptrdiff_t stride, i x, i y) {
        // The aligned store and load instructions fault on addresses that are not multiples of 32.
        alignas(32) int xs[8], ys[8], out[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x);
        _mm256_store_si256(reinterpret_cast<__m256i*>(ys), y);
        for (int k = 0; k < 8; ++k) {
            // The stride is a ptrdiff_t, so the row product is formed in that type and not in int.
            const unsigned char* p = src + ys[k] * stride + std::ptrdiff_t(xs[k]) * Bpp;
            // A four-byte pixel is copied whole and without any need for alignment; a single byte
            // is widened with zeros, matching the masked gather in fetch8.
            if (Bpp == 4) {
                std::memcpy(&out[k], p, 4);
            } else {
                out[k] = *p;
            }
        }
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(out));
    }
    static i fetch32(const unsigned char* src, const gather_limits& g, i x, i y) {
        if (!g.gather) return fetch_lanes<4>(src, g.stride, x, y);
        // Indices count pixels and the gather scales them by 4, so the 32-bit limit applies to the
        // number of pixels, not of bytes.
        const i idx = _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(g.stride_units)), x);
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(src), idx, 4);
    }
    // Reads a whole 32-bit word at each byte index: up to 3 bytes past the last pixel.
    static i fetch8(const unsigned char* src, const gather_limits& g, i x, i y) {
        if (!g.gather) return fetch_lanes<1>(src, g.stride, x, y);
        const i idx = _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(g.stride_units)), x);
        return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(src), idx, 1),
                                _mm256_set1_epi32(0xff));
    }
    // This build's body rounds 8-bit bilinear values halves to even.
    static i round_bilinear8(f v) { return _mm256_cvtps_epi32(v); }
    // The packs work within each 128-bit half, so lanes 0 to 3 end up in the low four bytes of the
    // lower half and lanes 4 to 7 in those of the upper half. They are therefore written as two
    // groups of four. The packs also saturate, so 256 would be stored as 255.
    static void store_bytes(unsigned char* dst, i v) {
        const i p = _mm256_packus_epi16(_mm256_packs_epi32(v, v), _mm256_setzero_si256());
        const int lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(p));
        const int hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(p, 1));
        std::memcpy(dst, &lo, 4);
        std::memcpy(dst + 4, &hi, 4);
    }
    static void store_words(unsigned char* dst, i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v); }
    // Limiting must come before the shifts: a blue of 256 is 0x100 and would otherwise set the
    // lowest bit of green. The arguments follow the byte order in memory, blue first.
    static void store_bgra(unsigned char* dst, i b, i g, i r, i a) {
        b = clamp(b, 0, 255);
        g = clamp(g, 0, 255);
        r = clamp(r, 0, 255);
        a = clamp(a, 0, 255);
        const i v = _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                                    _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(a, 24)));
        store_words(dst, v);
    }
};

}  // namespace

// With src at source row 0 and dst at the start of target row y, the vector loop covers ((width -
// 1) / 8) × 8 columns. Width 17 gives 16 and leaves one to the scalar tail; width 16 gives only 8
// and leaves eight.
void rotate_row_bpp1(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, unsigned char* dst,
                     int y, const rotate_mapping& m, bool bilinear) {
    rotate_kernels::row_bpp1<vec>(src, src_stride, width, height, dst, y, m, bilinear);
}

// Takes no vector operation from vec: row_bpp3 maps and samples each pixel with scalar code.
void rotate_row_bpp3(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, unsigned char* dst,
                     int y, const rotate_mapping& m, bool bilinear) {
    rotate_kernels::row_bpp3<vec>(src, src_stride, width, height, dst, y, m, bilinear);
}

// Splits the row into body and tail as the one-byte kernel does, but both parts round bilinear
// values halves to even, so the split shows only in nearest mode.
void rotate_row_bpp4(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, unsigned char* dst,
                     int y, const rotate_mapping& m, bool bilinear) {
    rotate_kernels::row_bpp4<vec>(src, src_stride, width, height, dst, y, m, bilinear);
}

}  // namespace avx2
}  // namespace kv
