/*
 * Fills the inside of a closed polygon with one pixel value, or with just its fourth byte, and
 * returns how many pixels were covered. The polygon scan finds the spans of each row and clips
 * them to the image; the lambda passed to it writes each span and adds its width to the count. The
 * member is a template defined here, so the stores that use it are instantiated at the end.
 */
#include <cstring>
#include <vector>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/transform/transform_access.h>
#include <kv/image/transform/transform_polygon_scan.h>

namespace kv {

template <class Impl>
int image_unified<Impl>::fill_polygon(const std::vector<QPoint>& points, const value_type& value, bool alpha_only) {
    using rows = transform_access<Impl>;
    const int height = this->height();
    if (height <= 0) return 0;
    const int width = this->width();
    // These cases return 0 before prepare_write is reached.
    if (width <= 0 || !rows::has_pixels(*this) || points.empty()) return 0;
    KV_CHECK_FOUR_BYTES(rows, *this);
    rows::prepare_write(*this);

    constexpr int bytes = int(sizeof(value_type));
    unsigned char pattern[bytes];
    std::memcpy(pattern, &value, bytes);
    // Pixels of one or three bytes have no fourth byte, so alpha_only is ignored for them and the
    // whole value is written.
    const bool alpha_byte_only = alpha_only && bytes == 4;

    std::vector<int> crossings;
    crossings.reserve(std::size_t(height));
    int count = 0;
    scan_polygon(points.data(), points.size(), width, height, crossing_rounding::toward_zero, crossings,
                 [&](int y, int left, int right) {
                     // The scan has already limited left to 0 or more, so the cast to an unsigned
                     // type cannot wrap.
                     unsigned char* p = rows::row(*this, y) + std::size_t(left) * bytes;
                     if constexpr (bytes == 4) {
                         if (alpha_byte_only) {
                             for (int x = left; x < right; ++x, p += 4) p[3] = pattern[3];
                             count += right - left;
                             return;
                         }
                     }
                     if constexpr (bytes == 1)
                         std::memset(p, pattern[0], std::size_t(right - left));
                     else
                         for (int x = left; x < right; ++x, p += bytes) std::memcpy(p, pattern, bytes);
                     // Spans are half-open and sorted, so no pixel is counted twice. Crossings -3
                     // and 5 at width 4 arrive as 0 and 4 and add 4; two equal crossings add
                     // nothing.
                     count += right - left;
                 });
    return count;
}

template int image_unified<image_simple<1, unsigned char>>::fill_polygon(const std::vector<QPoint>&, const value_type&,
                                                                         bool);
template int image_unified<image_simple<3, unsigned char>>::fill_polygon(const std::vector<QPoint>&, const value_type&,
                                                                         bool);
template int image_unified<image_simple<4, unsigned char>>::fill_polygon(const std::vector<QPoint>&, const value_type&,
                                                                         bool);
template int image_unified<image_freeimage>::fill_polygon(const std::vector<QPoint>&, const value_type&, bool);
template int image_unified<image_crossbreed>::fill_polygon(const std::vector<QPoint>&, const value_type&, bool);

}  // namespace kv
