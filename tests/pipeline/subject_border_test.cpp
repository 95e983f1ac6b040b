// Default Shrink Mask rectangle, the subject search and its timing gate.
#include "subject_border.h"

#include <cstdint>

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
    EXPECT_TRUE(gate.admit(false, false));  // the first search runs whatever the time
    gate.finished();
    now += 50'000'000;
    EXPECT_FALSE(gate.admit(false, false));  // 50 ms later
    now += 49'999'000;
    EXPECT_FALSE(gate.admit(false, false));  // 99.999 ms
    now += 1'000;
    EXPECT_TRUE(gate.admit(false, false));  // 100 ms
    gate.finished();
    now += 10'000'000;
    EXPECT_TRUE(gate.admit(false, true));  // forced, 10 ms later
    EXPECT_TRUE(gate.admit(true, false));  // fast
    {
        kv::subject_search_gate::running_guard running(gate);
        EXPECT_FALSE(gate.admit(false, true));
        EXPECT_FALSE(gate.admit(true, false));
    }
    EXPECT_TRUE(gate.admit(true, false));
    now += 150'000'000;
    EXPECT_TRUE(gate.admit(false, false));  // 150 ms after the last finished search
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
