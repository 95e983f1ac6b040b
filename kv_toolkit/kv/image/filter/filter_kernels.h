#pragma once

// Row and column kernels of the separable filters and the region steps of the artificial shadow, written once over
// an instruction-set tag; filter_sse2.cpp and filter_avx2.cpp instantiate them (see filter_simd.h for the contract).
// Lanes: a column step holds 4 x lanes byte columns (or lanes pixels) in vectors of 32-bit running sums; the AVX2
// row groups put eight rows side by side, one per lane. Rounding: vector paths convert to nearest (ties to even),
// one-at-a-time paths truncate (the 4-byte box blur's tail divides). Edges: a position outside a line reads the
// line's nearest end. Everything here has internal linkage and uses no library template, so the AVX2 build never
// leaks AVX2 code into functions the SSE2 build links.

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace kv {
namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using ptrdiff = std::ptrdiff_t;

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }
inline int iclamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int floor_div8(int v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }

inline const u8* row_at(const u8* base, ptrdiff pitch, int y) { return base + static_cast<ptrdiff>(y) * pitch; }
inline u8* row_at(u8* base, ptrdiff pitch, int y) { return base + static_cast<ptrdiff>(y) * pitch; }
inline u32 load_word(const u8* p) {
    u32 v;
    __builtin_memcpy(&v, p, 4);
    return v;
}
inline void store_word(u8* p, u32 v) { __builtin_memcpy(p, &v, 4); }

// Sum of value(clamp(k, 0, n - 1)) over k = a ... b, without walking the clamped ends one by one.
template <class Value>
inline int clamped_sum(const Value& value, int n, int a, int b) {
    if (b < a || n <= 0) return 0;
    int sum = 0;
    const int below = imin(b, -1) - a + 1;
    if (below > 0) sum += below * value(0);
    const int above = b - imax(a, n) + 1;
    if (above > 0) sum += above * value(n - 1);
    for (int k = imax(a, 0), e = imin(b, n - 1); k <= e; ++k) sum += value(k);
    return sum;
}

// Start sums of `count` byte columns over the rows a ... b (clamped to 0 ... h - 1), row by row for the cache.
template <class Value>
inline void seed_columns(const u8* base, ptrdiff pitch, int h, int count, int a, int b, const Value& value, int* out) {
    for (int c = 0; c < count; ++c) out[c] = 0;
    if (b < a) return;
    const int below = imin(b, -1) - a + 1;
    const int above = b - imax(a, h) + 1;
    if (below > 0) {
        const u8* row = row_at(base, pitch, 0);
        for (int c = 0; c < count; ++c) out[c] += below * value(row, c);
    }
    if (above > 0) {
        const u8* row = row_at(base, pitch, h - 1);
        for (int c = 0; c < count; ++c) out[c] += above * value(row, c);
    }
    for (int y = imax(a, 0), e = imin(b, h - 1); y <= e; ++y) {
        const u8* row = row_at(base, pitch, y);
        for (int c = 0; c < count; ++c) out[c] += value(row, c);
    }
}

struct byte_value {
    int operator()(const u8* row, int c) const { return row[c]; }
};
struct zero_value {
    int operator()(const u8* row, int c) const { return row[c] == 0 ? 1 : 0; }
};
struct alpha_value {
    int operator()(const u8* row, int c) const { return row[4 * c + 3]; }
};

// ---------------------------------------------------------------------------------------------------------------
// Instruction-set tags: the few vector operations the shared kernels need.

struct sse2_isa {
    static constexpr int lanes = 4;
    static constexpr bool avx2 = false;
    using vi = __m128i;
    using vf = __m128;

    static vi load_i32(const int* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store_i32(int* p, vi v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static vi set1(int v) { return _mm_set1_epi32(v); }
    static vi add(vi a, vi b) { return _mm_add_epi32(a, b); }
    static vi sub(vi a, vi b) { return _mm_sub_epi32(a, b); }
    static vf fset(float v) { return _mm_set1_ps(v); }
    static vf to_float(vi a) { return _mm_cvtepi32_ps(a); }
    static vf mul(vf a, vf b) { return _mm_mul_ps(a, b); }
    static vi nearest(vf a) { return _mm_cvtps_epi32(a); }
    static vf clamp255(vf a) { return _mm_min_ps(_mm_max_ps(a, _mm_setzero_ps()), _mm_set1_ps(255.0f)); }

    // 4 x lanes bytes as four vectors of 32-bit values, in memory order.
    static void widen(const u8* p, vi o[4]) {
        const __m128i z = _mm_setzero_si128();
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i lo = _mm_unpacklo_epi8(v, z), hi = _mm_unpackhi_epi8(v, z);
        o[0] = _mm_unpacklo_epi16(lo, z);
        o[1] = _mm_unpackhi_epi16(lo, z);
        o[2] = _mm_unpacklo_epi16(hi, z);
        o[3] = _mm_unpackhi_epi16(hi, z);
    }
    // The inverse of widen for values 0 ... 255.
    static void narrow(u8* p, const vi o[4]) {
        const __m128i a = _mm_packs_epi32(o[0], o[1]), b = _mm_packs_epi32(o[2], o[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, b));
    }

    // lanes 32-bit pixel words.
    static vi load_px(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store_px(u8* p, vi v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static vi alpha(vi px) { return _mm_srli_epi32(px, 24); }
    static vi with_alpha(vi px, vi a) {
        return _mm_or_si128(_mm_and_si128(px, _mm_set1_epi32(0x00FFFFFF)), _mm_slli_epi32(a, 24));
    }
    static vi positive(vi a) { return _mm_cmpgt_epi32(a, _mm_setzero_si128()); }
    static vi select(vi mask, vi a, vi b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
};

#if defined(__AVX2__)
struct avx2_isa {
    static constexpr int lanes = 8;
    static constexpr bool avx2 = true;
    using vi = __m256i;
    using vf = __m256;

    static vi load_i32(const int* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store_i32(int* p, vi v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static vi set1(int v) { return _mm256_set1_epi32(v); }
    static vi add(vi a, vi b) { return _mm256_add_epi32(a, b); }
    static vi sub(vi a, vi b) { return _mm256_sub_epi32(a, b); }
    static vf fset(float v) { return _mm256_set1_ps(v); }
    static vf to_float(vi a) { return _mm256_cvtepi32_ps(a); }
    static vf mul(vf a, vf b) { return _mm256_mul_ps(a, b); }
    static vi nearest(vf a) { return _mm256_cvtps_epi32(a); }
    static vf clamp255(vf a) { return _mm256_min_ps(_mm256_max_ps(a, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)); }

    static vi widen8(const u8* p) { return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
    static void widen(const u8* p, vi o[4]) {
        o[0] = widen8(p);
        o[1] = widen8(p + 8);
        o[2] = widen8(p + 16);
        o[3] = widen8(p + 24);
    }
    static void narrow(u8* p, const vi o[4]) {
        // The packs work per 128-bit half; the permute puts the 4-byte groups back in memory order.
        const __m256i ab = _mm256_packs_epi32(o[0], o[1]), cd = _mm256_packs_epi32(o[2], o[3]);
        const __m256i bytes = _mm256_packus_epi16(ab, cd);
        const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), ordered);
    }
    // Eight 32-bit values 0 ... 255 as eight bytes.
    static __m128i narrow8(vi v) {
        const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        return _mm_packus_epi16(w, w);
    }
    // Eight 32-bit masks (0 or -1) as eight bytes 0 or 255.
    static __m128i mask8(vi v) {
        const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        return _mm_packs_epi16(w, w);
    }

    static vi load_px(const u8* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store_px(u8* p, vi v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static vi alpha(vi px) { return _mm256_srli_epi32(px, 24); }
    static vi with_alpha(vi px, vi a) {
        return _mm256_or_si256(_mm256_and_si256(px, _mm256_set1_epi32(0x00FFFFFF)), _mm256_slli_epi32(a, 24));
    }
    static vi positive(vi a) { return _mm256_cmpgt_epi32(a, _mm256_setzero_si256()); }
    static vi select(vi mask, vi a, vi b) { return _mm256_blendv_epi8(b, a, mask); }
};
#endif

// ---------------------------------------------------------------------------------------------------------------
// Box blur.

enum class conversion { truncated, divided };

// One line at a time, truncated: s[k * step] for k in 0 ... n - 1, outputs p0 ... p1 at d[p * dstep].
inline void box_line_truncated(const u8* s, ptrdiff step, u8* d, ptrdiff dstep, int n, int p0, int p1, int r, float q) {
    int sum = clamped_sum([&](int k) { return static_cast<int>(s[k * step]); }, n, p0 - r, p0 + r - 1);
    for (int p = p0; p <= p1; ++p) {
        sum += s[imin(p + r, n - 1) * step];
        d[p * dstep] = static_cast<u8>(static_cast<int>(static_cast<float>(sum) * q));
        sum -= s[imax(p - r, 0) * step];
    }
}

// `count` adjacent byte columns one at a time (each its own sum), walked row by row for the cache.
inline void box_byte_columns_scalar(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int h, int y1, int y2, int r,
                                    int count, conversion conv, float q) {
    constexpr int chunk = 1024;
    int sums[chunk];
    const int n = 2 * r + 1;
    for (int c0 = 0; c0 < count; c0 += chunk) {
        const int cn = imin(chunk, count - c0);
        const u8* s = src + c0;
        u8* d = dst + c0;
        seed_columns(s, sp, h, cn, y1 - r, y1 + r - 1, byte_value(), sums);
        for (int y = y1; y <= y2; ++y) {
            const u8* add = row_at(s, sp, imin(y + r, h - 1));
            const u8* del = row_at(s, sp, imax(y - r, 0));
            u8* out = row_at(d, dp, y);
            for (int c = 0; c < cn; ++c) {
                sums[c] += add[c];
                out[c] = conv == conversion::divided
                             ? static_cast<u8>(sums[c] / n)
                             : static_cast<u8>(static_cast<int>(static_cast<float>(sums[c]) * q));
                sums[c] -= del[c];
            }
        }
    }
}

// `steps` groups of 4 x lanes adjacent byte columns, each byte its own sum, converted to nearest. The groups are
// walked a chunk at a time row by row, with the sums in memory, which keeps page walks rare on wide images.
template <class Isa>
inline void box_byte_columns_nearest(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int h, int y1, int y2, int r,
                                     int steps, float q) {
    using vi = typename Isa::vi;
    constexpr int L = Isa::lanes, B = 4 * L;
    constexpr int chunk_bytes = 1024, chunk_steps = chunk_bytes / B;
    alignas(32) int sums[chunk_bytes];
    const auto qv = Isa::fset(q);
    for (int k0 = 0; k0 < steps; k0 += chunk_steps) {
        const int ks = imin(chunk_steps, steps - k0);
        const u8* s = src + k0 * B;
        u8* d = dst + k0 * B;
        seed_columns(s, sp, h, ks * B, y1 - r, y1 + r - 1, byte_value(), sums);
        for (int y = y1; y <= y2; ++y) {
            const u8* add = row_at(s, sp, imin(y + r, h - 1));
            const u8* del = row_at(s, sp, imax(y - r, 0));
            u8* out = row_at(d, dp, y);
            for (int k = 0; k < ks; ++k) {
                int* sum = sums + k * B;
                vi v[4], o[4], t[4];
                Isa::widen(add + k * B, v);
                for (int i = 0; i < 4; ++i) {
                    t[i] = Isa::add(Isa::load_i32(sum + i * L), v[i]);
                    o[i] = Isa::nearest(Isa::mul(Isa::to_float(t[i]), qv));
                }
                Isa::narrow(out + k * B, o);
                Isa::widen(del + k * B, v);
                for (int i = 0; i < 4; ++i) Isa::store_i32(sum + i * L, Isa::sub(t[i], v[i]));
            }
        }
    }
}

#if defined(__AVX2__)
// One row's window sum converted to nearest as the vector steps convert it: the same float product, rounded by the
// same mode, saturated to a byte.
inline u8 nearest_mean(int sum, float q) {
    const int v = _mm_cvtss_si32(_mm_mul_ss(_mm_cvtsi32_ss(_mm_setzero_ps(), sum), _mm_set_ss(q)));
    return static_cast<u8>(iclamp(v, 0, 255));
}

// One whole row, nearest. Where the window stays inside the row, eight sums at a time: the window's change at each
// position (the byte entering less the byte leaving) summed along the vector and carried from the last position
// before; near the ends one at a time with the ends repeated. Each sum is exact, so the bytes are the same however
// the row is walked.
inline void box_u8_row_nearest(const u8* s, u8* d, int w, int r, float q) {
    if (w <= 0) return;
    int sum = clamped_sum([s](int k) { return static_cast<int>(s[k]); }, w, -r, r);
    d[0] = nearest_mean(sum, q);
    // Positions r + 1 ... w - 1 - r read no repeated end.
    const int inner_first = r + 1, inner_last = w - 1 - r;
    int x = 1;
    const auto step_one = [&] {
        sum += s[imin(x + r, w - 1)] - s[imax(x - r - 1, 0)];
        d[x] = nearest_mean(sum, q);
        ++x;
    };
    while (x < w && x < inner_first) step_one();
    if (x == inner_first && inner_last - x + 1 >= 8) {
        const __m256 qv = _mm256_set1_ps(q);
        const __m256i last = _mm256_set1_epi32(7);
        __m256i carry = _mm256_set1_epi32(sum);
        for (; x + 7 <= inner_last; x += 8) {
            const __m256i in = avx2_isa::widen8(s + x + r);
            const __m256i out = avx2_isa::widen8(s + x - r - 1);
            __m256i v = _mm256_sub_epi32(in, out);
            // Sums along each 128-bit half, then the low half's total into the high half.
            v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
            v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
            const __m256i low_total = _mm256_shuffle_epi32(v, 0xFF);
            v = _mm256_add_epi32(v, _mm256_permute2x128_si256(low_total, low_total, 0x08));
            const __m256i sums = _mm256_add_epi32(v, carry);
            carry = _mm256_permutevar8x32_epi32(sums, last);
            const __m256i o = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sums), qv));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), avx2_isa::narrow8(o));
        }
        sum = _mm256_cvtsi256_si32(carry);
    }
    while (x < w) step_one();
}

// Eight rows, each whole, nearest.
inline void box_u8_row_group(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int w, int y0, int r, float q) {
    for (int i = 0; i < 8; ++i) box_u8_row_nearest(row_at(src, sp, y0 + i), row_at(dst, dp, y0 + i), w, r, q);
}
#endif

template <class Isa>
inline void box_u8_rows(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int w, int y1, int y2, int r) {
    const float q = 1.0f / static_cast<float>(2 * r + 1);
    int y = y1;
#if defined(__AVX2__)
    if constexpr (Isa::avx2) {
        // The limit depends on the stripe's last row alone, not on where the stripe starts.
        const int limit = floor_div8(y2 - 7) * 8;
        for (; y <= limit; y += 8) box_u8_row_group(src, sp, dst, dp, w, y, r, q);
    }
#endif
    for (; y <= y2; ++y) box_line_truncated(row_at(src, sp, y), 1, row_at(dst, dp, y), 1, w, 0, w - 1, r, q);
}

template <class Isa>
inline void box_u8_columns(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int h, int x1, int x2, int y1, int y2,
                           int r) {
    const float q = 1.0f / static_cast<float>(2 * r + 1);
    constexpr int G = 4 * Isa::lanes;
    const int m = x2 - x1 + 1;
    const int grouped = G * (m / G);
    box_byte_columns_nearest<Isa>(src + x1, sp, dst + x1, dp, h, y1, y2, r, m / G, q);
    box_byte_columns_scalar(src + x1 + grouped, sp, dst + x1 + grouped, dp, h, y1, y2, r, m - grouped,
                            conversion::truncated, q);
}

// 4-byte rows: one pixel at a time with its four channels in one vector, nearest, non-temporal 4-byte stores.
template <class Isa>
inline void box_argb_rows(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int w, int y1, int y2, int r) {
    const float q = 1.0f / static_cast<float>(2 * r + 1);
    const __m128 qv = _mm_set1_ps(q);
    const __m128i z = _mm_setzero_si128();
    auto widen = [z](const u8* p) {
        const __m128i v = _mm_cvtsi32_si128(static_cast<int>(load_word(p)));
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, z), z);
    };
    for (int y = y1; y <= y2; ++y) {
        const u8* s = row_at(src, sp, y);
        u8* d = row_at(dst, dp, y);
        alignas(16) int seed[4];
        for (int c = 0; c < 4; ++c)
            seed[c] = clamped_sum([s, c](int k) { return static_cast<int>(s[4 * k + c]); }, w, -r, r - 1);
        __m128i sum = _mm_load_si128(reinterpret_cast<const __m128i*>(seed));
        for (int x = 0; x < w; ++x) {
            sum = _mm_add_epi32(sum, widen(s + 4 * imin(x + r, w - 1)));
            const __m128i o = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), qv));
            const __m128i b = _mm_packus_epi16(_mm_packs_epi32(o, o), z);
            _mm_stream_si32(reinterpret_cast<int*>(d + 4 * x), _mm_cvtsi128_si32(b));
            sum = _mm_sub_epi32(sum, widen(s + 4 * imax(x - r, 0)));
        }
    }
    _mm_sfence();
}

template <class Isa>
inline void box_argb_columns(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int h, int x1, int x2, int y1, int y2,
                             int r) {
    const float q = 1.0f / static_cast<float>(2 * r + 1);
    constexpr int G = 4 * Isa::lanes;  // columns of the grouped part; a vector step takes lanes pixels
    const int m = x2 - x1 + 1;
    const int grouped = G * (m / G);
    // A step of lanes pixels is 4 x lanes bytes, each byte its own sum: the same work as 8-bit columns.
    box_byte_columns_nearest<Isa>(src + 4 * x1, sp, dst + 4 * x1, dp, h, y1, y2, r, grouped / Isa::lanes, q);
    const int tail = 4 * (x1 + grouped);
    box_byte_columns_scalar(src + tail, sp, dst + tail, dp, h, y1, y2, r, 4 * (m - grouped), conversion::divided, q);
}

// ---------------------------------------------------------------------------------------------------------------
// Blur next to transparent pixels.

struct transparent_constants {
    int n;     // the window sum of a full window
    float s1;  // 8-bit row scale
    float c1;  // 8-bit column offset (not rounded)
    float s2;  // 8-bit column scale
    int c4;    // 4-byte offset, truncated
    float s4;  // 4-byte scale
    explicit transparent_constants(int r) {
        n = 255 * (2 * r + 1);
        s1 = 255.0f / static_cast<float>(n);
        c1 = 0.5f * static_cast<float>(n);
        s2 = 255.0f / (static_cast<float>(n) - c1);
        c4 = static_cast<int>(0.5f * static_cast<float>(n));
        s4 = 255.0f / static_cast<float>(n - c4);
    }
};

inline int clamp_byte(int v) { return iclamp(v, 0, 255); }

template <class Isa>
inline void transparent_u8_rows(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int w, int y1, int y2, int r) {
    const transparent_constants k(r);
    for (int y = y1; y <= y2; ++y) {
        const u8* s = row_at(src, sp, y);
        u8* d = row_at(dst, dp, y);
        int sum = clamped_sum([s](int i) { return static_cast<int>(s[i]); }, w, -r, r - 1);
        for (int x = 0; x < w; ++x) {
            sum += s[imin(x + r, w - 1)];
            d[x] = s[x] == 0 ? 0 : static_cast<u8>(clamp_byte(static_cast<int>(static_cast<float>(sum) * k.s1)));
            sum -= s[imax(x - r, 0)];
        }
    }
}

template <class Isa>
inline void transparent_u8_columns(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int h, int x1, int x2, int y1,
                                   int y2, int r) {
    const transparent_constants k(r);
    constexpr int chunk = 1024;
    int sums[chunk];
    for (int c0 = x1; c0 <= x2; c0 += chunk) {
        const int cn = imin(chunk, x2 - c0 + 1);
        const u8* s = src + c0;
        u8* d = dst + c0;
        seed_columns(s, sp, h, cn, y1 - r, y1 + r - 1, byte_value(), sums);
        for (int y = y1; y <= y2; ++y) {
            const u8* add = row_at(s, sp, imin(y + r, h - 1));
            const u8* del = row_at(s, sp, imax(y - r, 0));
            const u8* cur = row_at(s, sp, y);
            u8* out = row_at(d, dp, y);
            for (int c = 0; c < cn; ++c) {
                sums[c] += add[c];
                // A pixel whose row mean is 0 keeps its input value.
                if (cur[c] != 0)
                    out[c] = static_cast<u8>(clamp_byte(static_cast<int>((static_cast<float>(sums[c]) - k.c1) * k.s2)));
                sums[c] -= del[c];
            }
        }
    }
}

inline u32 remap_alpha_truncated(u32 px, int sum, const transparent_constants& k) {
    const int a = clamp_byte(static_cast<int>(static_cast<float>(sum - k.c4) * k.s4));
    return (px & 0x00FFFFFFu) | (static_cast<u32>(a) << 24);
}

inline void transparent_argb_row_truncated(const u8* s, u8* d, int w, int r, const transparent_constants& k) {
    int sum = clamped_sum([s](int i) { return static_cast<int>(s[4 * i + 3]); }, w, -r, r - 1);
    for (int x = 0; x < w; ++x) {
        sum += s[4 * imin(x + r, w - 1) + 3];
        const u32 px = load_word(s + 4 * x);
        store_word(d + 4 * x, (px >> 24) == 0 ? px : remap_alpha_truncated(px, sum, k));
        sum -= s[4 * imax(x - r, 0) + 3];
    }
}

#if defined(__AVX2__)
// Eight rows side by side, each lane clamping its own column index, nearest.
inline void transparent_argb_row_group(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int w, int y0, int r,
                                       const transparent_constants& k) {
    const u8* s[8];
    u8* d[8];
    alignas(32) int seed[8];
    for (int i = 0; i < 8; ++i) {
        s[i] = row_at(src, sp, y0 + i);
        d[i] = row_at(dst, dp, y0 + i);
        const u8* line = s[i];
        seed[i] = clamped_sum([line](int c) { return static_cast<int>(line[4 * c + 3]); }, w, -r, r - 1);
    }
    using I = avx2_isa;
    __m256i sum = _mm256_load_si256(reinterpret_cast<const __m256i*>(seed));
    const __m256 s4 = _mm256_set1_ps(k.s4);
    const __m256i c4 = _mm256_set1_epi32(k.c4);
    auto gather = [&s](int x) {
        const int o = 4 * x;
        return _mm256_setr_epi32(static_cast<int>(load_word(s[0] + o)), static_cast<int>(load_word(s[1] + o)),
                                 static_cast<int>(load_word(s[2] + o)), static_cast<int>(load_word(s[3] + o)),
                                 static_cast<int>(load_word(s[4] + o)), static_cast<int>(load_word(s[5] + o)),
                                 static_cast<int>(load_word(s[6] + o)), static_cast<int>(load_word(s[7] + o)));
    };
    alignas(32) u32 out[8];
    for (int x = 0; x < w; ++x) {
        sum = _mm256_add_epi32(sum, I::alpha(gather(imin(x + r, w - 1))));
        const __m256i px = gather(x);
        const __m256i a = I::nearest(I::clamp255(I::mul(I::to_float(I::sub(sum, c4)), s4)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out),
                           I::select(I::positive(I::alpha(px)), I::with_alpha(px, a), px));
        for (int i = 0; i < 8; ++i) store_word(d[i] + 4 * x, out[i]);
        sum = _mm256_sub_epi32(sum, I::alpha(gather(imax(x - r, 0))));
    }
}
#endif

template <class Isa>
inline void transparent_argb_rows(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int w, int y1, int y2, int r) {
    const transparent_constants k(r);
    int y = y1;
#if defined(__AVX2__)
    if constexpr (Isa::avx2) {
        // The last group ends before the stripe's last multiple of eight: a different rule from the box blur's.
        const int limit = 8 * floor_div8(y2) - 8;
        for (; y <= limit; y += 8) transparent_argb_row_group(src, sp, dst, dp, w, y, r, k);
    }
#endif
    for (; y <= y2; ++y) transparent_argb_row_truncated(row_at(src, sp, y), row_at(dst, dp, y), w, r, k);
}

template <class Isa>
inline void transparent_argb_columns(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int h, int x1, int x2, int y1,
                                     int y2, int r) {
    using vi = typename Isa::vi;
    const transparent_constants k(r);
    constexpr int L = Isa::lanes, G = 4 * L;
    const int m = x2 - x1 + 1;
    const int grouped = G * (m / G);
    const auto s4 = Isa::fset(k.s4);
    const vi c4 = Isa::set1(k.c4);
    int seed[G];
    for (int x = x1; x < x1 + grouped; x += L) {
        const u8* s = src + 4 * x;
        u8* d = dst + 4 * x;
        seed_columns(s, sp, h, L, y1 - r, y1 + r - 1, alpha_value(), seed);
        vi sum = Isa::load_i32(seed);
        for (int y = y1; y <= y2; ++y) {
            sum = Isa::add(sum, Isa::alpha(Isa::load_px(row_at(s, sp, imin(y + r, h - 1)))));
            const vi px = Isa::load_px(row_at(s, sp, y));
            const vi a = Isa::nearest(Isa::clamp255(Isa::mul(Isa::to_float(Isa::sub(sum, c4)), s4)));
            u8* out = row_at(d, dp, y);
            // Pixels that are transparent in the temporary keep the image's own value.
            Isa::store_px(out, Isa::select(Isa::positive(Isa::alpha(px)), Isa::with_alpha(px, a), Isa::load_px(out)));
            sum = Isa::sub(sum, Isa::alpha(Isa::load_px(row_at(s, sp, imax(y - r, 0)))));
        }
    }
    const int tail = m - grouped;
    if (tail == 0) return;
    const u8* s = src + 4 * (x1 + grouped);
    u8* d = dst + 4 * (x1 + grouped);
    seed_columns(s, sp, h, tail, y1 - r, y1 + r - 1, alpha_value(), seed);
    for (int y = y1; y <= y2; ++y) {
        const u8* add = row_at(s, sp, imin(y + r, h - 1));
        const u8* del = row_at(s, sp, imax(y - r, 0));
        const u8* cur = row_at(s, sp, y);
        u8* out = row_at(d, dp, y);
        for (int c = 0; c < tail; ++c) {
            seed[c] += add[4 * c + 3];
            const u32 px = load_word(cur + 4 * c);
            if ((px >> 24) != 0) store_word(out + 4 * c, remap_alpha_truncated(px, seed[c], k));
            seed[c] -= del[4 * c + 3];
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Shrink from the transparent edge: zero counts only, so every path gives the same bytes.

inline void shrink_row(const u8* s, u8* f, int w, int r) {
    int count = clamped_sum([s](int i) { return s[i] == 0 ? 1 : 0; }, w, -r, r - 1);
    for (int x = 0; x < w; ++x) {
        count += s[imin(x + r, w - 1)] == 0;
        f[x] = count == 0 ? 255 : 0;
        count -= s[imax(x - r, 0)] == 0;
    }
}

#if defined(__AVX2__)
inline void shrink_row_group(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int w, int y0, int r) {
    const u8* s[8];
    u8* f[8];
    alignas(32) int seed[8];
    for (int i = 0; i < 8; ++i) {
        s[i] = row_at(src, sp, y0 + i);
        f[i] = row_at(dst, dp, y0 + i);
        const u8* line = s[i];
        seed[i] = clamped_sum([line](int c) { return line[c] == 0 ? 1 : 0; }, w, -r, r - 1);
    }
    const __m256i z = _mm256_setzero_si256();
    __m256i count = _mm256_load_si256(reinterpret_cast<const __m256i*>(seed));
    auto gather = [&s](int x) {
        return _mm256_setr_epi32(s[0][x], s[1][x], s[2][x], s[3][x], s[4][x], s[5][x], s[6][x], s[7][x]);
    };
    for (int x = 0; x < w; ++x) {
        // cmpeq gives -1 for a zero byte: subtracting it counts up.
        count = _mm256_sub_epi32(count, _mm256_cmpeq_epi32(gather(imin(x + r, w - 1)), z));
        std::uint64_t flags =
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(avx2_isa::mask8(_mm256_cmpeq_epi32(count, z))));
        for (int i = 0; i < 8; ++i, flags >>= 8) f[i][x] = static_cast<u8>(flags);
        count = _mm256_add_epi32(count, _mm256_cmpeq_epi32(gather(imax(x - r, 0)), z));
    }
}
#endif

template <class Isa>
inline void shrink_u8_rows(const u8* src, ptrdiff sp, u8* dst, ptrdiff dp, int w, int y1, int y2, int r) {
    int y = y1;
#if defined(__AVX2__)
    if constexpr (Isa::avx2) {
        const int groups = (y2 - y1 + 1) / 8;
        for (int g = 0; g < groups; ++g, y += 8) shrink_row_group(src, sp, dst, dp, w, y, r);
    }
#endif
    for (; y <= y2; ++y) shrink_row(row_at(src, sp, y), row_at(dst, dp, y), w, r);
}

// Columns one at a time (each its own count), walked row by row for the cache.
inline void shrink_columns_scalar(const u8* flag, ptrdiff fp, u8* mask, ptrdiff mp, int h, int count, int y1, int y2,
                                  int r) {
    constexpr int chunk = 1024;
    int counts[chunk];
    for (int c0 = 0; c0 < count; c0 += chunk) {
        const int cn = imin(chunk, count - c0);
        const u8* f = flag + c0;
        u8* d = mask + c0;
        seed_columns(f, fp, h, cn, y1 - r, y1 + r - 1, zero_value(), counts);
        for (int y = y1; y <= y2; ++y) {
            const u8* add = row_at(f, fp, imin(y + r, h - 1));
            const u8* del = row_at(f, fp, imax(y - r, 0));
            u8* out = row_at(d, mp, y);
            for (int c = 0; c < cn; ++c) {
                counts[c] += add[c] == 0;
                if (counts[c] > 0) out[c] = 0;
                counts[c] -= del[c] == 0;
            }
        }
    }
}

template <class Isa>
inline void shrink_u8_columns(const u8* flag, ptrdiff fp, u8* mask, ptrdiff mp, int h, int x1, int x2, int y1, int y2,
                              int r) {
    int x = x1;
#if defined(__AVX2__)
    if constexpr (Isa::avx2) {
        const int m = x2 - x1 + 1;
        const int grouped = 8 * (m / 8);
        const __m256i z = _mm256_setzero_si256();
        alignas(32) int seed[8];
        for (; x < x1 + grouped; x += 8) {
            const u8* f = flag + x;
            u8* d = mask + x;
            seed_columns(f, fp, h, 8, y1 - r, y1 + r - 1, zero_value(), seed);
            __m256i count = _mm256_load_si256(reinterpret_cast<const __m256i*>(seed));
            for (int y = y1; y <= y2; ++y) {
                count =
                    _mm256_sub_epi32(count, _mm256_cmpeq_epi32(avx2_isa::widen8(row_at(f, fp, imin(y + r, h - 1))), z));
                const __m128i keep = avx2_isa::mask8(_mm256_cmpeq_epi32(count, z));
                u8* out = row_at(d, mp, y);
                const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_and_si128(old, keep));
                count = _mm256_add_epi32(count, _mm256_cmpeq_epi32(avx2_isa::widen8(row_at(f, fp, imax(y - r, 0))), z));
            }
        }
    }
#endif
    shrink_columns_scalar(flag + x, fp, mask + x, mp, h, x2 - x + 1, y1, y2, r);
}

// ---------------------------------------------------------------------------------------------------------------
// Artificial shadow: the two region steps whose conversion differs between the builds.

inline u8 strength_truncated(u8 v, float strength) {
    const float t = static_cast<float>(v) * strength;
    if (t >= 255.0f) return 255;
    return t > 0.0f ? static_cast<u8>(static_cast<int>(t)) : 0;
}

inline void apply_truncated(u8* px, u8 s) {
    const int a = px[3];
    px[0] = static_cast<u8>(px[0] * a / 255);
    px[1] = static_cast<u8>(px[1] * a / 255);
    px[2] = static_cast<u8>(px[2] * a / 255);
    px[3] = static_cast<u8>(imin(a + s, 255));
}

// Bytes from the byte at offset (counted from its buffer's first byte) up to the next 32-byte boundary of the buffer
// after it (a whole block when it lies on one), at most n. Counted in the buffer, not in memory, so that the same
// stripes round alike wherever the allocator placed the buffer.
inline std::size_t head_to_boundary(std::size_t offset, std::size_t n) {
    const std::size_t head = 32 - (offset & 31);
    return head < n ? head : n;
}

template <class Isa>
inline void shadow_strength(u8* p, std::size_t n, float strength, std::size_t first) {
    std::size_t i = 0;
#if defined(__AVX2__)
    if constexpr (Isa::avx2) {
        const std::size_t head = head_to_boundary(first, n);
        for (; i < head; ++i) p[i] = strength_truncated(p[i], strength);
        const __m256 f = _mm256_set1_ps(strength);
        // The blocks lie on 32-byte addresses only when the buffer does.
        const bool aligned = (reinterpret_cast<std::uintptr_t>(p + i) & 31) == 0;
        for (; i + 32 <= n; i += 32) {
            __m256i o[4];
            for (int j = 0; j < 4; ++j) {
                const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(avx2_isa::widen8(p + i + 8 * j)), f);
                // Rounding the capped product equals capping the rounded one, 255 being an integer.
                o[j] = _mm256_cvtps_epi32(avx2_isa::clamp255(t));
            }
            const __m256i ab = _mm256_packs_epi32(o[0], o[1]), cd = _mm256_packs_epi32(o[2], o[3]);
            const __m256i bytes =
                _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
            if (aligned)
                _mm256_stream_si256(reinterpret_cast<__m256i*>(p + i), bytes);
            else
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), bytes);
        }
        _mm_sfence();
    }
#else
    (void)first;
#endif
    for (; i < n; ++i) p[i] = strength_truncated(p[i], strength);
}

template <class Isa>
inline void shadow_apply(u8* px, const u8* s, std::size_t n, std::size_t first) {
    std::size_t i = 0;
#if defined(__AVX2__)
    if constexpr (Isa::avx2) {
        const std::size_t head = head_to_boundary(4 * first, 4 * n) / 4;
        for (; i < head; ++i) apply_truncated(px + 4 * i, s[i]);
        // The vector part covers n / 32 groups of eight pixels, counted from the stripe's pixel count.
        std::size_t groups = n / 32;
        if (groups > (n - i) / 8) groups = (n - i) / 8;
        const bool aligned = (reinterpret_cast<std::uintptr_t>(px + 4 * i) & 31) == 0;
        const __m256 k = _mm256_set1_ps(1.0f / 255.0f);
        const __m256i byte = _mm256_set1_epi32(0xFF), max = _mm256_set1_epi32(255);
        for (std::size_t g = 0; g < groups; ++g, i += 8) {
            u8* p = px + 4 * i;
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i a = _mm256_srli_epi32(v, 24);
            const __m256 ak = _mm256_mul_ps(_mm256_cvtepi32_ps(a), k);
            auto channel = [&](int shift) {
                const __m256i c = _mm256_and_si256(_mm256_srli_epi32(v, shift), byte);
                return _mm256_slli_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(c), ak)), shift);
            };
            const __m256i na = _mm256_min_epi32(_mm256_add_epi32(a, avx2_isa::widen8(s + i)), max);
            const __m256i o = _mm256_or_si256(_mm256_or_si256(channel(0), channel(8)),
                                              _mm256_or_si256(channel(16), _mm256_slli_epi32(na, 24)));
            if (aligned)
                _mm256_stream_si256(reinterpret_cast<__m256i*>(p), o);
            else
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), o);
        }
        _mm_sfence();
    }
#else
    (void)first;
#endif
    for (; i < n; ++i) apply_truncated(px + 4 * i, s[i]);
}

}  // namespace
}  // namespace kv
