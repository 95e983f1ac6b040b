#pragma once

// Lookup kernels of the 17-point 8-bit LUT. Lanes: one 32-bit lane per channel (blue, green,
// red, alpha) of one colour; SSE2 handles one colour per register, AVX2 two. Rounding: every
// interpolation step adds rint((b - a) × w / 256) with the product exact in single precision and
// the conversion in the default rounding mode (halves to even), exactly as the scalar form.
// Edge rule: inputs above 246 are raised by one so that 255 reaches node 16 (input 256).
// Included only by lut17_u8_sse2.cpp and lut17_u8_avx2.cpp: no library headers here.

#include <cstdint>

#include <immintrin.h>

namespace kv {
namespace lut17_kernels {
// Internal linkage: the AVX2 build of these inline functions must never be picked by the linker
// for code that runs on an SSE2-only processor.
namespace {

/// Grid cell of one input: lower node, upper node and weight 0..256.
struct axis {
    int lower;
    int upper;
    int weight;
};

inline axis axis_of(int c) {
    if (c > 246) ++c;
    c = c < 0 ? 0 : (c > 256 ? 256 : c);
    const int k = c >> 4;
    if (k == 16) return {15, 16, 256};
    return {k, k + 1, (c & 15) * 16};
}

struct isa_sse2 {
    static constexpr int colours = 1;
    using vi = __m128i;
    using vf = __m128;

    static vi load(const std::uint32_t* nodes, const int* index) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i bytes = _mm_cvtsi32_si128(int(nodes[index[0]]));
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
    }
    static vf weights(const int* w) { return _mm_set1_ps(float(w[0])); }
    static vi step(vi a, vi b, vf w) {
        const __m128 delta =
            _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(b, a)), w), _mm_set1_ps(1.0f / 256.0f));
        return _mm_add_epi32(a, _mm_cvtps_epi32(delta));
    }
    static void store(std::uint32_t* out, vi v) {
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
        out[0] = std::uint32_t(_mm_cvtsi128_si32(packed));
    }
};

#if defined(__AVX2__)
struct isa_avx2 {
    static constexpr int colours = 2;
    using vi = __m256i;
    using vf = __m256;

    static vi load(const std::uint32_t* nodes, const int* index) {
        const __m128i two =
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(nodes[index[0]])), _mm_cvtsi32_si128(int(nodes[index[1]])));
        return _mm256_cvtepu8_epi32(two);
    }
    static vf weights(const int* w) {
        const float a = float(w[0]);
        const float b = float(w[1]);
        return _mm256_setr_ps(a, a, a, a, b, b, b, b);
    }
    static vi step(vi a, vi b, vf w) {
        const __m256 delta =
            _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(b, a)), w), _mm256_set1_ps(1.0f / 256.0f));
        return _mm256_add_epi32(a, _mm256_cvtps_epi32(delta));
    }
    static void store(std::uint32_t* out, vi v) {
        // Both colours' lanes hold 0..255: pack each 128-bit half to four bytes.
        const __m128i lo = _mm256_castsi256_si128(v);
        const __m128i hi = _mm256_extracti128_si256(v, 1);
        const __m128i words = _mm_packs_epi32(lo, hi);
        const __m128i bytes = _mm_packus_epi16(words, words);
        out[0] = std::uint32_t(_mm_cvtsi128_si32(bytes));
        out[1] = std::uint32_t(_mm_extract_epi32(bytes, 1));
    }
};
#endif

/// Looks up `Isa::colours` colours at once; node table of 4913 entries, inputs 0..255.
template <class Isa>
inline void lookup_group(const std::uint32_t* nodes, const int* red, const int* green, const int* blue,
                         std::uint32_t* out) {
    constexpr int n = Isa::colours;
    // Corner indices c[corner][colour], corners numbered (red, green, blue) bits 2, 1, 0.
    int corner[8][n];
    int wr[n], wg[n], wb[n];
    for (int k = 0; k < n; ++k) {
        const axis r = axis_of(red[k]);
        const axis g = axis_of(green[k]);
        const axis b = axis_of(blue[k]);
        wr[k] = r.weight;
        wg[k] = g.weight;
        wb[k] = b.weight;
        for (int c = 0; c < 8; ++c) {
            const int ri = (c & 4) ? r.upper : r.lower;
            const int gi = (c & 2) ? g.upper : g.lower;
            const int bi = (c & 1) ? b.upper : b.lower;
            corner[c][k] = ri * 289 + gi * 17 + bi;
        }
    }
    const typename Isa::vf w_red = Isa::weights(wr);
    const typename Isa::vf w_green = Isa::weights(wg);
    const typename Isa::vf w_blue = Isa::weights(wb);
    // Blue at the four red/green corners, then red at lower and upper green, then green.
    typename Isa::vi along_blue[4];
    for (int rg = 0; rg < 4; ++rg) {
        along_blue[rg] = Isa::step(Isa::load(nodes, corner[rg * 2]), Isa::load(nodes, corner[rg * 2 + 1]), w_blue);
    }
    // along_blue index: bit 1 red, bit 0 green.
    const typename Isa::vi green_lower = Isa::step(along_blue[0], along_blue[2], w_red);
    const typename Isa::vi green_upper = Isa::step(along_blue[1], along_blue[3], w_red);
    Isa::store(out, Isa::step(green_lower, green_upper, w_green));
}

/// Fills out[0 .. count) with the lookups of the colours first .. first + count - 1, colour i
/// being red = i >> 16, green = (i >> 8) & 255, blue = i & 255.
template <class Isa>
inline void lookup_run(const std::uint32_t* nodes, std::uint32_t first, std::uint32_t count, std::uint32_t* out) {
    constexpr int n = Isa::colours;
    std::uint32_t done = 0;
    int red[n], green[n], blue[n];
    for (; done + n <= count; done += n) {
        for (int k = 0; k < n; ++k) {
            const std::uint32_t i = first + done + std::uint32_t(k);
            red[k] = int((i >> 16) & 255u);
            green[k] = int((i >> 8) & 255u);
            blue[k] = int(i & 255u);
        }
        lookup_group<Isa>(nodes, red, green, blue, out + done);
    }
    if (done < count) {
        // Tail: repeat the last colour in the unused slots and keep only the real results.
        std::uint32_t tail[n];
        for (int k = 0; k < n; ++k) {
            const std::uint32_t i = first + (done + std::uint32_t(k) < count ? done + std::uint32_t(k) : count - 1);
            red[k] = int((i >> 16) & 255u);
            green[k] = int((i >> 8) & 255u);
            blue[k] = int(i & 255u);
        }
        lookup_group<Isa>(nodes, red, green, blue, tail);
        for (std::uint32_t k = 0; done + k < count; ++k) out[done + k] = tail[k];
    }
}

}  // namespace
}  // namespace lut17_kernels
}  // namespace kv
