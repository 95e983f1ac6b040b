/*
 * Finds the bounding box and the outermost pixels of a subject in a mask corrected by brush and
 * stain images, and decides when such a search may run. The search splits the image into row
 * stripes, collects extremes locally in each, and merges them under a mutex. The full search needs
 * just the first and last subject pixel of each row, which it finds 16 pixels at a time; the
 * coarse one samples a grid. The gate keeps only timing state: a caller asks it for admission,
 * holds its running guard during the search and reports the end afterwards.
 */
#include "subject_border.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <kv/core/profiling_timer.h>
#include <kv/image/store/image_threaded_process.h>

#include <emmintrin.h>

namespace kv {

namespace {

using image8 = image_unified<image_simple<1, unsigned char>>;

// The formula would give -1 for the neutral 127, hence the separate case. A brush value of 200
// adds 145, enough to make an empty mask pixel part of the subject.
inline int offset(unsigned char n) { return n == 127 ? 0 : 2 * int(n) - 255; }

// Single precision, then half away from zero; saturates, and NaN gives 0 (the loops then examine nothing
// because every comparison with NaN fails).
int round_saturated(double v) {
    const float f = float(v);
    if (!(f == f)) return 0;
    // This is the largest float below 2^31; the next one no longer fits an int. Testing both ends
    // first keeps the conversion below in range.
    if (f >= 2147483520.0f) return 2147483647;
    if (f <= -2147483648.0f) return -2147483647 - 1;
    return int(std::lround(f));
}

struct extremes {
    int min_x, max_x, min_y, max_y;
    QPoint left, right, top, bottom;
};

// Whether pixel i belongs to the subject.
inline bool hit(const unsigned char* m, const unsigned char* b, const unsigned char* t, std::size_t i) {
    // The sum isn't clamped between steps: mask 255 with brush 0 gives exactly 0 and is outside,
    // while a stain value of 255 on top brings it back to 255.
    return int(m[i]) + offset(b[i]) + offset(t[i]) > 0;
}

// Of 16 pixels from i: the bits of those that belong to the subject when neither brush nor stain corrects any of
// them (the mask alone decides then), else -1.
inline int uncorrected_hits(const unsigned char* m, const unsigned char* b, const unsigned char* t, std::size_t i) {
    const __m128i neutral = _mm_set1_epi8(127);
    const __m128i corrections =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), neutral),
                      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i)), neutral));
    // The -1 differs from 0 on purpose: 0 lets the caller skip all 16 pixels, -1 makes it test
    // them one by one.
    if (_mm_movemask_epi8(corrections) != 0xFFFF) return -1;
    const __m128i empty = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i)), _mm_setzero_si128());
    return ~_mm_movemask_epi8(empty) & 0xFFFF;
}

// The first and the last x of [from, to] (row starting at pixel row) whose pixel belongs to the subject; false
// when none does. Sixteen pixels at a time where brush and stain correct nothing.
bool row_hits(const unsigned char* m, const unsigned char* b, const unsigned char* t, std::size_t row, long long from,
              long long to, long long& first, long long& last) {
    long long x = from;
    first = -1;
    while (x <= to && first < 0) {
        // A difference of 15 means x to x + 15 all lie within the range, so the 16-byte load reads
        // no pixel past its end.
        if (to - x >= 15) {
            const int bits = uncorrected_hits(m, b, t, row + std::size_t(x));
            if (bits == 0) {
                x += 16;
                continue;
            }
            if (bits > 0) {
                first = x + __builtin_ctz(unsigned(bits));
                break;
            }
            // A hit leaves first set, which ends the outer loop. Without one, x has moved on by 16
            // and block tests resume.
            for (const long long end = x + 16; x < end; ++x)
                if (hit(m, b, t, row + std::size_t(x))) {
                    first = x;
                    break;
                }
            continue;
        }
        if (hit(m, b, t, row + std::size_t(x))) first = x;
        ++x;
    }
    if (first < 0) return false;
    // Backwards from the end; the first hit bounds the search.
    x = to;
    while (x > first) {
        // The block x - 15 to x must stay right of first: with first 10 and x 26 it covers columns
        // 11 to 26.
        if (x - first >= 16) {
            const int bits = uncorrected_hits(m, b, t, row + std::size_t(x - 15));
            if (bits == 0) {
                x -= 16;
                continue;
            }
            if (bits > 0) {
                // The highest set bit is the right-most hit. Bits 0x0009 give index 3, so last is
                // x - 12.
                last = x - 15 + (31 - __builtin_clz(unsigned(bits)));
                return true;
            }
            for (const long long end = x - 16; x > end; --x)
                if (hit(m, b, t, row + std::size_t(x))) {
                    last = x;
                    return true;
                }
            continue;
        }
        if (hit(m, b, t, row + std::size_t(x))) {
            last = x;
            return true;
        }
        --x;
    }
    // Nothing right of the first hit belongs to the subject, so the row holds a single subject
    // pixel in this range.
    last = first;
    return true;
}

}  // namespace

// Scales in single precision and truncates. For 6000 × 4000 the factors are 12 and 8, giving x
// 612, y 408, width 4764 and height 3176 before the widening by 5 on each side.
QRectF default_shrink_rect(int width, int height) {
    const float sy = float(height) / 500.0f;
    const float sx = float(width) / 500.0f;
    const int y0 = int(51.0f * sy);
    const int hh = int(397.0f * sy);
    if (hh >= 2) {
        const int x0 = int(51.0f * sx);
        const int ww = int(397.0f * sx);
        if (ww >= 2)
            return QRectF(std::max(x0 - 5, 0), std::max(y0 - 5, 0), std::min(ww + 10, width),
                          std::min(hh + 10, height));
    }
    return QRectF(0, 0, width, height);
}

subject_border search_subject(const image8& mask, const image8& brush, const image8& stain, QRectF shrink_rect,
                              QPoint mask_offset, bool coarse) {
    subject_border result;
    if (!mask.is_valid() || mask.size() != brush.size() || mask.size() != stain.size() || !brush.is_valid() ||
        !stain.is_valid())
        return result;
    const int w = mask.width(), h = mask.height();
    // The maxima start at -1 so that a subject only in column or row 0 still sets them.
    extremes shared{w, -1, h, -1, QPoint(-1, -1), QPoint(-1, -1), QPoint(-1, -1), QPoint(-1, -1)};
    std::mutex mutex;
    const double x0 = shrink_rect.x() - mask_offset.x();
    const double y0 = shrink_rect.y() - mask_offset.y();
    const double rw = shrink_rect.width(), rh = shrink_rect.height();
    const int step = coarse ? 10 : 1;
    const unsigned char* m = reinterpret_cast<const unsigned char*>(mask.bits());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(brush.bits());
    const unsigned char* t = reinterpret_cast<const unsigned char*>(stain.bits());

    image_threaded_process<image_simple<1, unsigned char>, 0>(QRect(0, 0, w, h), [&](QRect stripe) {
        const int xs = std::max(0, round_saturated(x0));
        const int ys = std::max(stripe.top(), round_saturated(y0));
        if (double(ys) >= y0 + rh) return;
        const double col_end = x0 + rw;
        extremes e{w, -1, h, -1, QPoint(), QPoint(), QPoint(), QPoint()};
        // The full search takes each row's first and last subject pixel: the extremes come from those alone, as
        // a scan of every pixel in order finds them.
        const bool by_rows = !coarse && col_end == col_end;
        // The range is checked before the cast, so a huge rectangle can't overflow it. An end of
        // 12.7 gives column 12, and -1 makes the loop below skip each row.
        const long long last_column = !by_rows || col_end < 0.0  ? -1
                                      : col_end >= double(w - 1) ? w - 1
                                                                 : static_cast<long long>(std::floor(col_end));
        for (long long y = ys; by_rows && double(y) <= y0 + rh && y <= stripe.bottom(); ++y) {
            long long first = 0, last = 0;
            if (last_column < xs || !row_hits(m, b, t, std::size_t(y) * std::size_t(w), xs, last_column, first, last))
                continue;
            const int yi = int(y);
            // Strict comparisons keep the first row that reaches an extreme, so the upper pixel
            // wins within a stripe. Top and bottom both take the left-most pixel of their row.
            if (yi < e.min_y) e.min_y = yi, e.top = QPoint(int(first), yi);
            if (yi > e.max_y) e.max_y = yi, e.bottom = QPoint(int(first), yi);
            if (int(first) < e.min_x) e.min_x = int(first), e.left = QPoint(int(first), yi);
            if (int(last) > e.max_x) e.max_x = int(last), e.right = QPoint(int(last), yi);
        }
        for (long long y = ys; !by_rows && double(y) <= y0 + rh && y <= stripe.bottom(); y += step) {
            const std::size_t row = std::size_t(y) * std::size_t(w);
            // The right edge is exclusive in the coarse search and inclusive otherwise: with xs 0
            // and an end of 100, the coarse grid stops at column 90.
            for (long long x = xs; x < w && (coarse ? double(x) < col_end : double(x) <= col_end); x += step) {
                const std::size_t i = row + std::size_t(x);
                if (int(m[i]) + offset(b[i]) + offset(t[i]) <= 0) continue;
                const int xi = int(x), yi = int(y);
                if (yi < e.min_y) e.min_y = yi, e.top = QPoint(xi, yi);
                if (yi > e.max_y) e.max_y = yi, e.bottom = QPoint(xi, yi);
                if (xi < e.min_x) e.min_x = xi, e.left = QPoint(xi, yi);
                if (xi > e.max_x) e.max_x = xi, e.right = QPoint(xi, yi);
            }
        }
        // A stripe without hits leaves before the merge; its points are still (0, 0) and must not
        // reach the shared result.
        if (e.max_x < e.min_x || e.max_y < e.min_y) return;
        std::lock_guard<std::mutex> lock(mutex);
        // On equal columns the upper pixel wins, whatever order the stripes end in.
        if (e.min_x < shared.min_x || (e.min_x == shared.min_x && e.left.y() < shared.left.y()))
            shared.min_x = e.min_x, shared.left = e.left;
        if (e.max_x > shared.max_x || (e.max_x == shared.max_x && e.right.y() < shared.right.y()))
            shared.max_x = e.max_x, shared.right = e.right;
        // Rows need no tie rule, because no two stripes contain the same row.
        if (e.min_y < shared.min_y) shared.min_y = e.min_y, shared.top = e.top;
        if (e.max_y > shared.max_y) shared.max_y = e.max_y, shared.bottom = e.bottom;
    });

    result.extremes = {shared.left, shared.right, shared.top, shared.bottom};
    if (shared.min_x <= shared.max_x && shared.min_y <= shared.max_y) {
        result.box = QRect(QPoint(shared.min_x, shared.min_y), QPoint(shared.max_x, shared.max_y));
        result.found = true;
    }
    return result;
}

subject_search_gate::subject_search_gate() : clock(&profiling_timer::now_ns) {}

// Before the first admit call the clock isn't consulted, so only a running search can refuse.
bool subject_search_gate::would_admit(bool fast, bool force) const {
    if (!created_ || fast || force) return !running.load();
    if (running.load()) return false;
    // Whole microseconds are converted to seconds: 99,999,999 ns count as 0.099999 s and are
    // refused, 100,000,000 ns are admitted.
    return first_ || double((clock() - last_) / 1000) / 1000000.0 >= 0.1;
}

bool subject_search_gate::admit(bool fast, bool force) {
    // This has to precede the check, which would otherwise still see the gate as not created.
    if (!created_) {
        created_ = true;
        first_ = true;
        last_ = clock();
    }
    if (!would_admit(fast, force)) return false;
    // Only an admitted search uses up the exemption from the waiting time; a refused one leaves it
    // in place. The running flag isn't set here but by running_guard, which the caller has to
    // hold.
    first_ = false;
    return true;
}

}  // namespace kv
