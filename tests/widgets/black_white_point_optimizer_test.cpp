#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer_knot.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer_midrange.h>

namespace {

using kv::black_white_point_optimizer;

// Runs the 1 ms single shots: QTest::qWait handles events only before each of its 10 ms sleeps.
void settle() { QTest::qWait(30); }
// Lets the event loop run until cond holds (at most two seconds: a loaded machine may run the single shots late).
template <class Cond>
bool settle_until(Cond cond) {
    for (int waited = 0; !cond() && waited < 2000; waited += 10) QTest::qWait(10);
    return cond();
}

// A shown optimiser with counting callbacks.
struct fixture {
    black_white_point_optimizer view{true};
    int moved = 0, released = 0, midrange_moved = 0;

    fixture() {
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.set_points_moved_callback([this] { ++moved; });
        view.set_points_released_callback([this] { ++released; });
        view.set_midrange_moved_callback([this] { ++midrange_moved; });
    }

    void mouse(QEvent::Type type, QPointF scene_point, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPoint at = view.mapFromScene(scene_point);
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    // Drags an item by its line or ball from its position to x, in steps.
    void drag(QGraphicsItem* item, double to_x, double grip_y) {
        QPointF at(item->x(), item->y() + grip_y);
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        const double from_x = at.x();
        for (int i = 1; i <= 10; ++i) {
            at.setX(from_x + (to_x - from_x) * i / 10);
            mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        }
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    // The values are re-read from the knots at every paint.
    void paint() { view.viewport()->repaint(); }
};

TEST(black_white_point_optimizer, construction_places_the_knots_at_the_ends) {
    black_white_point_optimizer with(true), without(false);
    EXPECT_EQ(with.size(), QSize(381, 122));
    EXPECT_EQ(without.size(), QSize(381, 105));
    EXPECT_EQ(without.midrange, nullptr);
    EXPECT_EQ(with.knot_a->pos(), QPointF(10, 0));
    EXPECT_EQ(with.knot_b->pos(), QPointF(368, 0));
    EXPECT_EQ(with.knot_b->manual_pos, QPointF(368, 0));
    EXPECT_EQ(with.knot_a->manual_pos, QPointF(10, 0));
    EXPECT_EQ(with.midrange->pos(), QPointF(9 + 359 * 0.5, 107));
    EXPECT_EQ(with.knot_a->boundingRect(), QRectF(-7, 0, 15, 103));
}

TEST(black_white_point_optimizer, dragging_a_knot_past_the_other_swaps_black_and_white) {
    fixture f;
    f.drag(f.view.knot_a, 300, 50);  // the black knot (left) goes right of the white one
    f.drag(f.view.knot_b, 100, 50);  // the white knot goes to the left
    f.paint();
    EXPECT_EQ(f.view.knot_a->x(), 300);
    EXPECT_EQ(f.view.knot_b->x(), 100);
    EXPECT_FLOAT_EQ(f.view.value_black, 90.0f / 358);
    EXPECT_FLOAT_EQ(f.view.value_white, 290.0f / 358);
    EXPECT_EQ(f.view.left_knot(), f.view.knot_b);
    // The manual points follow the user's drags.
    EXPECT_FLOAT_EQ(f.view.value_black_manual, 90.0f / 358);
    EXPECT_FLOAT_EQ(f.view.value_white_manual, 290.0f / 358);

    EXPECT_EQ(f.released, 2);
    EXPECT_EQ(f.moved, 0) << "moved callbacks wait 1 ms";
    EXPECT_TRUE(settle_until([&] { return f.moved >= 10; })) << f.moved;
}

TEST(black_white_point_optimizer, knots_stay_inside_their_range) {
    fixture f;
    f.drag(f.view.knot_a, -40, 50);
    f.drag(f.view.knot_b, 500, 50);
    EXPECT_EQ(f.view.knot_a->pos(), QPointF(10, 0));
    EXPECT_EQ(f.view.knot_b->pos(), QPointF(368, 0));
}

TEST(black_white_point_optimizer, equal_positions_are_split) {
    black_white_point_optimizer view(true);
    view.set_value_white(0.5f);
    view.set_value_black(0.5f);
    EXPECT_EQ(view.knot_a->x(), view.knot_b->x());
    EXPECT_EQ(view.right_knot(), view.knot_b) << "with equal x the second knot is the right-hand one";
    EXPECT_FLOAT_EQ(view.value_white, 0.5001f);
    EXPECT_FLOAT_EQ(view.value_black, 0.4999f);
}

TEST(black_white_point_optimizer, midrange_knot_stays_between_its_limits) {
    fixture f;
    f.view.suspend_callbacks();
    f.view.knot_a->setPos(100, 0);
    f.view.knot_b->setPos(200, 0);
    f.view.place_midrange();
    f.view.resume_callbacks();
    settle();
    EXPECT_EQ(f.midrange_moved, 0);

    f.drag(f.view.midrange, 350, 8);
    EXPECT_EQ(f.view.midrange->pos(), QPointF(199, 107));
    f.drag(f.view.midrange, 20, 8);
    EXPECT_EQ(f.view.midrange->pos(), QPointF(102, 107));
    EXPECT_TRUE(settle_until([&] { return f.midrange_moved > 0; }));

    // Reading the midrange back from its position: at 2 pixels right of the black point.
    f.paint();
    f.view.read_midrange();
    const float expected = (float(102 - 9) / 359 - f.view.value_black) / (f.view.value_white - f.view.value_black);
    EXPECT_NEAR(f.view.value_midrange, expected, 1e-6);
}

TEST(black_white_point_optimizer, right_click_on_midrange_returns_it_to_half_at_once) {
    fixture f;
    f.view.suspend_callbacks();
    f.view.value_midrange = 0.2f;
    f.view.place_midrange();
    f.view.resume_callbacks();
    const QPointF ball(f.view.midrange->x(), 107 + 8);
    f.mouse(QEvent::MouseButtonPress, ball, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(f.midrange_moved, 1) << "called at once";
    EXPECT_EQ(f.view.value_midrange, 0.5f);
    EXPECT_EQ(f.view.midrange->pos(), QPointF(9 + 359 * 0.5, 107));
    f.mouse(QEvent::MouseButtonRelease, ball, Qt::RightButton, Qt::NoButton);
    settle();
    EXPECT_EQ(f.midrange_moved, 1) << "the placement itself queued nothing";
}

TEST(black_white_point_optimizer, changes_from_code_fire_nothing_while_suspended) {
    fixture f;
    f.view.suspend_callbacks();
    EXPECT_FALSE(f.view.knot_a->moved);
    EXPECT_FALSE(f.view.midrange->moved);
    f.view.set_value_black(0.3f);
    f.view.set_value_white(0.8f);
    f.view.reset_knots();  // its own suspension must not end the owner's
    f.view.set_value_black(0.2f);
    f.view.value_midrange = 0.7f;
    f.view.place_midrange();
    settle();
    EXPECT_EQ(f.moved + f.released + f.midrange_moved, 0);
    EXPECT_EQ(f.view.knot_a->manual_pos, QPointF(10, 0)) << "manual positions move only with callbacks";
    f.view.resume_callbacks();
    f.drag(f.view.knot_b, 250, 50);
    EXPECT_TRUE(settle_until([&] { return f.moved > 0; }));
    EXPECT_EQ(f.released, 1);
}

TEST(black_white_point_optimizer, reset_knots_moves_the_knots_but_not_the_values) {
    fixture f;
    f.view.set_value_black(0.25f);
    f.view.set_value_white(0.75f);
    f.paint();
    // Each knot set from code reports its move once, from a single shot that a loaded machine runs late.
    ASSERT_TRUE(settle_until([&] { return f.moved == 2; })) << f.moved;
    const int moved_before = f.moved;
    f.view.reset_knots();
    EXPECT_EQ(f.view.knot_a->pos(), QPointF(10, 0));
    EXPECT_EQ(f.view.knot_b->pos(), QPointF(368, 0));
    EXPECT_EQ(f.view.value_black, 0.25f);
    EXPECT_EQ(f.view.value_white, 0.75f);
    f.paint();
    EXPECT_EQ(f.view.value_black, 0.0f);
    EXPECT_EQ(f.view.value_white, 1.0f);
    settle();
    EXPECT_EQ(f.moved, moved_before);
    EXPECT_TRUE(f.view.knot_a->moved) << "callbacks are back after the reset";
}

TEST(black_white_point_optimizer, paints_the_histogram_and_the_tone_bar) {
    black_white_point_optimizer view(true);
    view.histogram.bins.assign(256, 0.0f);
    const QImage empty = view.grab().toImage();
    view.histogram.bins[128] = 1.0f;
    const QImage full = view.grab().toImage();
    // A bin of 1 reaches y 20 above its place; an empty histogram draws nothing there.
    const int x = 10 + 128 * 359 / 256;
    EXPECT_NE(full.pixel(x, 40), empty.pixel(x, 40));
    // The bar runs from black at the black point to white at the white point.
    EXPECT_LT(qGray(full.pixel(15, 100)), 30);
    EXPECT_GT(qGray(full.pixel(362, 100)), 225);
}

}  // namespace
