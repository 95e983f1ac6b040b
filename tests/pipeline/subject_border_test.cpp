// Default Shrink Mask rectangle, the subject search and its timing gate.
#include "subject_border.h"

#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include <kv/core/global_flags.h>

namespace {

using image8 = kv::image_unified<kv::image_simple<1, unsigned char>>;

image8 filled(int w, int h, unsigned char v) {
    image8 img(w, h);
    img.fill(kv::image_simple<1, unsigned char>::pixel_type(v));
    return img;
}

void set(image8& img, int x, int y, unsigned char v) { img.get(x, y).v = v; }

class stripes_scope {
public:
    explicit stripes_scope(int n) { kv::global_ints::set("custom_core_count", n); }
    ~stripes_scope() { kv::global_ints::erase("custom_core_count"); }
};

TEST(default_shrink_rect, insets_the_photo_or_takes_it_whole) {
    EXPECT_EQ(kv::default_shrink_rect(6000, 4000), QRectF(607, 403, 4774, 3186));
    EXPECT_EQ(kv::default_shrink_rect(500, 500), QRectF(46, 46, 407, 407));
    // Too small for an inset of 2 pixels: the whole photo.
    EXPECT_EQ(kv::default_shrink_rect(6000, 2), QRectF(0, 0, 6000, 2));
    EXPECT_EQ(kv::default_shrink_rect(2, 6000), QRectF(0, 0, 2, 6000));
    EXPECT_EQ(kv::default_shrink_rect(0, 0), QRectF(0, 0, 0, 0));
    // Small photos: x and y raised to 0, the width and height capped at the photo.
    EXPECT_EQ(kv::default_shrink_rect(10, 10), QRectF(0, 0, 10, 10));
}

struct subject_scene {
    image8 mask = filled(100, 80, 0);
    image8 brush = filled(100, 80, 127);
    image8 stain = filled(100, 80, 127);
    QRectF whole{0, 0, 100, 80};
};

TEST(search_subject, finds_the_box_and_extremes_of_a_known_subject_for_any_stripe_count) {
    subject_scene s;
    for (int y = 10; y <= 50; ++y)
        for (int x = 20; x <= 60; ++x) set(s.mask, x, y, 255);
    set(s.mask, 70, 30, 1);  // a faint pixel still belongs to the subject
    for (int n : {1, 3, 8, 200}) {
        stripes_scope scope(n);
        const kv::subject_border r = kv::search_subject(s.mask, s.brush, s.stain, s.whole, QPoint(), false);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(r.box, QRect(QPoint(20, 10), QPoint(70, 50))) << n;
        EXPECT_EQ(r.extremes[0], QPoint(20, 10)) << n;  // left-most: the first of column 20 in scan order
        EXPECT_EQ(r.extremes[1], QPoint(70, 30)) << n;
        EXPECT_EQ(r.extremes[2], QPoint(20, 10)) << n;
        EXPECT_EQ(r.extremes[3], QPoint(20, 50)) << n;
    }
}

TEST(search_subject, a_subject_in_row_and_column_0_sets_every_extreme) {
    subject_scene s;
    set(s.mask, 0, 0, 255);
    const kv::subject_border r = kv::search_subject(s.mask, s.brush, s.stain, s.whole, QPoint(), false);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.box, QRect(0, 0, 1, 1));
    for (const QPoint& p : r.extremes) EXPECT_EQ(p, QPoint(0, 0));
}

TEST(search_subject, nothing_found_leaves_the_points_unset) {
    subject_scene s;
    set(s.mask, 90, 70, 255);  // outside the rectangle
    const kv::subject_border r = kv::search_subject(s.mask, s.brush, s.stain, QRectF(0, 0, 50, 40), QPoint(), false);
    EXPECT_FALSE(r.found);
    for (const QPoint& p : r.extremes) EXPECT_EQ(p, QPoint(-1, -1));
    // Images of different sizes: nothing is searched.
    image8 other = filled(99, 80, 255);
    EXPECT_FALSE(kv::search_subject(other, s.brush, s.stain, s.whole, QPoint(), false).found);
}

TEST(search_subject, brush_and_stain_corrections_count) {
    subject_scene s;
    for (int x = 0; x < 100; ++x) set(s.mask, x, 60, 255);  // an opaque row...
    for (int x = 0; x < 100; ++x) set(s.brush, x, 60, 0);   // ...erased by a black stroke
    set(s.brush, 30, 20, 255);                              // white stroke on the backdrop
    set(s.stain, 40, 25, 128);                              // a stain that adds 1
    const kv::subject_border r = kv::search_subject(s.mask, s.brush, s.stain, s.whole, QPoint(), false);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.box, QRect(QPoint(30, 20), QPoint(40, 25)));
}

TEST(search_subject, keeps_to_the_rectangle_less_the_offset) {
    subject_scene s;
    set(s.mask, 10, 10, 255);
    set(s.mask, 30, 30, 255);
    // The rectangle (25, 25) ... in rectangle coordinates with offset (5, 5) covers photo pixels from (20, 20).
    const kv::subject_border r =
        kv::search_subject(s.mask, s.brush, s.stain, QRectF(25, 25, 30, 30), QPoint(5, 5), false);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.box, QRect(30, 30, 1, 1));
    // A rectangle as large as the photo, or larger, never leaves the image.
    set(s.mask, 99, 79, 255);
    const kv::subject_border all =
        kv::search_subject(s.mask, s.brush, s.stain, QRectF(-50, -50, 500, 500), QPoint(), false);
    EXPECT_EQ(all.box, QRect(QPoint(10, 10), QPoint(99, 79)));
}

// The full search pixel by pixel in scan order, as the definition reads: the reference for the row-wise search.
kv::subject_border reference_search(const image8& mask, const image8& brush, const image8& stain, QRectF rect) {
    const auto c = [](unsigned char n) { return n == 127 ? 0 : 2 * int(n) - 255; };
    kv::subject_border r;
    int min_x = mask.width(), max_x = -1, min_y = mask.height(), max_y = -1;
    // A first row on the rectangle's lower edge examines nothing.
    if (double(std::max(0, int(std::lround(rect.y())))) >= rect.y() + rect.height()) return r;
    for (int y = std::max(0, int(std::lround(rect.y()))); y < mask.height() && double(y) <= rect.y() + rect.height();
         ++y)
        for (int x = std::max(0, int(std::lround(rect.x()))); x < mask.width() && double(x) <= rect.x() + rect.width();
             ++x) {
            if (mask.get(x, y).v + c(brush.get(x, y).v) + c(stain.get(x, y).v) <= 0) continue;
            if (y < min_y) min_y = y, r.extremes[2] = QPoint(x, y);
            if (y > max_y) max_y = y, r.extremes[3] = QPoint(x, y);
            if (x < min_x) min_x = x, r.extremes[0] = QPoint(x, y);
            if (x > max_x) max_x = x, r.extremes[1] = QPoint(x, y);
        }
    if (min_x <= max_x) {
        r.box = QRect(QPoint(min_x, min_y), QPoint(max_x, max_y));
        r.found = true;
    }
    return r;
}

// Scenes of mostly empty rows with scattered and faint subject pixels, strokes of the brush and stains over parts
// of them (some that take a pixel out, some that put one in), widths that leave partial groups of sixteen, and
// rectangles with fractional and outlying edges: the search finds what the pixel-by-pixel reference finds.
TEST(search_subject, the_row_wise_search_finds_what_every_pixel_in_order_finds) {
    std::mt19937 rng(11);
    const auto any = [&rng](int n) { return int(rng() % unsigned(n)); };
    for (int scene = 0; scene < 60; ++scene) {
        SCOPED_TRACE(scene);
        const int w = 1 + any(90), h = 1 + any(40);
        image8 mask = filled(w, h, 0), brush = filled(w, h, 127), stain = filled(w, h, 127);
        for (int k = any(6); k > 0; --k) set(mask, any(w), any(h), std::uint8_t(1 + any(255)));
        if (any(2)) {
            const int x0 = any(w), y0 = any(h), x1 = std::min(w, x0 + 1 + any(30)), y1 = std::min(h, y0 + 1 + any(10));
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) set(mask, x, y, 200);
        }
        for (image8* plane : {&brush, &stain})
            for (int k = any(4); k > 0; --k) {
                const int x0 = any(w), y = any(h), len = 1 + any(20);
                const unsigned char v = std::uint8_t(any(3) == 0 ? 0 : any(2) ? 255 : 100 + any(60));
                for (int x = x0; x < std::min(w, x0 + len); ++x) set(*plane, x, y, v);
            }
        const QRectF rects[] = {QRectF(0, 0, w, h), QRectF(-3.5, -2, w + 10, h + 10),
                                QRectF(any(w) + 0.4, any(h) + 0.6, any(w) + 0.5, any(h) + 0.5),
                                QRectF(any(w), any(h), 0, 0)};
        for (const QRectF& rect : rects)
            for (int n : {1, 3}) {
                stripes_scope scope(n);
                const kv::subject_border want = reference_search(mask, brush, stain, rect);
                const kv::subject_border got = kv::search_subject(mask, brush, stain, rect, QPoint(), false);
                ASSERT_EQ(got.found, want.found) << n;
                if (!want.found) continue;
                EXPECT_EQ(got.box, want.box) << n;
                EXPECT_EQ(got.extremes, want.extremes) << n;
            }
    }
}

TEST(search_subject, the_coarse_search_examines_every_tenth_pixel) {
    subject_scene s;
    set(s.mask, 35, 45, 255);  // off the grid
    stripes_scope scope(1);
    EXPECT_FALSE(kv::search_subject(s.mask, s.brush, s.stain, s.whole, QPoint(), true).found);
    set(s.mask, 40, 50, 255);  // on it
    const kv::subject_border r = kv::search_subject(s.mask, s.brush, s.stain, s.whole, QPoint(), true);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.box, QRect(40, 50, 1, 1));
}

TEST(subject_search_gate, drops_quick_repeats_unless_fast_forced_or_first) {
    std::int64_t now = 1'000'000'000;
    kv::subject_search_gate gate;
    gate.clock = [&] { return now; };
    // Every answer is asked first without changing the gate, which must foretell it.
    const auto admit = [&gate](bool fast, bool force) {
        const bool foretold = gate.would_admit(fast, force);
        const bool admitted = gate.admit(fast, force);
        EXPECT_EQ(foretold, admitted) << "fast " << fast << ", forced " << force;
        return admitted;
    };
    EXPECT_TRUE(admit(false, false));  // the first search runs whatever the time
    gate.finished();
    now += 50'000'000;
    EXPECT_FALSE(admit(false, false));  // 50 ms later
    now += 49'999'000;
    EXPECT_FALSE(admit(false, false));  // 99.999 ms
    now += 1'000;
    EXPECT_TRUE(admit(false, false));  // 100 ms
    gate.finished();
    now += 10'000'000;
    EXPECT_TRUE(admit(false, true));  // forced, 10 ms later
    EXPECT_TRUE(admit(true, false));  // fast
    {
        kv::subject_search_gate::running_guard running(gate);
        EXPECT_FALSE(admit(false, true));
        EXPECT_FALSE(admit(true, false));
    }
    EXPECT_TRUE(admit(true, false));
    now += 150'000'000;
    EXPECT_TRUE(admit(false, false));  // 150 ms after the last finished search
}

TEST(subject_search_gate, an_exception_clears_the_running_flag) {
    kv::subject_search_gate gate;
    try {
        kv::subject_search_gate::running_guard running(gate);
        throw std::runtime_error("stripe failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(gate.running.load());
}

}  // namespace
