#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include <QPoint>
#include <QRect>
#include <QRectF>

#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>

namespace kv {

/// The default Shrink Mask rectangle of a photo of width × height pixels: inset 51/500 of each size,
/// 397/500 wide and high, widened by 5 pixels on every side (x and y not below 0, width and height not
/// above the photo's). Photos whose inset size would be below 2 pixels get the whole photo. A 6000 ×
/// 4000 photo gives (607, 403, 4774, 3186). Any thread.
QRectF default_shrink_rect(int width, int height);

/// What one subject search found, in photo pixels.
struct subject_border {
    /// Inclusive bounding box; meaningful only when `found`.
    QRect box;
    /// Left-most, right-most, top-most and bottom-most subject pixels, in this order; (-1, -1) for a
    /// point the search did not set.
    std::array<QPoint, 4> extremes{{QPoint(-1, -1), QPoint(-1, -1), QPoint(-1, -1), QPoint(-1, -1)}};
    bool found = false;
};

/// Searches the subject: the pixels whose value mask + c(brush) + c(stain) is above 0 (c(127) = 0,
/// c(n) = 2n - 255), inside the Shrink Mask rectangle `shrink_rect` (rectangle coordinates; photo pixel
/// = rectangle point - `mask_offset`). The full search examines every pixel, the coarse one every 10th
/// column of every 10th row, the grid starting afresh at each row stripe's first row. Ties between
/// stripes go to the upper pixel, as in a single stripe. All three images must be of one size (else
/// nothing is found). Rows are striped over the image pool; the calling thread waits. Rethrows what a
/// stripe throws.
subject_border search_subject(const image_unified<image_simple<1, unsigned char>>& mask,
                              const image_unified<image_simple<1, unsigned char>>& brush,
                              const image_unified<image_simple<1, unsigned char>>& stain, QRectF shrink_rect,
                              QPoint mask_offset, bool coarse);

/// Decides when a subject search runs: searches never overlap, a fast or forced one runs at once, any
/// other is dropped when the last search ended less than 0.1 s before, except the very first one.
/// The clock (steady nanoseconds) can be replaced for tests. GUI thread, except `running`, which is
/// atomic.
class subject_search_gate {
public:
    /// Steady-clock nanoseconds; `kv::profiling_timer::now_ns` unless a test sets another.
    std::function<std::int64_t()> clock;

    subject_search_gate();

    /// Whether a search with these flags should run now (false also while one is running). Makes the
    /// first-search state on its first call, with the last-search time set to that moment.
    bool admit(bool fast, bool force);
    /// Whether `admit` would let such a search run now, without changing the gate.
    bool would_admit(bool fast, bool force) const;

    /// Marks a search as running until the guard is destroyed, also when an exception leaves.
    class running_guard {
    public:
        explicit running_guard(subject_search_gate& gate) : gate_(gate) { gate_.running.store(true); }
        ~running_guard() { gate_.running.store(false); }
        running_guard(const running_guard&) = delete;
        running_guard& operator=(const running_guard&) = delete;

    private:
        subject_search_gate& gate_;
    };

    /// Lets the next search run whatever the time since the last one, as the very first one does (a search
    /// that was left out is owed).
    void admit_next() { first_ = true; }

    /// Records the end of a search (now).
    void finished() { last_ = clock(); }

    std::atomic<bool> running{false};

private:
    bool created_ = false;
    bool first_ = true;
    std::int64_t last_ = 0;
};

}  // namespace kv
