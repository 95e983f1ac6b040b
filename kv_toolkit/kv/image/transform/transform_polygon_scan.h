#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include <QPoint>

namespace kv {

/// How an edge crossing at a fractional column becomes a whole column.
enum class crossing_rounding { toward_zero, nearest_away_from_zero };

/// Scan conversion shared by the polygon fill and the soft brush: for every row y of 0 .. height - 1 the
/// crossings of the closed polygon's edges (an edge from A to B counts when min(A.y, B.y) < y ≤ max(A.y, B.y),
/// so horizontal edges never do; x = A.x + (y - A.y) / (B.y - A.y) × (B.x - A.x) in double) are sorted and
/// taken in pairs; a pair starting at or right of width ends the row, one ending at or left of 0 is skipped,
/// the others are limited to 0 .. width and span(y, left, right) is called for the columns left ≤ x < right.
/// crossings is the caller's list, reused for every row. Runs on the calling thread.
template <class Span>
void scan_polygon(const QPoint* points, std::size_t count, int width, int height, crossing_rounding rounding,
                  std::vector<int>& crossings, Span&& span) {
    for (int y = 0; y < height; ++y) {
        crossings.clear();
        for (std::size_t k = 0; k < count; ++k) {
            const QPoint a = points[k];
            const QPoint b = points[k == 0 ? count - 1 : k - 1];
            if (!(std::min(a.y(), b.y()) < y && y <= std::max(a.y(), b.y()))) continue;
            // Differences in double are exact for any two ints, so no intermediate can overflow.
            const double x = double(a.x()) + (double(y) - double(a.y())) / (double(b.y()) - double(a.y())) *
                                                 (double(b.x()) - double(a.x()));
            double whole = rounding == crossing_rounding::toward_zero ? std::trunc(x) : std::round(x);
            // Crossings lie between their edge's ends, so they fit an int; the limits only keep the
            // conversion defined.
            whole = std::min(std::max(whole, -2147483648.0), 2147483647.0);
            crossings.push_back(static_cast<int>(whole));
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            int left = crossings[i];
            int right = crossings[i + 1];
            if (left >= width) break;
            if (right <= 0) continue;
            left = std::max(left, 0);
            right = std::min(right, width);
            span(y, left, right);
        }
    }
}

}  // namespace kv
