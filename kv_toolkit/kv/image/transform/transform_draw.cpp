#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/transform/clip_line.h>
#include <kv/image/transform/transform_access.h>
#include <kv/image/transform/transform_polygon_scan.h>

namespace kv {

namespace {

// Truncation toward zero into lo..hi; NaN gives lo. Keeps every float-to-int conversion of the brush
// defined whatever radius or hardness a caller passes.
int truncate_within(float v, int lo, int hi) {
    if (!(v > float(lo))) return lo;
    if (v >= float(hi)) return hi;
    return static_cast<int>(v);
}

// Nearest integer, halves away from zero, for the stroke rectangle's corners; limited so that the corners of
// absurd radii still convert.
int round_corner(float v) {
    const float r = std::round(v);
    if (!(r > -1073741824.0f)) return r != r ? 0 : -1073741824;
    if (r >= 1073741824.0f) return 1073741824;
    return static_cast<int>(r);
}

// Distance from (x, y) to the segment (x1, y1)-(x2, y2) in single precision, the projection parameter being
// the integer dot product over the integer squared length. Products are formed in double, exact wherever
// they fit 32 bits, so far-away previous points cannot overflow.
float distance_to_segment(int x, int y, int x1, int y1, int x2, int y2) {
    const double dx = double(x2) - double(x1);
    const double dy = double(y2) - double(y1);
    float px = float(x1), py = float(y1);
    if (dx != 0.0 || dy != 0.0) {
        const float t = float((double(x) - double(x1)) * dx + (double(y) - double(y1)) * dy) / float(dx * dx + dy * dy);
        if (t > 1.0f) {
            px = float(x2);
            py = float(y2);
        } else if (!(t < 0.0f)) {
            px = float(x1) + float(dx) * t;
            py = float(y1) + float(dy) * t;
        }
    }
    const float ex = float(x) - px;
    const float ey = float(y) - py;
    return std::sqrt(ex * ex + ey * ey);
}

// The soft part's blend of one pixel toward value by coverage f (1 .. 1024), per pixel size.
template <int Bytes>
void blend_soft(unsigned char* p, const unsigned char* v, int f);

template <>
void blend_soft<1>(unsigned char* p, const unsigned char* v, int f) {
    p[0] = static_cast<unsigned char>((p[0] * (1024 - f) + v[0] * f) / 1024);
}

// The 3-byte store paints its soft part in the value's grey mean.
template <>
void blend_soft<3>(unsigned char* p, const unsigned char* v, int f) {
    const int grey = (v[0] + v[1] + v[2]) / 3;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>((f * grey + (1024 - f) * p[c]) / 1024);
}

// Bytes blue, green, red, alpha: the value is laid over the pixel with its alpha scaled by the coverage, so
// a transparent value erases and colours stay unweighted by the pixel's own transparency.
template <>
void blend_soft<4>(unsigned char* p, const unsigned char* v, int f) {
    const int value_alpha = v[3];
    if (value_alpha == 0) {
        p[3] = static_cast<unsigned char>(((1024 - f) * p[3]) / 1024);
        return;
    }
    const int a = truncate_within(float(f) * (1.0f / 1024.0f) * float(value_alpha), 0, 255);
    const float w = float(a) / 255.0f;
    if (w > 0.999f) {
        p[0] = v[0];
        p[1] = v[1];
        p[2] = v[2];
        p[3] = 255;
        return;
    }
    if (w < 0.001f) return;
    const float x = (float(p[3]) / 255.0f) * (1.0f - w);
    const float s = w + x;
    const float inverse = 1.0f / s;
    for (int c = 0; c < 3; ++c)
        p[c] = static_cast<unsigned char>(truncate_within((float(p[c]) * x + float(v[c]) * w) * inverse, 0, 255));
    p[3] = static_cast<unsigned char>(truncate_within(s * 255.0f, 0, 255));
}

}  // namespace

template <class Impl>
void image_unified<Impl>::draw_line(int x1, int y1, int x2, int y2, const value_type& value) {
    using rows = transform_access<Impl>;
    KV_CHECK_FOUR_BYTES(rows, *this);
    const int width = this->width(), height = this->height();
    if (width <= 0 || height <= 0 || !rows::has_pixels(*this)) return;
    if (clip_line(x1, y1, x2, y2, width - 1, height - 1)) return;
    rows::prepare_write(*this);

    constexpr int bytes = int(sizeof(value_type));
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
    int err = dx - dy;
    int x = x1, y = y1;
    for (;;) {
        std::memcpy(rows::row(*this, y) + std::size_t(x) * bytes, &value, bytes);
        if (x == x2 && y == y2) break;
        const int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

template <class Impl>
void image_unified<Impl>::draw_line_thick(int x1, int y1, int x2, int y2, const value_type& value, float radius,
                                          float hardness, int prev_x, int prev_y, float prev_radius,
                                          float prev_hardness) {
    using rows = transform_access<Impl>;
    KV_CHECK_FOUR_BYTES(rows, *this);
    const int width = this->width(), height = this->height();
    if (width <= 0 || height <= 0 || !rows::has_pixels(*this)) return;
    if (clip_line(x1, y1, x2, y2, width - 1, height - 1)) return;
    rows::prepare_write(*this);

    constexpr int bytes = int(sizeof(value_type));
    unsigned char v[bytes];
    std::memcpy(v, &value, bytes);

    const float pr = prev_radius < 0.0f ? radius : prev_radius;
    float ph = prev_hardness < 0.0f ? hardness : prev_hardness;
    // Full hardness would divide by zero in the fall-off.
    const float h = std::min(hardness, 0.9999f);
    ph = std::min(ph, 0.9999f);

    const int dx = x2 - x1, dy = y2 - y1;
    const float length = float(std::sqrt(double(std::int64_t(dx) * dx + std::int64_t(dy) * dy)));
    float ux = 1.0f, uy = 0.0f;
    if (length != 0.0f) {
        ux = float(dx) / length;
        uy = float(dy) / length;
    }

    if (radius > 1.0f) {
        // The segment lengthened and widened by radius + 1 on every side: the only pixels the soft part can reach.
        const float a = (radius + 1.0f) * ux;
        const float b = (radius + 1.0f) * uy;
        const std::vector<QPoint> corners = {
            QPoint(round_corner(float(x1) + b - a), round_corner(float(y1) - a - b)),
            QPoint(round_corner(float(x2) + b + a), round_corner(float(y2) - a + b)),
            QPoint(round_corner(float(x2) - b + a), round_corner(float(y2) + a + b)),
            QPoint(round_corner(float(x1) - b - a), round_corner(float(y1) + a - b)),
        };
        const bool has_prev = prev_x != 0 || prev_y != 0;
        std::vector<int> crossings;
        crossings.reserve(std::size_t(height));
        scan_polygon(
            corners.data(), corners.size(), width, height, crossing_rounding::nearest_away_from_zero, crossings,
            [&](int y, int left, int right) {
                unsigned char* p = rows::row(*this, y) + std::size_t(left) * bytes;
                for (int x = left; x < right; ++x, p += bytes) {
                    const float r = std::min(std::max(distance_to_segment(x, y, x1, y1, x2, y2) / radius, 0.0f), 1.0f);
                    float q = r - h;
                    if (q > 0.0f) q = q / (1.0f - h);
                    int e = 0, f = 1024;
                    if (!(q < 0.0f)) {
                        e = truncate_within(q * 1024.0f, 0, 1024);
                        f = 1024 - e;
                    }
                    // Pixels the previous segment moved by 1 - Y/1024 only get what the larger coverage
                    // 1 - e/1024 still needs.
                    if (has_prev && pr > 1.0f && f != 1024) {
                        const float rp =
                            std::min(std::max(distance_to_segment(x, y, x1, y1, prev_x, prev_y) / pr, 0.0f), 1.0f);
                        float qp = rp - ph;
                        if (qp > 0.0f) qp = qp / (1.0f - ph);
                        const int cover = truncate_within(qp * 1024.0f, 0, 1024);
                        f = cover == 0 ? 0 : truncate_within(float(cover - e) / float(cover) * 1024.0f, 0, 1024);
                    }
                    if (f > 0) blend_soft<bytes>(p, v, f);
                }
            });
    }

    if (radius < 4.0f) {
        // The centre line keeps thin strokes visible where the soft part covers too little.
        const bool major_x = std::abs(dx) >= std::abs(dy);
        const int big = major_x ? std::abs(dx) : std::abs(dy);
        const int small = major_x ? std::abs(dy) : std::abs(dx);
        const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
        int err = 2 * small - big;
        int x = x1, y = y1;
        for (int i = 0; i <= big; ++i) {
            std::memcpy(rows::row(*this, y) + std::size_t(x) * bytes, v, bytes);
            if (err >= 0) {
                x += sx;
                y += sy;
                err += 2 * (small - big);
            } else {
                if (major_x)
                    x += sx;
                else
                    y += sy;
                err += 2 * small;
            }
        }
    }
}

template <class Impl>
void image_unified<Impl>::draw_polyline(const std::vector<QPoint>& points, const value_type& value, float radius,
                                        float hardness, bool closed) {
    const std::size_t n = points.size();
    if (n < 2) return;
    for (std::size_t i = 1; i < n; ++i)
        draw_line_thick(points[i - 1].x(), points[i - 1].y(), points[i].x(), points[i].y(), value, radius, hardness, 0,
                        0, -1.0f, -1.0f);
    if (closed)
        draw_line_thick(points[n - 1].x(), points[n - 1].y(), points[0].x(), points[0].y(), value, radius, hardness, 0,
                        0, -1.0f, -1.0f);
}

#define KV_INSTANTIATE_DRAWING(Impl)                                                                                  \
    template void image_unified<Impl>::draw_line(int, int, int, int, const value_type&);                              \
    template void image_unified<Impl>::draw_line_thick(int, int, int, int, const value_type&, float, float, int, int, \
                                                       float, float);                                                 \
    template void image_unified<Impl>::draw_polyline(const std::vector<QPoint>&, const value_type&, float, float, bool);

using drawing_simple1 = image_simple<1, unsigned char>;
using drawing_simple3 = image_simple<3, unsigned char>;
using drawing_simple4 = image_simple<4, unsigned char>;
KV_INSTANTIATE_DRAWING(drawing_simple1)
KV_INSTANTIATE_DRAWING(drawing_simple3)
KV_INSTANTIATE_DRAWING(drawing_simple4)
KV_INSTANTIATE_DRAWING(image_freeimage)
KV_INSTANTIATE_DRAWING(image_crossbreed)

}  // namespace kv
