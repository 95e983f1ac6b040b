/*
 * Measures how far a subject leans in a mask. Sampled rows inside the subject's box each give the
 * midpoint between the outermost non-zero columns, and the slopes between successive midpoints are
 * reduced to one angle. The two sample vectors run in parallel, so index i in both describes one
 * row.
 */
#include "rotation_correction.h"

#include <algorithm>
#include <cmath>

#include <kv/image/transform/trimmed_mean.h>

namespace kv {

QRect clamp_subject_box(QRect box, int width, int height) {
    auto clamp = [](int v, int last) { return v < 0 ? 0 : std::min(v, last); };
    return QRect(QPoint(clamp(box.left(), width - 1), clamp(box.top(), height - 1)),
                 QPoint(clamp(box.right(), width - 1), clamp(box.bottom(), height - 1)));
}

subject_midpoints sample_subject_midpoints(const image_unified<image_simple<1, unsigned char>>& mask, QRect box) {
    subject_midpoints samples;
    const int w = mask.width(), h = mask.height();
    if (!mask.is_valid()) return samples;
    const int limit = box.bottom() < h ? box.bottom() - 1 : h - 1;
    const int x_begin = std::max(box.left(), 0);
    const int x_end = std::min(w - 1, box.right());
    // With a box from row 9 to row 250 in a 1000-row mask, the limit is 249 and rows 10, 110 and
    // 210 are read.
    for (long long r = std::max(box.top() + 1, 0); r < limit; r += 100) {
        if (r >= h) break;
        const unsigned char* row = reinterpret_cast<const unsigned char*>(mask.scanline(int(r)));
        int first = -1, last = -1;
        for (int x = x_begin; x < x_end; ++x) {
            if (row[x] == 0) continue;
            if (first < 0) first = x;
            last = x;
        }
        if (first < 0) continue;
        samples.x.push_back((first + last) / 2);
        samples.y.push_back(int(r));
    }
    return samples;
}

std::optional<float> lean_angle(const subject_midpoints& samples) {
    const std::size_t n = std::min(samples.x.size(), samples.y.size());
    if (n < 2) return std::nullopt;
    std::vector<float> slopes;
    slopes.reserve(n - 1);
    // Each slope is columns per row, so an upright subject gives 0. Sampled rows strictly
    // increase, which keeps the divisor above 0. Midpoints (100, 1) and (110, 101) give 0.1, about
    // 5.7 degrees.
    for (std::size_t i = 1; i < n; ++i)
        slopes.push_back(float(samples.x[i] - samples.x[i - 1]) / float(samples.y[i] - samples.y[i - 1]));
    float m;
    if (slopes.size() >= 4) {
        m = trimmed_mean(slopes);
    } else {
        // Too few slopes for a middle half: their median still ignores a single outlier of three.
        std::sort(slopes.begin(), slopes.end());
        const std::size_t k = slopes.size();
        m = k % 2 ? slopes[k / 2] : (slopes[k / 2 - 1] + slopes[k / 2]) / 2.0f;
    }
    return float(double(std::atan(m)) / 3.141592653589793 * 180);
}

}  // namespace kv
