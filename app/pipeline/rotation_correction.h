#pragma once

#include <optional>
#include <vector>

#include <QRect>

#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>

namespace kv {

/// The subject box clamped into a photo of width × height: each x into 0 .. width - 1 and each y into
/// 0 .. height - 1 (a negative value becomes 0; with an empty photo the others become -1). Any thread.
QRect clamp_subject_box(QRect box, int width, int height);

/// Midpoints of the subject along its rows: for rows box.top() + 1 (0 when negative), then every 100th
/// row while below the limit (box.bottom() - 1, or height - 1 when the box reaches past the image), the
/// middle (first + last) / 2 of the columns from max(box.left(), 0) up to, not including,
/// min(width - 1, box.right()) whose mask value is not 0. Rows without such a column are left out.
struct subject_midpoints {
    std::vector<int> x;  ///< midpoint columns, in row order
    std::vector<int> y;  ///< their rows
};

/// Collects the midpoints of `mask` inside `box` (see `subject_midpoints`). Any thread.
subject_midpoints sample_subject_midpoints(const image_unified<image_simple<1, unsigned char>>& mask, QRect box);

/// The lean of the subject in degrees from its midpoints: the slopes between successive samples,
/// averaged robustly (the trimmed mean with four slopes or more, the median of one to three), turned into
/// degrees by the single-precision arc tangent. Positive when the subject leans to the right further
/// down. Empty with fewer than two samples; otherwise always finite. Any thread.
std::optional<float> lean_angle(const subject_midpoints& samples);

/// The angle a rotation uses: a non-finite angle counts as 0.
inline float finite_angle(float angle) { return angle - angle == 0.0f ? angle : 0.0f; }

}  // namespace kv
