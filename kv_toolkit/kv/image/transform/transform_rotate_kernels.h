#pragma once
// Rotation row kernels, written once over a vector-operations class V (V::n float lanes) and compiled by
// transform_rotate_sse2.cpp (4 lanes) and transform_rotate_avx2.cpp (8 lanes). Lanes hold consecutive
// target columns. Nearest: the body rounds halves to even, the tail (last ((w - 1) mod n) + 1 columns)
// truncates. Bilinear: 4-byte halves to even and saturated everywhere; 8-bit rounding is V's choice in
// the body and halves away from zero in the tail. Edge rule: every neighbour is clamped into the source.
// V has internal linkage in each including file and the plain helpers are static, so no function here can
// be merged across instruction sets by the linker.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <kv/image/transform/transform_rotate_rows.h>

namespace kv {
namespace rotate_kernels {

static inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

template <class V>
struct row_terms {
    float sdy;  // s × dy
    float dyc;  // dy × c
};

template <class V>
inline row_terms<V> terms(const rotate_mapping& m, int y) {
    const float dy = float(y) - m.cy;
    return {m.s * dy, dy * m.c};
}

// The scalar mapping; the vector body performs exactly these operations lane by lane.
template <class V>
inline void map_scalar(const rotate_mapping& m, const row_terms<V>& t, int x, float& sx, float& sy) {
    const float dx = float(x) - m.cx;
    sx = ((m.c * dx) + t.sdy) + m.cx;
    sy = ((dx * (-m.s)) + t.dyc) + m.cy;
}

template <class V>
inline void map_vector(const rotate_mapping& m, const row_terms<V>& t, typename V::f xv, typename V::f& sx,
                       typename V::f& sy) {
    const typename V::f dx = V::sub(xv, V::set(m.cx));
    sx = V::add(V::add(V::mul(V::set(m.c), dx), V::set(t.sdy)), V::set(m.cx));
    sy = V::add(V::add(V::mul(dx, V::set(-m.s)), V::set(t.dyc)), V::set(m.cy));
}

// Neighbours and weights of a bilinear sample; coordinates clamped, weights from the unclamped floor.
struct bilinear_point {
    std::ptrdiff_t o00, o01, o10, o11;  // pixel offsets of (x0, y0), (x0+1, y0), (x0, y0+1), (x0+1, y0+1)
    float fx, fy;
};

template <class V>
inline bilinear_point bilinear_at(float sx, float sy, std::ptrdiff_t stride, int bpp, int w, int h) {
    const float x0f = std::floor(sx), y0f = std::floor(sy);
    const int x0 = int(x0f), y0 = int(y0f);
    const std::ptrdiff_t xa = clamp_int(x0, 0, w - 1), xb = clamp_int(x0 + 1, 0, w - 1);
    const std::ptrdiff_t ya = clamp_int(y0, 0, h - 1), yb = clamp_int(y0 + 1, 0, h - 1);
    return {ya * stride + xa * bpp,
            ya * stride + xb * bpp,
            yb * stride + xa * bpp,
            yb * stride + xb * bpp,
            sx - x0f,
            sy - y0f};
}

static inline float blend(float p00, float p01, float p10, float p11, float fx, float fy) {
    const float left = (p00 * (1.0f - fy)) + (p10 * fy);
    const float right = (p01 * (1.0f - fy)) + (p11 * fy);
    return (left * (1.0f - fx)) + (right * fx);
}

// ---- single-pixel way (tail) ----

template <class V, int Bpp>
inline void nearest_tail(const unsigned char* src, std::ptrdiff_t stride, int w, int h, float sx, float sy,
                         unsigned char* out) {
    // The tail truncates toward zero; the positions are bounded by the image size, so the cast is defined.
    const int xi = clamp_int(int(sx), 0, w - 1), yi = clamp_int(int(sy), 0, h - 1);
    std::memcpy(out, src + std::ptrdiff_t(yi) * stride + std::ptrdiff_t(xi) * Bpp, Bpp);
}

template <class V>
inline void bilinear_tail_bpp1(const unsigned char* src, std::ptrdiff_t stride, int w, int h, float sx, float sy,
                               unsigned char* out) {
    const bilinear_point p = bilinear_at<V>(sx, sy, stride, 1, w, h);
    const float v = blend(src[p.o00], src[p.o01], src[p.o10], src[p.o11], p.fx, p.fy);
    *out = static_cast<unsigned char>(std::lround(v));
}

template <class V>
inline void bilinear_tail_bpp4(const unsigned char* src, std::ptrdiff_t stride, int w, int h, float sx, float sy,
                               unsigned char* out) {
    const bilinear_point p = bilinear_at<V>(sx, sy, stride, 4, w, h);
    for (int k = 0; k < 4; ++k) {
        const float v = blend(src[p.o00 + k], src[p.o01 + k], src[p.o10 + k], src[p.o11 + k], p.fx, p.fy);
        // lrint follows the default rounding mode (halves to even), as the vector conversion does.
        out[k] = static_cast<unsigned char>(clamp_int(int(std::lrint(v)), 0, 255));
    }
}

template <class V>
inline int round_half_up(float product) {
    return int(double(product) + 0.5);
}

template <class V>
inline void bilinear_sample_bpp3(const unsigned char* src, std::ptrdiff_t stride, int w, int h, float sx, float sy,
                                 unsigned char* out) {
    const bilinear_point p = bilinear_at<V>(sx, sy, stride, 3, w, h);
    const float gx = 1.0f - p.fx, gy = 1.0f - p.fy;
    for (int k = 0; k < 3; ++k) {
        int left = round_half_up<V>(float(src[p.o00 + k]) * gy) + round_half_up<V>(float(src[p.o10 + k]) * p.fy);
        int right = round_half_up<V>(float(src[p.o01 + k]) * gy) + round_half_up<V>(float(src[p.o11 + k]) * p.fy);
        left = left > 255 ? 255 : left;
        right = right > 255 ? 255 : right;
        int v = round_half_up<V>(float(left) * gx) + round_half_up<V>(float(right) * p.fx);
        out[k] = static_cast<unsigned char>(v > 255 ? 255 : v);
    }
}

// ---- rows ----

template <class V>
inline int body_end(int width) {
    return width >= 1 ? ((width - 1) / V::n) * V::n : 0;
}

template <class V>
void row_bpp1(const unsigned char* src, std::ptrdiff_t stride, int w, int h, unsigned char* dst, int y,
              const rotate_mapping& m, bool bilinear) {
    const row_terms<V> t = terms<V>(m, y);
    const typename V::gather_limits lim = V::limits(stride, 1, w, h);
    const int end = body_end<V>(w);
    typename V::f xv = V::iota();
    const typename V::f step = V::set(float(V::n));
    int x = 0;
    for (; x < end; x += V::n, xv = V::add(xv, step)) {
        typename V::f sx, sy;
        map_vector<V>(m, t, xv, sx, sy);
        if (!bilinear) {
            const typename V::i xi = V::clamp(V::round(sx), 0, w - 1), yi = V::clamp(V::round(sy), 0, h - 1);
            V::store_bytes(dst + x, V::fetch8(src, lim, xi, yi));
            continue;
        }
        const typename V::f x0f = V::floor(sx), y0f = V::floor(sy);
        const typename V::f fx = V::sub(sx, x0f), fy = V::sub(sy, y0f);
        const typename V::i x0 = V::truncate(x0f), y0 = V::truncate(y0f);
        const typename V::i xa = V::clamp(x0, 0, w - 1), xb = V::clamp(V::add1(x0), 0, w - 1);
        const typename V::i ya = V::clamp(y0, 0, h - 1), yb = V::clamp(V::add1(y0), 0, h - 1);
        const typename V::f p00 = V::to_float(V::fetch8(src, lim, xa, ya));
        const typename V::f p01 = V::to_float(V::fetch8(src, lim, xb, ya));
        const typename V::f p10 = V::to_float(V::fetch8(src, lim, xa, yb));
        const typename V::f p11 = V::to_float(V::fetch8(src, lim, xb, yb));
        const typename V::f one = V::set(1.0f);
        const typename V::f gx = V::sub(one, fx), gy = V::sub(one, fy);
        const typename V::f left = V::add(V::mul(p00, gy), V::mul(p10, fy));
        const typename V::f right = V::add(V::mul(p01, gy), V::mul(p11, fy));
        const typename V::f v = V::add(V::mul(left, gx), V::mul(right, fx));
        V::store_bytes(dst + x, V::round_bilinear8(v));
    }
    for (; x < w; ++x) {
        float sx, sy;
        map_scalar<V>(m, t, x, sx, sy);
        if (bilinear) {
            bilinear_tail_bpp1<V>(src, stride, w, h, sx, sy, dst + x);
        } else {
            nearest_tail<V, 1>(src, stride, w, h, sx, sy, dst + x);
        }
    }
}

template <class V>
void row_bpp4(const unsigned char* src, std::ptrdiff_t stride, int w, int h, unsigned char* dst, int y,
              const rotate_mapping& m, bool bilinear) {
    const row_terms<V> t = terms<V>(m, y);
    const typename V::gather_limits lim = V::limits(stride, 4, w, h);
    const int end = body_end<V>(w);
    typename V::f xv = V::iota();
    const typename V::f step = V::set(float(V::n));
    int x = 0;
    for (; x < end; x += V::n, xv = V::add(xv, step)) {
        typename V::f sx, sy;
        map_vector<V>(m, t, xv, sx, sy);
        if (!bilinear) {
            const typename V::i xi = V::clamp(V::round(sx), 0, w - 1), yi = V::clamp(V::round(sy), 0, h - 1);
            V::store_words(dst + 4 * std::ptrdiff_t(x), V::fetch32(src, lim, xi, yi));
            continue;
        }
        const typename V::f x0f = V::floor(sx), y0f = V::floor(sy);
        const typename V::f fx = V::sub(sx, x0f), fy = V::sub(sy, y0f);
        const typename V::i x0 = V::truncate(x0f), y0 = V::truncate(y0f);
        const typename V::i xa = V::clamp(x0, 0, w - 1), xb = V::clamp(V::add1(x0), 0, w - 1);
        const typename V::i ya = V::clamp(y0, 0, h - 1), yb = V::clamp(V::add1(y0), 0, h - 1);
        const typename V::i q00 = V::fetch32(src, lim, xa, ya), q01 = V::fetch32(src, lim, xb, ya);
        const typename V::i q10 = V::fetch32(src, lim, xa, yb), q11 = V::fetch32(src, lim, xb, yb);
        const typename V::f one = V::set(1.0f);
        const typename V::f gx = V::sub(one, fx), gy = V::sub(one, fy);
        typename V::i ch[4];
        for (int k = 0; k < 4; ++k) {
            const typename V::f p00 = V::to_float(V::byte_of(q00, k)), p01 = V::to_float(V::byte_of(q01, k));
            const typename V::f p10 = V::to_float(V::byte_of(q10, k)), p11 = V::to_float(V::byte_of(q11, k));
            const typename V::f left = V::add(V::mul(p00, gy), V::mul(p10, fy));
            const typename V::f right = V::add(V::mul(p01, gy), V::mul(p11, fy));
            ch[k] = V::round(V::add(V::mul(left, gx), V::mul(right, fx)));
        }
        V::store_bgra(dst + 4 * std::ptrdiff_t(x), ch[0], ch[1], ch[2], ch[3]);
    }
    for (; x < w; ++x) {
        float sx, sy;
        map_scalar<V>(m, t, x, sx, sy);
        if (bilinear) {
            bilinear_tail_bpp4<V>(src, stride, w, h, sx, sy, dst + 4 * std::ptrdiff_t(x));
        } else {
            nearest_tail<V, 4>(src, stride, w, h, sx, sy, dst + 4 * std::ptrdiff_t(x));
        }
    }
}

// 3-byte pixels go one at a time in both builds; only V decides whether nearest mode rounds in the body.
template <class V>
void row_bpp3(const unsigned char* src, std::ptrdiff_t stride, int w, int h, unsigned char* dst, int y,
              const rotate_mapping& m, bool bilinear) {
    const row_terms<V> t = terms<V>(m, y);
    const int end = V::bpp3_rounds_in_body ? body_end<V>(w) : 0;
    for (int x = 0; x < w; ++x) {
        float sx, sy;
        map_scalar<V>(m, t, x, sx, sy);
        unsigned char* out = dst + 3 * std::ptrdiff_t(x);
        if (bilinear) {
            bilinear_sample_bpp3<V>(src, stride, w, h, sx, sy, out);
        } else if (x < end) {
            const int xi = clamp_int(int(std::lrint(sx)), 0, w - 1), yi = clamp_int(int(std::lrint(sy)), 0, h - 1);
            std::memcpy(out, src + std::ptrdiff_t(yi) * stride + std::ptrdiff_t(xi) * 3, 3);
        } else {
            nearest_tail<V, 3>(src, stride, w, h, sx, sy, out);
        }
    }
}

}  // namespace rotate_kernels
}  // namespace kv
