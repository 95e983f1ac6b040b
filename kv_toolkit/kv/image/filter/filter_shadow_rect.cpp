// The artificial shadow over one rectangle, made from the alpha around it as it is now.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include <QRect>

#include <kv/image/filter/filter.h>
#include <kv/image/filter/filter_frame.h>
#include <kv/image/filter/filter_jobs.h>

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

// An 8-bit image of area's size holding the alpha of the view over area, shifted: row y holds the alpha of row
// y + shift, 0 where that row lies outside the view (height rows).
image_8 alpha_of(const shadow_alpha_source& alpha, int height, QRect area, int shift) {
    image_8 out(area.width(), area.height());
    const std::size_t pitch = std::size_t(area.width());
    const int first = std::max(area.top() + shift, 0), last = std::min(area.bottom() + shift, height - 1);
    for (int y = 0; y < area.height(); ++y) {
        const int from_y = area.top() + y + shift;
        if (from_y < first || from_y > last) std::fill_n(row_of(out, y), area.width(), static_cast<unsigned char>(0));
    }
    if (first <= last)
        alpha(QRect(area.left(), first, area.width(), last - first + 1), row_of(out, first - shift - area.top()),
              pitch);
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

bool shadow_rect(int width, int height, const shadow_alpha_source& alpha, float strength, float shadow_blur,
                 float mask_blur, float mask_shift, float mask_row_blur, image_8& shadow, QRect rect) {
    const int w = width, h = height;
    if (w <= 0 || h <= 0 || !shadow.is_valid() || shadow.width() != w || shadow.height() != h) return false;
    const QRect view(0, 0, w, h);
    rect = rect.normalized().intersected(view);
    if (rect.isEmpty()) return true;
    const shadow_sizes s(w, h, shadow_blur, mask_blur, mask_shift, mask_row_blur);
    // Each blur pass is exact but within its radius of a side of its area that is not the view's own: every area
    // reaches as far beyond what is read of it as its passes carry.
    const QRect source = s.shadow_source(rect).intersected(view);
    const QRect rows = s.row_blur_area(rect).intersected(view);
    const QRect thresholded = s.threshold_area(rect).intersected(view);
    // Only these two areas are read: the square around rect and the band of rows the mask moves up into it.
    image_8 blurred = alpha_of(alpha, h, source, 0);
    image_8 shifted = alpha_of(alpha, h, rows, s.shift);
    image_8 mask(thresholded.width(), thresholded.height());

    // The two chains read nothing of each other and write only the images above: the cut mask's is offered to a
    // worker while the shadow's runs here.
    // Each blurs its small images on its own thread, through the pool's stripes and so to the same bytes, without the
    // pool's wake-ups at every pass.
    const auto shadow_chain = [&] {
        if (s.radius > 0)
            for (int i = 0; i < 2; ++i) blur_box_bpp1_here(blurred, s.radius, true, true);
        for (int y = 0; y < source.height(); ++y) {
            unsigned char* row = row_of(blurred, y);
            for (int x = 0; x < source.width(); ++x) {
                const float t = static_cast<float>(row[x]) * strength;
                row[x] = t >= 255.0f ? 255 : t > 0.0f ? static_cast<unsigned char>(static_cast<int>(t)) : 0;
            }
        }
        if (s.radius > 0) blur_box_bpp1_here(blurred, s.radius, true, true);
    };
    // The cut mask: the alpha moved up by the shift, blurred along its rows, thresholded and blurred.
    const auto mask_chain = [&] {
        if (s.row_radius > 0) blur_box_bpp1_here(shifted, s.row_radius, true, false);
        for (int y = 0; y < thresholded.height(); ++y) {
            const unsigned char* from =
                row_of(shifted, thresholded.top() - rows.top() + y) + (thresholded.left() - rows.left());
            unsigned char* to = row_of(mask, y);
            for (int x = 0; x < thresholded.width(); ++x) to[x] = from[x] != 0 ? 255 : 0;
        }
        if (s.mask_radius > 0)
            for (int i = 0; i < 3; ++i) blur_box_bpp1_here(mask, s.mask_radius, true, true);
    };
    detail::run_two_jobs(shadow_chain, mask_chain);

    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const unsigned char* b = row_of(blurred, y - source.top()) + (rect.left() - source.left());
        const unsigned char* m = row_of(mask, y - thresholded.top()) + (rect.left() - thresholded.left());
        unsigned char* out = row_of(shadow, y) + rect.left();
        for (int x = 0; x < rect.width(); ++x) out[x] = b[x] > m[x] ? static_cast<unsigned char>(b[x] - m[x]) : 0;
    }
    return true;
}

bool shadow_rect_sampled(int width, int height, int step, const shadow_alpha_source& samples, float strength,
                         float shadow_blur, float mask_blur, float mask_shift, float mask_row_blur, image_8& grid,
                         image_8& shadow, QRect rect) {
    const int w = width, h = height;
    if (w <= 0 || h <= 0 || step < 2 || !shadow.is_valid() || shadow.width() != w || shadow.height() != h) return false;
    rect = rect.normalized().intersected(QRect(0, 0, w, h));
    if (rect.isEmpty()) return true;
    // One grid point beyond the last whole step, at the view's last pixel: every pixel lies between two points.
    const int gw = (w - 1) / step + 2, gh = (h - 1) / step + 2;
    if (!grid.is_valid() || grid.width() != gw || grid.height() != gh) {
        grid = image_8();
        grid = image_8(gw, gh);
    }
    const QRect around(QPoint(rect.left() / step, rect.top() / step),
                       QPoint(rect.right() / step + 1, rect.bottom() / step + 1));
    // The grid's sizes are the view's in steps, to the nearest whole point, given as fractions of the grid's longer
    // side that truncate to them.
    const detail::shadow_sizes full(w, h, shadow_blur, mask_blur, mask_shift, mask_row_blur);
    const float d = static_cast<float>(std::max(gw, gh));
    const auto share = [step, d](int size) {
        const int points = size >= 0 ? (size + step / 2) / step : -((step / 2 - size) / step);
        return (static_cast<float>(points) + (points >= 0 ? 0.5f : -0.5f)) / d;
    };
    if (!shadow_rect(gw, gh, samples, strength, share(full.radius), share(full.mask_radius), share(full.shift),
                     share(full.row_radius), grid, around))
        return false;
    // The pixel a grid point stands for, and each pixel's weight of the point after it, in 1/256.
    const auto at = [step](int i, int extent) { return std::min(i * step, extent - 1); };
    const auto weight = [&at, step](int p, int extent) {
        const int i = p / step, from = at(i, extent), to = at(i + 1, extent);
        return to > from ? ((p - from) * 256 + (to - from) / 2) / (to - from) : 0;
    };
    std::vector<int> wx(static_cast<std::size_t>(rect.width()));
    for (int x = rect.left(); x <= rect.right(); ++x) wx[static_cast<std::size_t>(x - rect.left())] = weight(x, w);
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const int j = y / step, wy = weight(y, h);
        const unsigned char* upper = row_of(grid, j);
        const unsigned char* lower = row_of(grid, j + 1);
        unsigned char* out = row_of(shadow, y);
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const int i = x / step, kx = wx[static_cast<std::size_t>(x - rect.left())];
            const int top = upper[i] * (256 - kx) + upper[i + 1] * kx;
            const int bottom = lower[i] * (256 - kx) + lower[i + 1] * kx;
            out[x] = static_cast<unsigned char>((top * (256 - wy) + bottom * wy + 32768) >> 16);
        }
    }
    return true;
}

bool shadow_rect(image_access<pixel_argb> img, float strength, float shadow_blur, float mask_blur, float mask_shift,
                 float mask_row_blur, image_8& shadow, QRect rect) {
    if (!img.data) return false;
    const std::size_t stride = std::size_t(img.width) + std::size_t(img.reserved);
    const auto* const pixels = reinterpret_cast<const std::uint8_t*>(img.data);
    const auto read = [stride, pixels](QRect area, unsigned char* alpha, std::size_t pitch) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const std::uint8_t* from = pixels + 4 * (std::size_t(y) * stride + std::size_t(area.left()));
            unsigned char* to = alpha + std::size_t(y - area.top()) * pitch;
            for (int x = 0; x < area.width(); ++x) to[x] = from[4 * x + 3];
        }
    };
    return shadow_rect(img.width, img.height, read, strength, shadow_blur, mask_blur, mask_shift, mask_row_blur, shadow,
                       rect);
}

}  // namespace kv
