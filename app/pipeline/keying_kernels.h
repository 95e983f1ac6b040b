#pragma once

// Row kernels of the keying pipeline, written once over an instruction-set tag; keying_sse2.cpp and
// keying_avx2.cpp instantiate them (contract in keying_simd.h). Lanes: the mask kernel takes 16 pixels in 16-bit
// lanes, the merge 16 bytes in 16-bit lanes, the mask view, composite and overlay 4 pixels (SSE2) in 32-bit lanes;
// the AVX2 photo view's LUT blend takes 8 pixels with gathered table reads. Rounding: float blends round to nearest
// with ties to even in body and tail alike (_mm_cvtps_epi32 and nearbyint under the default rounding mode), so every
// kernel equals its one-pixel path exactly. Edges: a run's last pixels that fill no group go one at a time.
// Internal linkage and no library templates, so the AVX2 build leaks no AVX2 code into the SSE2 build.

#include <cstdint>

#include "keying_simd.h"
#include <emmintrin.h>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace kv {
namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

constexpr u32 colour_mask = 0x00FFFFFFu;
constexpr u32 magenta = 0xFFFF00FFu;
constexpr u32 marking_red = 0xFFFF0000u;
constexpr u32 stain_even = 0xFF7FFF00u;  // (127, 255, 0)
constexpr u32 stain_odd = 0xFFFF7F00u;   // (255, 127, 0)

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline u32 load_u32(const void* p) {
    u32 v;
    __builtin_memcpy(&v, p, 4);
    return v;
}

// ---------------------------------------------------------------------------------------------------------------
// One pixel at a time: the rules themselves, used for the tails and as the reference of the vector groups.

inline int key_excess_raw(u32 px, int key_colour) {
    const int b = int(px & 255), g = int((px >> 8) & 255), r = int((px >> 16) & 255);
    int k, a, c;
    if (key_colour == 1) {
        k = r, a = g, c = b;
    } else if (key_colour == 2) {
        k = g, a = r, c = b;
    } else {
        k = b, a = r, c = g;
    }
    const int spread = (a > c ? a - c : c - a) >> 1;
    const int excess = clamp255((2 * k - a - c) >> 1);  // >> on a negative int floors (arithmetic shift)
    const int raw = spread + 255 - excess;
    return raw > 255 ? 255 : raw;
}

inline int correction_offset(int c) { return c == 127 ? 0 : 2 * c - 255; }

// (p + c) >> 1 in each byte.
inline u32 blend_half(u32 p, u32 c) { return (p & c) + (((p ^ c) >> 1) & 0x7F7F7F7Fu); }

inline u32 highlight_one(u32 px, bool border_hit, bool marked, bool stained, int index, const highlight_args& h) {
    if (h.border && border_hit) px = blend_half(px, magenta);
    if (h.markings && marked) px = blend_half(px, marking_red);
    if (h.stain && stained) px = blend_half(px, (index & 1) ? stain_odd : stain_even);
    return px;
}

inline u32 alpha_scaled(u32 colour, int pa, int ea) {
    // floor(pa × ea / 255) formed as the product times the float nearest 1/255, truncated.
    const int alpha = int(float(pa * ea) * (1.0f / 255.0f));
    return (colour & colour_mask) | (u32(alpha) << 24);
}

inline u32 photo_one(u32 p, const photo_view_args& a) {
    if (a.mode == photo_view_args::display_only)
        return (a.icc_profile_lut[p & colour_mask] & colour_mask) | (p & 0xFF000000u);
    u32 q;
    if (a.mode == photo_view_args::lut_full_strength) {
        q = a.lut_full[p & colour_mask];
    } else {
        const u32 l = a.lut_full[p & colour_mask];
        q = 0;
        for (int s = 0; s < 32; s += 8) {
            const int pc = int((p >> s) & 255), lc = int((l >> s) & 255);
            const int v = ((pc * (256 - a.weight)) >> 8) + ((lc * a.weight) >> 8);
            q |= u32(v > 255 ? 255 : v) << s;
        }
    }
    const u32 e = a.icc_profile_lut[q & colour_mask];
    return alpha_scaled(e, int(p >> 24), int(e >> 24));
}

inline u32 mask_view_one(int m, int b, int g, int s, bool inside, int index, const highlight_args& h) {
    const int d = inside ? clamp255(m + correction_offset(b)) : 0;
    const u32 px = 0xFF000000u | u32(d) * 0x010101u;
    return highlight_one(px, d > 0 && d < 255, b != 127 || g != 127, s != 127, index, h);
}

inline u32 overlay_one(u32 px, int b, int g, int s, int index, const highlight_args& h) {
    const int alpha = int(px >> 24);
    return highlight_one(px, alpha >= 1 && alpha <= 253, b != 127 || g != 127, s != 127, index, h);
}

inline int blend_round(int table_value, int own, float fraction, float complement) {
    const float v = float(table_value) * fraction + float(own) * complement;
    return clamp255(_mm_cvtss_si32(_mm_set_ss(v)));  // nearest, ties to even, as the vector groups
}

inline u32 composite_one(u32 p, int m, int c, bool inside, const composite_args& a) {
    const int o = correction_offset(c);
    const bool applies = !(a.white_brush_disables_correction && o >= 1);
    int ch[4] = {int(p & 255), int((p >> 8) & 255), int((p >> 16) & 255), int(p >> 24)};  // b, g, r, a
    if (a.recovery && applies) {
        const int ki = a.key_colour == 1 ? 2 : (a.key_colour == 2 ? 1 : 0);
        const int ai = ki == 0 ? 2 : (ki == 1 ? 2 : 1);
        const int bi = ki == 0 ? 1 : 0;
        const int k = ch[ki], x = clamp255((2 * k - ch[ai] - ch[bi]) >> 1);
        int k1 = (int(a.recovery_table[x]) * k) >> 8;
        const int mean = (ch[ai] + ch[bi]) >> 1;
        if (k1 < mean && mean < k) k1 = mean;
        ch[ki] = k1;
    }
    if (a.desaturation) {
        const u32 s = a.desaturation_table[u32(ch[0] | (ch[1] << 8) | (ch[2] << 16))];
        if (a.full_desaturation) {
            for (int i = 0; i < 3; ++i) ch[i] = int((s >> (8 * i)) & 255);
        } else if (applies) {
            const float g = a.desaturation_fraction, og = 1.0f - g;
            for (int i = 0; i < 3; ++i) ch[i] = blend_round(int((s >> (8 * i)) & 255), ch[i], g, og);
        }
    }
    const int alpha = inside ? clamp255(m + o) : 0;
    if (a.user_lut) {
        const u32 q = a.lut_full[u32(ch[0] | (ch[1] << 8) | (ch[2] << 16))];
        if (a.user_lut_full_strength) {
            for (int i = 0; i < 4; ++i) ch[i] = int((q >> (8 * i)) & 255);
        } else {
            const float f = a.lut_fraction, of = 1.0f - f;
            for (int i = 0; i < 4; ++i) ch[i] = blend_round(int((q >> (8 * i)) & 255), ch[i], f, of);
        }
    }
    const int out_alpha = ch[3] - (255 - alpha);
    return u32(ch[0]) | (u32(ch[1]) << 8) | (u32(ch[2]) << 16) | (u32(out_alpha < 0 ? 0 : out_alpha) << 24);
}

// ---------------------------------------------------------------------------------------------------------------
// SSE2 helpers shared by both builds.

inline __m128i load4(const u8* p) { return _mm_cvtsi32_si128(int(load_u32(p))); }
inline __m128i loadu(const void* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void storeu(void* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four bytes (low lanes of v) spread to the four 32-bit lanes, each byte repeated four times.
inline __m128i spread_bytes(__m128i v) {
    const __m128i w = _mm_unpacklo_epi8(v, v);
    return _mm_unpacklo_epi16(w, w);
}
inline __m128i blend_half4(__m128i p, __m128i c) {
    return _mm_add_epi8(_mm_and_si128(p, c),
                        _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(p, c), 1), _mm_set1_epi8(0x7F)));
}
inline __m128i select4(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
// Highlights of four pixels; masks hold 0 or -1 per 32-bit lane. The stain colours alternate by lane, groups
// starting at even indices.
inline __m128i highlight4(__m128i px, __m128i border, __m128i marked, __m128i stained, const highlight_args& h) {
    if (h.border) px = select4(border, blend_half4(px, _mm_set1_epi32(int(magenta))), px);
    if (h.markings) px = select4(marked, blend_half4(px, _mm_set1_epi32(int(marking_red))), px);
    if (h.stain) {
        const __m128i colours = _mm_setr_epi32(int(stain_even), int(stain_odd), int(stain_even), int(stain_odd));
        px = select4(stained, blend_half4(px, colours), px);
    }
    return px;
}
// Lanes whose byte (of the four low bytes of v) is not 127, as 32-bit masks.
inline __m128i not127_4(__m128i v) {
    return spread_bytes(_mm_xor_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(127)), _mm_set1_epi8(-1)));
}
// 32-bit lane masks of the lanes index in [begin, end) for lanes base ... base + 3.
inline __m128i inside4(int base, int begin, int end) {
    const __m128i idx = _mm_add_epi32(_mm_set1_epi32(base), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i ge = _mm_cmpgt_epi32(idx, _mm_set1_epi32(begin - 1));
    const __m128i lt = _mm_cmplt_epi32(idx, _mm_set1_epi32(end));
    return _mm_and_si128(ge, lt);
}
// Corrected mask values of four pixels as 16-bit lanes (low four): clamp(m + offset(c)).
inline __m128i corrected4(__m128i m8, __m128i c8) {
    const __m128i z = _mm_setzero_si128();
    const __m128i m = _mm_unpacklo_epi8(m8, z), c = _mm_unpacklo_epi8(c8, z);
    const __m128i off = _mm_sub_epi16(_mm_add_epi16(c, c), _mm_set1_epi16(255));
    const __m128i keep = _mm_cmpeq_epi16(c, _mm_set1_epi16(127));
    const __m128i sum = _mm_add_epi16(m, _mm_andnot_si128(keep, off));
    return _mm_unpacklo_epi8(_mm_packus_epi16(sum, sum), z);  // clamped to 0 ... 255, back in 16-bit lanes
}

// ---------------------------------------------------------------------------------------------------------------
// Instruction-set tags.

struct sse2_isa {
    static constexpr bool avx2 = false;
};
#if defined(__AVX2__)
struct avx2_isa {
    static constexpr bool avx2 = true;
};
#endif

// ---------------------------------------------------------------------------------------------------------------
// Kernels.

// Channel k and the other two of 8 pixels in 16-bit lanes, from two vectors of four pixel words.
inline void split_channels(__m128i p0, __m128i p1, int key_colour, __m128i& k, __m128i& a, __m128i& c) {
    const __m128i byte = _mm_set1_epi32(255);
    const __m128i b = _mm_packs_epi32(_mm_and_si128(p0, byte), _mm_and_si128(p1, byte));
    const __m128i g =
        _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), byte), _mm_and_si128(_mm_srli_epi32(p1, 8), byte));
    const __m128i r =
        _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), byte), _mm_and_si128(_mm_srli_epi32(p1, 16), byte));
    if (key_colour == 1) {
        k = r, a = g, c = b;
    } else if (key_colour == 2) {
        k = g, a = r, c = b;
    } else {
        k = b, a = r, c = g;
    }
}

inline __m128i raw8(__m128i p0, __m128i p1, int key_colour) {
    __m128i k, a, c;
    split_channels(p0, p1, key_colour, k, a, c);
    const __m128i spread = _mm_srli_epi16(_mm_sub_epi16(_mm_max_epi16(a, c), _mm_min_epi16(a, c)), 1);
    __m128i excess = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(k, k), _mm_add_epi16(a, c)), 1);
    excess = _mm_min_epi16(_mm_max_epi16(excess, _mm_setzero_si128()), _mm_set1_epi16(255));
    const __m128i raw = _mm_sub_epi16(_mm_add_epi16(spread, _mm_set1_epi16(255)), excess);
    return _mm_min_epi16(raw, _mm_set1_epi16(255));
}

// The mask kernel has one build: both kernel sets point at this SSE2 body. The level table is flat at both ends
// (backdrop and subject), and most groups of 16 pixels lie wholly in those two runs: they are written from the
// comparison masks; only groups with a value on the ramp look each value up.
inline void mask_row_sse2(const u32* photo, u8* mask, int count, int key_colour, const u8* level_table) {
    int low_end = 0;  // raw values 0 ... low_end give level_table[0]
    while (low_end < 255 && level_table[low_end + 1] == level_table[0]) ++low_end;
    int high_begin = 255;  // raw values high_begin ... 255 give level_table[255]
    while (high_begin > 0 && level_table[high_begin - 1] == level_table[255]) --high_begin;
    const __m128i low_max = _mm_set1_epi8(char(low_end)), high_min = _mm_set1_epi8(char(high_begin));
    const __m128i low_value = _mm_set1_epi8(char(level_table[0])), high_value = _mm_set1_epi8(char(level_table[255]));
    int i = 0;
    alignas(16) u8 raw[16];
    for (; i + 16 <= count; i += 16) {
        const __m128i lo = raw8(loadu(photo + i), loadu(photo + i + 4), key_colour);
        const __m128i hi = raw8(loadu(photo + i + 8), loadu(photo + i + 12), key_colour);
        const __m128i r = _mm_packus_epi16(lo, hi);
        const __m128i in_low = _mm_cmpeq_epi8(_mm_max_epu8(r, low_max), low_max);
        const __m128i in_high = _mm_cmpeq_epi8(_mm_min_epu8(r, high_min), high_min);
        if (_mm_movemask_epi8(_mm_or_si128(in_low, in_high)) == 0xFFFF) {
            storeu(mask + i, _mm_or_si128(_mm_and_si128(in_low, low_value), _mm_andnot_si128(in_low, high_value)));
            continue;
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(raw), r);
        for (int j = 0; j < 16; ++j) mask[i + j] = level_table[raw[j]];
    }
    for (; i < count; ++i) mask[i] = level_table[key_excess_raw(photo[i], key_colour)];
}

inline void merge_row_sse2(u8* mask, const u8* correction, int count) {
    const __m128i z = _mm_setzero_si128(), n127 = _mm_set1_epi16(127), n255 = _mm_set1_epi16(255);
    const __m128i neutral = _mm_set1_epi8(127);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i c = loadu(correction + i);
        // Sixteen neutral corrections leave the mask's bytes alone: they are neither read nor written.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(c, neutral)) == 0xFFFF) continue;
        const __m128i m = loadu(mask + i);
        __m128i out[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i mw = h ? _mm_unpackhi_epi8(m, z) : _mm_unpacklo_epi8(m, z);
            const __m128i cw = h ? _mm_unpackhi_epi8(c, z) : _mm_unpacklo_epi8(c, z);
            const __m128i off = _mm_andnot_si128(_mm_cmpeq_epi16(cw, n127), _mm_sub_epi16(_mm_add_epi16(cw, cw), n255));
            out[h] = _mm_adds_epi16(mw, off);
        }
        storeu(mask + i, _mm_packus_epi16(out[0], out[1]));
    }
    for (; i < count; ++i) mask[i] = u8(clamp255(mask[i] + correction_offset(correction[i])));
}

template <class Isa>
void photo_row(const u32* photo, u32* out, int count, const photo_view_args& a) {
    int i = 0;
#if defined(__AVX2__)
    if constexpr (Isa::avx2) {
        if (a.mode == photo_view_args::lut_blend) {
            const __m256i cm = _mm256_set1_epi32(int(colour_mask)), z = _mm256_setzero_si256();
            const __m256i wl = _mm256_set1_epi16(short(a.weight)), wp = _mm256_set1_epi16(short(256 - a.weight));
            const __m256 inv = _mm256_set1_ps(1.0f / 255.0f);
            const int* lut = reinterpret_cast<const int*>(a.lut_full);
            const int* icc = reinterpret_cast<const int*>(a.icc_profile_lut);
            for (; i + 8 <= count; i += 8) {
                const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(photo + i));
                const __m256i l = _mm256_i32gather_epi32(lut, _mm256_and_si256(p, cm), 4);
                // Per byte: ((p × (256 − w)) >> 8) + ((l × w) >> 8), saturated: 16-bit products of bytes.
                const __m256i plo = _mm256_unpacklo_epi8(p, z), phi = _mm256_unpackhi_epi8(p, z);
                const __m256i llo = _mm256_unpacklo_epi8(l, z), lhi = _mm256_unpackhi_epi8(l, z);
                const __m256i qlo = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(plo, wp), 8),
                                                     _mm256_srli_epi16(_mm256_mullo_epi16(llo, wl), 8));
                const __m256i qhi = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(phi, wp), 8),
                                                     _mm256_srli_epi16(_mm256_mullo_epi16(lhi, wl), 8));
                const __m256i q = _mm256_packus_epi16(qlo, qhi);
                const __m256i e = _mm256_i32gather_epi32(icc, _mm256_and_si256(q, cm), 4);
                const __m256i prod = _mm256_mullo_epi32(_mm256_srli_epi32(p, 24), _mm256_srli_epi32(e, 24));
                const __m256i alpha = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(prod), inv));
                const __m256i o = _mm256_or_si256(_mm256_and_si256(e, cm), _mm256_slli_epi32(alpha, 24));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), o);
            }
        }
    }
#endif
    for (; i < count; ++i) out[i] = photo_one(photo[i], a);
}

inline void mask_view_row_sse2(const u8* mask, const u8* brush, const u8* polygon, const u8* stain, u32* out, int count,
                               int inside_begin, int inside_end, const highlight_args& h) {
    int i = 0;
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u)), z = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        const __m128i b8 = load4(brush + i);
        const __m128i d16 =
            _mm_and_si128(corrected4(load4(mask + i), b8), _mm_packs_epi32(inside4(i, inside_begin, inside_end), z));
        const __m128i d8 = _mm_packus_epi16(d16, d16);
        const __m128i px = _mm_or_si128(spread_bytes(d8), opaque);
        // 0 < d < 255
        const __m128i mid8 = _mm_andnot_si128(
            _mm_or_si128(_mm_cmpeq_epi8(d8, z), _mm_cmpeq_epi8(d8, _mm_set1_epi8(-1))), _mm_set1_epi8(-1));
        const __m128i border = spread_bytes(mid8);
        const __m128i marked = _mm_or_si128(not127_4(b8), not127_4(load4(polygon + i)));
        const __m128i stained = not127_4(load4(stain + i));
        storeu(out + i, highlight4(px, border, marked, stained, h));
    }
    for (; i < count; ++i)
        out[i] = mask_view_one(mask[i], brush[i], polygon[i], stain[i], i >= inside_begin && i < inside_end, i, h);
}

inline void overlay_row_sse2(u32* out, const u8* brush, const u8* polygon, const u8* stain, int count,
                             const highlight_args& h) {
    if (!h.border && !h.markings && !h.stain) return;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i px = loadu(out + i);
        const __m128i alpha = _mm_srli_epi32(px, 24);
        const __m128i border =
            _mm_and_si128(_mm_cmpgt_epi32(alpha, _mm_setzero_si128()), _mm_cmplt_epi32(alpha, _mm_set1_epi32(254)));
        const __m128i marked = _mm_or_si128(not127_4(load4(brush + i)), not127_4(load4(polygon + i)));
        const __m128i stained = not127_4(load4(stain + i));
        storeu(out + i, highlight4(px, border, marked, stained, h));
    }
    for (; i < count; ++i) out[i] = overlay_one(out[i], brush[i], polygon[i], stain[i], i, h);
}

// Composite: four pixels per group. The table reads are plain loads of each lane; the arithmetic of the
// recovery, both blends and the alpha runs in vector lanes.
inline __m128i blend4(__m128i table_px, __m128i own_px, __m128 f, __m128 of, __m128i keep_alpha_mask) {
    const __m128i z = _mm_setzero_si128();
    const __m128i t16[2] = {_mm_unpacklo_epi8(table_px, z), _mm_unpackhi_epi8(table_px, z)};
    const __m128i o16[2] = {_mm_unpacklo_epi8(own_px, z), _mm_unpackhi_epi8(own_px, z)};
    __m128i r16[2];
    for (int h = 0; h < 2; ++h) {
        const __m128 tl = _mm_cvtepi32_ps(_mm_unpacklo_epi16(t16[h], z)),
                     th = _mm_cvtepi32_ps(_mm_unpackhi_epi16(t16[h], z));
        const __m128 ol = _mm_cvtepi32_ps(_mm_unpacklo_epi16(o16[h], z)),
                     oh = _mm_cvtepi32_ps(_mm_unpackhi_epi16(o16[h], z));
        const __m128i vl = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(tl, f), _mm_mul_ps(ol, of)));
        const __m128i vh = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(th, f), _mm_mul_ps(oh, of)));
        r16[h] = _mm_packs_epi32(vl, vh);
    }
    const __m128i blended = _mm_packus_epi16(r16[0], r16[1]);
    return select4(keep_alpha_mask, own_px, blended);
}

inline void composite_row_sse2(const u32* photo, const u8* mask, const u8* brush, u32* out, int count, int inside_begin,
                               int inside_end, const composite_args& a) {
    const int key_shift = a.key_colour == 1 ? 16 : (a.key_colour == 2 ? 8 : 0);
    const int a_shift = key_shift == 16 ? 8 : 16;
    const int b_shift = key_shift == 0 ? 8 : 0;
    const __m128i byte = _mm_set1_epi32(255), z = _mm_setzero_si128(), cm = _mm_set1_epi32(int(colour_mask));
    const __m128i alpha_lane = _mm_set1_epi32(int(0xFF000000u));
    const __m128 g = _mm_set1_ps(a.desaturation_fraction), og = _mm_set1_ps(1.0f - a.desaturation_fraction);
    const __m128 f = _mm_set1_ps(a.lut_fraction), of = _mm_set1_ps(1.0f - a.lut_fraction);
    alignas(16) u32 lane[4];
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i p = loadu(photo + i);
        const __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(load4(brush + i), z), z);
        const __m128i m = _mm_unpacklo_epi16(_mm_unpacklo_epi8(load4(mask + i), z), z);
        const __m128i is127 = _mm_cmpeq_epi32(c, _mm_set1_epi32(127));
        const __m128i o = _mm_andnot_si128(is127, _mm_sub_epi32(_mm_add_epi32(c, c), byte));
        // Lanes where the spill correction applies.
        const __m128i applies = a.white_brush_disables_correction
                                    ? _mm_xor_si128(_mm_cmpgt_epi32(o, z), _mm_set1_epi32(-1))
                                    : _mm_set1_epi32(-1);
        if (a.recovery) {
            const __m128i k = _mm_and_si128(_mm_srli_epi32(p, key_shift), byte);
            const __m128i ka = _mm_and_si128(_mm_srli_epi32(p, a_shift), byte);
            const __m128i kb = _mm_and_si128(_mm_srli_epi32(p, b_shift), byte);
            __m128i x = _mm_srai_epi32(_mm_sub_epi32(_mm_add_epi32(k, k), _mm_add_epi32(ka, kb)), 1);
            x = _mm_and_si128(x, _mm_cmpgt_epi32(x, z));
            x = select4(_mm_cmpgt_epi32(x, byte), byte, x);
            x = _mm_and_si128(x, applies);  // index 0 (factor 256) where the correction does not apply
            _mm_store_si128(reinterpret_cast<__m128i*>(lane), x);
            const __m128i t = _mm_setr_epi32(a.recovery_table[lane[0]], a.recovery_table[lane[1]],
                                             a.recovery_table[lane[2]], a.recovery_table[lane[3]]);
            // T × k fits 16 bits unsigned; the product of the low 16-bit halves holds it.
            __m128i k1 = _mm_srli_epi32(_mm_and_si128(_mm_mullo_epi16(t, k), _mm_set1_epi32(0xFFFF)), 8);
            const __m128i mean = _mm_srli_epi32(_mm_add_epi32(ka, kb), 1);
            const __m128i raise = _mm_and_si128(_mm_cmplt_epi32(k1, mean), _mm_cmplt_epi32(mean, k));
            k1 = select4(raise, mean, k1);
            p = _mm_or_si128(_mm_andnot_si128(_mm_set1_epi32(255 << key_shift), p), _mm_slli_epi32(k1, key_shift));
        }
        if (a.desaturation) {
            _mm_store_si128(reinterpret_cast<__m128i*>(lane), _mm_and_si128(p, cm));
            const __m128i s = _mm_setr_epi32(int(a.desaturation_table[lane[0]]), int(a.desaturation_table[lane[1]]),
                                             int(a.desaturation_table[lane[2]]), int(a.desaturation_table[lane[3]]));
            if (a.full_desaturation) {
                p = select4(cm, s, p);
            } else {
                // Alpha stays; lanes where the correction does not apply stay.
                p = select4(_mm_andnot_si128(applies, _mm_set1_epi32(-1)), p, blend4(s, p, g, og, alpha_lane));
            }
        }
        const __m128i inside = inside4(i, inside_begin, inside_end);
        __m128i alpha = _mm_add_epi32(m, o);
        alpha = _mm_and_si128(alpha, _mm_cmpgt_epi32(alpha, z));
        alpha = select4(_mm_cmpgt_epi32(alpha, byte), byte, alpha);
        alpha = _mm_and_si128(alpha, inside);
        if (a.user_lut) {
            _mm_store_si128(reinterpret_cast<__m128i*>(lane), _mm_and_si128(p, cm));
            const __m128i q = _mm_setr_epi32(int(a.lut_full[lane[0]]), int(a.lut_full[lane[1]]),
                                             int(a.lut_full[lane[2]]), int(a.lut_full[lane[3]]));
            p = a.user_lut_full_strength ? q : blend4(q, p, f, of, z);
        }
        __m128i out_alpha = _mm_sub_epi32(_mm_srli_epi32(p, 24), _mm_sub_epi32(byte, alpha));
        out_alpha = _mm_and_si128(out_alpha, _mm_cmpgt_epi32(out_alpha, z));
        storeu(out + i, _mm_or_si128(_mm_and_si128(p, cm), _mm_slli_epi32(out_alpha, 24)));
    }
    for (; i < count; ++i) out[i] = composite_one(photo[i], mask[i], brush[i], i >= inside_begin && i < inside_end, a);
}

}  // namespace
}  // namespace kv
