// The 8-bit shrink and box blurs over one rectangle, equal byte for byte to the whole-image filters there.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <kv/image/filter/filter_frame.h>

namespace kv {

namespace {

using u8 = std::uint8_t;

// What one pass of the chain does: the shrink's flag rows, its column pass (which zeroes the mask it is given), or
// one pass of a box blur.
enum class pass_kind { shrink_rows, shrink_columns, blur_rows, blur_columns };

struct pass {
    pass_kind kind;
    int radius;
    bool rows() const { return kind == pass_kind::shrink_rows || kind == pass_kind::blur_rows; }
};

std::vector<pass> passes_of(int shrink, const std::vector<int>& blurs) {
    std::vector<pass> out;
    if (shrink > 0) {
        const int r = detail::capped_radius(shrink);
        out.push_back({pass_kind::shrink_rows, r});
        out.push_back({pass_kind::shrink_columns, r});
    }
    for (int b : blurs) {
        if (b <= 0) continue;
        const int r = detail::capped_radius(b);
        out.push_back({pass_kind::blur_rows, r});
        out.push_back({pass_kind::blur_columns, r});
    }
    return out;
}

// The stripe of the whole-image filters that holds line v of 0 ... extent - 1 (the cut of `run_stripes`).
struct stripe {
    int first, last;
};
stripe stripe_of(int v, int extent, int n) {
    const int size = n <= 1 ? 0 : extent / n;
    if (size == 0) return {0, extent - 1};
    const int i = std::min(v / size, n - 1);
    return {i * size, i == n - 1 ? extent - 1 : (i + 1) * size - 1};
}

int floor_div8(int v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }

// Whether the AVX2 row pass of the box blur rounds row y of its stripe to nearest: it takes rows in groups of eight
// from the stripe's first row while a group starts at or before 8 x floor((last - 7) / 8), and truncates the rest.
bool row_nearest(int y, stripe s) {
    const int limit = floor_div8(s.last - 7) * 8;
    if (limit < s.first) return false;
    const int last_group = s.first + (limit - s.first) / 8 * 8;
    return y <= last_group + 7;
}

// Whether the column pass of the box blur rounds column x of its stripe to nearest: whole groups of `group` byte
// columns from the stripe's first column do, the columns after the last whole group are truncated.
bool column_nearest(int x, stripe s, int group) {
    const int m = s.last - s.first + 1;
    return x < s.first + group * (m / group);
}

// One plane of the chain over the rectangle `area` of the image, with room on the right for a whole group of byte
// columns and below for a whole group of rows past the area, which the kernels may read and write for nothing.
struct plane {
    QRect area;
    std::ptrdiff_t pitch = 0;
    std::vector<u8> px;
    explicit plane(QRect a) : area(a), pitch(a.width() + 64), px(std::size_t(pitch) * std::size_t(a.height() + 8)) {}
    u8* at(int x, int y) { return px.data() + std::ptrdiff_t(y - area.top()) * pitch + (x - area.left()); }
};

QRect widened(QRect r, const pass& p, QRect image) {
    return (p.rows() ? r.adjusted(-p.radius, 0, p.radius, 0) : r.adjusted(0, -p.radius, 0, p.radius))
        .intersected(image);
}

// The chain over out (inside the image), read from src and written into dst there.
void chain_rect(const image_8& src, image_8& dst, QRect out, const std::vector<pass>& chain, bool avx2) {
    const QRect image(0, 0, src.width(), src.height());
    const filter_kernel_set& k = detail::kernels_of(avx2);
    const int group = avx2 ? 32 : 16;
    const int stripes = detail::stripe_count(0);
    // need[i] is what pass i must leave valid; need[0] is what the chain reads from src.
    std::vector<QRect> need(chain.size() + 1);
    need[chain.size()] = out;
    for (std::size_t i = chain.size(); i > 0; --i) need[i - 1] = widened(need[i], chain[i - 1], image);
    // Every plane spans what the chain reads, so that all share one origin and one pitch.
    const QRect area = need[0];
    plane a(area), b(area);
    const std::ptrdiff_t pitch = a.pitch;
    const int w = src.width();
    const u8* src_px = reinterpret_cast<const u8*>(src.bits());
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(a.at(area.left(), y), src_px + std::ptrdiff_t(y) * w + area.left(), std::size_t(area.width()));
    plane* cur = &a;
    plane* next = &b;
    // The rows of the planes from the area's first row count from 0 in the kernels' calls: a column window then
    // stops at row 0 or at the area's last row only where those are the image's own edges.
    const int rows_total = area.height();
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const pass& p = chain[i];
        const QRect from = need[i], to = need[i + 1];
        const int r = p.radius;
        const int y1 = to.top() - area.top(), y2 = to.bottom() - area.top();
        if (p.rows()) {
            // A line of the row pass spans what it reads: its ends are the image's own where it stops at them.
            const u8* s = cur->at(from.left(), area.top());
            u8* d = next->at(from.left(), area.top());
            const int line = from.width();
            if (p.kind == pass_kind::shrink_rows) {
                k.shrink_u8_rows(s, pitch, d, pitch, line, y1, y2, r);
            } else {
                // Rows rounded to nearest go eight at a time, as the AVX2 kernel takes them; the truncated rows
                // after, fewer than eight a call so that no group forms, over whatever the groups wrote past them.
                std::vector<int> truncated;
                int y = to.top();
                while (y <= to.bottom()) {
                    if (avx2 && row_nearest(y, stripe_of(y, src.height(), stripes))) {
                        const int at = y - area.top();
                        k.blur_box_u8_rows(s + at * pitch, pitch, d + at * pitch, pitch, line, 0, 7, r);
                        int e = y;
                        while (e + 1 <= to.bottom() && e + 1 < y + 8 &&
                               row_nearest(e + 1, stripe_of(e + 1, src.height(), stripes)))
                            ++e;
                        y = e + 1;
                    } else {
                        truncated.push_back(y);
                        ++y;
                    }
                }
                for (int t : truncated) {
                    const int at = t - area.top();
                    k.blur_box_u8_rows(s + at * pitch, pitch, d + at * pitch, pitch, line, 0, 0, r);
                }
            }
        } else if (p.kind == pass_kind::shrink_columns) {
            // The column pass reads the flags (cur) and zeroes the mask it is given: the values before the shrink,
            // which the plane before the flag rows (next) still holds.
            k.shrink_u8_columns(cur->at(to.left(), area.top()), pitch, next->at(to.left(), area.top()), pitch,
                                rows_total, 0, to.width() - 1, y1, y2, r);
        } else {
            // Columns rounded to nearest in whole groups from their first, truncated ones in calls of fewer than
            // a group, after the groups.
            std::vector<std::pair<int, int>> truncated;
            int x = to.left();
            while (x <= to.right()) {
                const stripe s = stripe_of(x, w, stripes);
                const int end = std::min(to.right(), s.last);
                if (column_nearest(x, s, group)) {
                    const int last_nearest = s.first + group * ((s.last - s.first + 1) / group) - 1;
                    const int e = std::min(end, last_nearest);
                    for (int c = x; c <= e; c += group)
                        k.blur_box_u8_columns(cur->at(c, area.top()), pitch, next->at(c, area.top()), pitch, rows_total,
                                              0, group - 1, y1, y2, r);
                    x = e + 1;
                } else {
                    truncated.emplace_back(x, end);
                    x = end + 1;
                }
            }
            for (auto [c1, c2] : truncated)
                for (int c = c1; c <= c2; c += group - 1)
                    k.blur_box_u8_columns(cur->at(c, area.top()), pitch, next->at(c, area.top()), pitch, rows_total, 0,
                                          std::min(group - 1, c2 - c + 1) - 1, y1, y2, r);
        }
        std::swap(cur, next);
    }
    u8* dst_px = reinterpret_cast<u8*>(dst.bits());
    for (int y = out.top(); y <= out.bottom(); ++y)
        std::memcpy(dst_px + std::ptrdiff_t(y) * w + out.left(), cur->at(out.left(), y), std::size_t(out.width()));
}

}  // namespace

int shrink_blur_reach(int shrink, const std::vector<int>& blurs) {
    long long reach = 0;
    for (const pass& p : passes_of(shrink, blurs))
        if (p.rows()) reach += p.radius;
    return int(std::min<long long>(reach, 1 << 30));
}

void shrink_blur_rect_bpp1(const image_8& src, image_8& dst, QRect rect, int shrink, const std::vector<int>& blurs) {
    if (src.width() != dst.width() || src.height() != dst.height() || &src == &dst)
        throw kv::exception("ERROR: shrink_blur_rect_bpp1 needs two distinct images of one size.");
    const QRect out = rect.normalized().intersected(QRect(0, 0, src.width(), src.height()));
    if (out.isEmpty() || !src.bits() || !dst.bits()) return;
    const std::vector<pass> chain = passes_of(shrink, blurs);
    const bool avx2 = detail::use_avx2();
    if (chain.empty()) {
        const u8* s = reinterpret_cast<const u8*>(src.bits());
        u8* d = reinterpret_cast<u8*>(dst.bits());
        for (int y = out.top(); y <= out.bottom(); ++y)
            std::memcpy(d + std::ptrdiff_t(y) * src.width() + out.left(),
                        s + std::ptrdiff_t(y) * src.width() + out.left(), std::size_t(out.width()));
        return;
    }
    // Bands of rows on the pool, each with its own margins, once a rectangle is tall enough to pay for them.
    const int reach = shrink_blur_reach(shrink, blurs);
    const int bands = std::max(1, std::min(detail::stripe_count(0), out.height() / std::max(64, 4 * reach)));
    if (bands == 1) {
        chain_rect(src, dst, out, chain, avx2);
        return;
    }
    const int size = out.height() / bands;
    image_threaded_process<image_simple<1, unsigned char>, 0>(
        QRect(0, 0, 1, bands),
        [&](QRect band) {
            for (int i = band.top(); i <= band.bottom(); ++i) {
                const int top = out.top() + i * size;
                const int bottom = i == bands - 1 ? out.bottom() : top + size - 1;
                chain_rect(src, dst, QRect(QPoint(out.left(), top), QPoint(out.right(), bottom)), chain, avx2);
            }
        },
        false);
}

}  // namespace kv
