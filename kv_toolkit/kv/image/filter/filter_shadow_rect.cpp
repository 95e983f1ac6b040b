// The artificial shadow over one rectangle, made from the alpha around it as it is now.
#include <algorithm>
#include <cstdint>

#include <QRect>

#include <kv/image/filter/filter.h>
#include <kv/image/filter/filter_frame.h>

namespace kv {
namespace {

// The first byte of row y of an 8-bit image, whose rows follow each other without a gap.
unsigned char* row_of(image_8& img, int y) {
    return reinterpret_cast<unsigned char*>(img.bits()) + std::size_t(y) * std::size_t(img.width());
}

// The whole shadow's sizes, a radius below 0 taken as none, with the areas each step reads.
struct shadow_sizes {
    int radius, mask_radius, shift, row_radius;
    shadow_sizes(int width, int height, float shadow_blur, float mask_blur, float mask_shift, float mask_row_blur) {
        const detail::shadow_sizes s(width, height, shadow_blur, mask_blur, mask_shift, mask_row_blur);
        radius = std::max(s.radius, 0);
        mask_radius = std::max(s.mask_radius, 0);
        shift = s.shift;
        row_radius = std::max(s.row_radius, 0);
    }
    // The blurred shadow over rect reads the alpha within three radii; the cut mask over rect reads its thresholded
    // rows within three mask radii, which read the alpha shift rows below, within the row radius along the row.
    QRect shadow_source(QRect rect) const { return rect.adjusted(-3 * radius, -3 * radius, 3 * radius, 3 * radius); }
    QRect threshold_area(QRect rect) const {
        return rect.adjusted(-3 * mask_radius, -3 * mask_radius, 3 * mask_radius, 3 * mask_radius);
    }
    QRect row_blur_area(QRect rect) const { return threshold_area(rect).adjusted(-row_radius, 0, row_radius, 0); }
};

// An 8-bit image of area's size holding the alpha of img over area, shifted: row y holds the alpha of row
// y + shift, 0 where that row lies outside the view.
image_8 alpha_of(image_access<pixel_argb> img, QRect area, int shift) {
    image_8 out(area.width(), area.height());
    const std::size_t stride = std::size_t(img.width) + std::size_t(img.reserved);
    const auto* const pixels = reinterpret_cast<const std::uint8_t*>(img.data);
    for (int y = 0; y < area.height(); ++y) {
        unsigned char* to = row_of(out, y);
        const long long from_y = static_cast<long long>(area.top()) + y + shift;
        if (from_y < 0 || from_y >= img.height) {
            std::fill(to, to + area.width(), static_cast<unsigned char>(0));
            continue;
        }
        const std::uint8_t* from = pixels + 4 * (std::size_t(from_y) * stride + std::size_t(area.left()));
        for (int x = 0; x < area.width(); ++x) to[x] = from[4 * x + 3];
    }
    return out;
}

}  // namespace

QRect shadow_rect_source(int width, int height, float shadow_blur, float mask_blur, float mask_shift,
                         float mask_row_blur, QRect rect) {
    const QRect view(0, 0, width, height);
    rect = rect.normalized().intersected(view);
    if (rect.isEmpty()) return QRect();
    const shadow_sizes s(width, height, shadow_blur, mask_blur, mask_shift, mask_row_blur);
    const QRect rows = s.row_blur_area(rect).intersected(view).translated(0, s.shift).intersected(view);
    return s.shadow_source(rect).intersected(view).united(rows);
}

bool shadow_rect(image_access<pixel_argb> img, float strength, float shadow_blur, float mask_blur, float mask_shift,
                 float mask_row_blur, image_8& shadow, QRect rect) {
    const int w = img.width, h = img.height;
    if (!img.data || !shadow.is_valid() || shadow.width() != w || shadow.height() != h) return false;
    const QRect view(0, 0, w, h);
    rect = rect.normalized().intersected(view);
    if (rect.isEmpty()) return true;
    const shadow_sizes s(w, h, shadow_blur, mask_blur, mask_shift, mask_row_blur);
    // Each blur pass is exact but within its radius of a side of its area that is not the view's own: every area
    // reaches as far beyond what is read of it as its passes carry.
    const QRect source = s.shadow_source(rect).intersected(view);
    image_8 blurred = alpha_of(img, source, 0);
    if (s.radius > 0)
        for (int i = 0; i < 2; ++i) blur_box_bpp1(blurred, s.radius, true, true);
    for (int y = 0; y < source.height(); ++y) {
        unsigned char* row = row_of(blurred, y);
        for (int x = 0; x < source.width(); ++x) {
            const float t = static_cast<float>(row[x]) * strength;
            row[x] = t >= 255.0f ? 255 : t > 0.0f ? static_cast<unsigned char>(static_cast<int>(t)) : 0;
        }
    }
    if (s.radius > 0) blur_box_bpp1(blurred, s.radius, true, true);

    // The cut mask: the alpha moved up by the shift, blurred along its rows, thresholded and blurred.
    const QRect rows = s.row_blur_area(rect).intersected(view);
    image_8 shifted = alpha_of(img, rows, s.shift);
    if (s.row_radius > 0) blur_box_bpp1(shifted, s.row_radius, true, false);
    const QRect thresholded = s.threshold_area(rect).intersected(view);
    image_8 mask(thresholded.width(), thresholded.height());
    for (int y = 0; y < thresholded.height(); ++y) {
        const unsigned char* from =
            row_of(shifted, thresholded.top() - rows.top() + y) + (thresholded.left() - rows.left());
        unsigned char* to = row_of(mask, y);
        for (int x = 0; x < thresholded.width(); ++x) to[x] = from[x] != 0 ? 255 : 0;
    }
    if (s.mask_radius > 0)
        for (int i = 0; i < 3; ++i) blur_box_bpp1(mask, s.mask_radius, true, true);

    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const unsigned char* b = row_of(blurred, y - source.top()) + (rect.left() - source.left());
        const unsigned char* m = row_of(mask, y - thresholded.top()) + (rect.left() - thresholded.left());
        unsigned char* out = row_of(shadow, y) + rect.left();
        for (int x = 0; x < rect.width(); ++x) out[x] = b[x] > m[x] ? static_cast<unsigned char>(b[x] - m[x]) : 0;
    }
    return true;
}

}  // namespace kv
