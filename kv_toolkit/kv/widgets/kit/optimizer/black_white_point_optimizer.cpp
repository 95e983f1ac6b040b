/*
 * Keeps the black, white and midrange values in step with the draggable scene items and paints the
 * histogram and the gradient bar beneath them. The two knots' x is the master copy: the setters
 * move a knot, and each paint reads the points back from the knots, so a number stored on its own
 * lasts only until the next paint. `reset_knots` and `place_midrange` silence the callbacks
 * themselves; `set_value_white` and `set_value_black` do not, so their caller has to bracket them.
 */
#include "kv/widgets/kit/optimizer/black_white_point_optimizer.h"

#include <algorithm>
#include <cmath>

#include <QGraphicsScene>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

#include <kv/widgets/kit/optimizer/black_white_point_optimizer_knot.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer_midrange.h>
#include <kv/widgets/style_dark.h>

namespace kv {

namespace {

constexpr int knot_left = 10;  // x of a knot at value 0
constexpr double midrange_y = 107;

// Parks the callbacks for the length of a change made here. When the owner has parked them already, they stay
// parked afterwards: ending the owner's suspension is the owner's resume_callbacks, not ours.
class quiet_scope {
public:
    // `parked_here` is taken before the suspension, which empties `moved`; taken afterwards it
    // would be false and the destructor would not resume. A nested scope, as when `reset_knots`
    // calls `place_midrange`, finds `moved` empty and leaves resuming to the outer one.
    explicit quiet_scope(black_white_point_optimizer& o) : optimizer(o), parked_here(bool(o.knot_a->moved)) {
        if (parked_here) {
            optimizer.suspend_callbacks();
        }
    }
    ~quiet_scope() {
        if (parked_here) {
            optimizer.resume_callbacks();
        }
    }
    quiet_scope(const quiet_scope&) = delete;
    quiet_scope& operator=(const quiet_scope&) = delete;

private:
    black_white_point_optimizer& optimizer;
    bool parked_here;
};

}  // namespace

black_white_point_optimizer::black_white_point_optimizer(bool with_midrange)
    : QGraphicsView(static_cast<QWidget*>(nullptr)), background(":/gui/background_histogram_b_w.png") {
    setFixedSize(381, with_midrange ? 122 : 105);
    setStyleSheet("background-color:rgb(47,47,47);border-color:rgba(255,255,0,0);border-style:none;");
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The view is the scene's parent and the scene owns the items added to it, so nothing here is
    // deleted by hand. The scene rectangle has to be set before a knot moves, since the knots take
    // their range from its width: 381 - 13 - 10 = 358 pixels.
    auto* own_scene = new QGraphicsScene(this);
    setScene(own_scene);
    own_scene->setSceneRect(0, 0, width(), height());

    knot_a = new black_white_point_optimizer_knot(this);
    knot_b = new black_white_point_optimizer_knot(this);
    own_scene->addItem(knot_a);
    own_scene->addItem(knot_b);
    if (with_midrange) {
        midrange = new black_white_point_optimizer_midrange(this, knot_a, knot_b);
        own_scene->addItem(midrange);
    }

    // Both knots still stand at x 0, so the second one is the right-hand knot.
    set_value_white_manual(1.0f);
    set_value_black_manual(0.0f);

    update();
    reset_knots();
}

black_white_point_optimizer::~black_white_point_optimizer() = default;

black_white_point_optimizer_knot* black_white_point_optimizer::left_knot() const {
    return knot_a->x() > knot_b->x() ? knot_b : knot_a;
}

black_white_point_optimizer_knot* black_white_point_optimizer::right_knot() const {
    return knot_a->x() > knot_b->x() ? knot_a : knot_b;
}

// Inverse of `knot_x`: x 189 gives 179 / 358 = 0.5. There is no upper limit here.
float black_white_point_optimizer::value_at(double x) const {
    if (x <= knot_left) {
        return 0.0f;
    }
    return static_cast<float>((x - knot_left) / (sceneRect().width() - right_margin - knot_left));
}

double black_white_point_optimizer::knot_x(float v) const {
    return knot_left + v * (sceneRect().width() - right_margin - knot_left);
}

// The range differs slightly from the knots': it starts at 9 and spans 380 - 13 - 8 = 359 pixels.
// With black 0.2, white 0.6 and m 0.5 the x is 9 + 359 × 0.4 = 152.6.
double black_white_point_optimizer::midrange_x(float m) const {
    const int scale = (width() - 1) - right_margin - 8;
    return 9 + scale * (value_black + m * (value_white - value_black));
}

// Both knots get the callback because either can become the black or the white point. Install it
// outside a suspension: `resume_callbacks` overwrites what the knots hold.
void black_white_point_optimizer::set_points_moved_callback(const std::function<void()>& callback) {
    knot_a->moved = callback;
    knot_b->moved = callback;
}

void black_white_point_optimizer::set_points_released_callback(const std::function<void()>& callback) {
    knot_a->released = callback;
    knot_b->released = callback;
}

void black_white_point_optimizer::set_midrange_moved_callback(const std::function<void()>& callback) {
    if (midrange) {
        midrange->moved = callback;
    }
}

namespace {

void split_if_equal(float& high, float& low) {
    // Only exact equality is split: 0.5 and 0.5 become 0.5001 and 0.4999. This keeps
    // `read_midrange` from dividing by zero; at the ends a value may leave 0..1 by that amount.
    if (high == low) {
        high += 0.0001f;
        low -= 0.0001f;
    }
}

}  // namespace

void black_white_point_optimizer::set_value_white(float v) {
    right_knot()->setPos(knot_x(v), 0);
    // Both values are read again because the move can swap the roles: with black at 0.6, setting
    // white to 0.3 puts this knot at x 117.4, left of the other at 224.8, which leaves white 0.6
    // and black 0.3.
    value_white = value_at(right_knot()->x());
    value_black = value_at(left_knot()->x());
    split_if_equal(value_white, value_black);
}

void black_white_point_optimizer::set_value_black(float v) {
    left_knot()->setPos(knot_x(v), 0);
    value_white = value_at(right_knot()->x());
    value_black = value_at(left_knot()->x());
    split_if_equal(value_white, value_black);
}

void black_white_point_optimizer::set_value_white_manual(float v) {
    value_white_manual = v;
    // The next paint derives the manual value from `manual_pos`, so the number alone would be
    // overwritten.
    right_knot()->manual_pos = QPointF(knot_x(v), 0);
}

void black_white_point_optimizer::set_value_black_manual(float v) {
    value_black_manual = v;
    left_knot()->manual_pos = QPointF(knot_x(v), 0);
}

void black_white_point_optimizer::set_value_midrange(float m) { value_midrange = m; }

void black_white_point_optimizer::suspend_callbacks() {
    // An empty `moved` counts as already suspended; without this test a second call would park
    // empty functions over the real ones.
    if (!knot_a->moved) {
        return;
    }
    parked_moved = knot_a->moved;
    parked_released = knot_a->released;
    parked_midrange = midrange ? midrange->moved : std::function<void()>();
    for (black_white_point_optimizer_knot* knot : {knot_a, knot_b}) {
        knot->moved = nullptr;
        knot->released = nullptr;
    }
    if (midrange) {
        midrange->moved = nullptr;
    }
}

void black_white_point_optimizer::resume_callbacks() {
    if (!parked_moved) {
        return;
    }
    for (black_white_point_optimizer_knot* knot : {knot_a, knot_b}) {
        knot->moved = parked_moved;
        knot->released = parked_released;
    }
    if (midrange) {
        midrange->moved = parked_midrange;
    }
}

void black_white_point_optimizer::read_midrange() {
    if (!midrange) {
        return;
    }
    const int scale = (width() - 1) - right_margin - 8;
    // Undoes `midrange_x`: x 152.6 with black 0.2 and white 0.6 gives (0.4 - 0.2) / 0.4 = 0.5.
    const float m = static_cast<float>(((midrange->x() - 9) / scale - value_black) / (value_white - value_black));
    value_midrange = std::clamp(m, 0.0f, 1.0f);
    midrange->setPos(midrange_x(value_midrange), midrange_y);
}

void black_white_point_optimizer::place_midrange() {
    if (!midrange) {
        return;
    }
    value_midrange = std::clamp(value_midrange, 0.0f, 1.0f);
    const quiet_scope quiet(*this);
    // The item may settle elsewhere: with black 0 and m 0 this asks for x 9, but its `itemChange`
    // holds it at 12, while `value_midrange` stays 0.
    midrange->setPos(midrange_x(value_midrange), midrange_y);
}

void black_white_point_optimizer::reset_knots() {
    const quiet_scope quiet(*this);
    // The knots go first because the midrange is held between their current positions. The 9 asked
    // for here is raised to 10 by the knot's `itemChange`.
    knot_a->setPos(knot_left - 1, 0);
    knot_b->setPos(sceneRect().width() - right_margin, 0);
    place_midrange();
}

void black_white_point_optimizer::read_values() {
    black_white_point_optimizer_knot* right = right_knot();
    black_white_point_optimizer_knot* left = left_knot();
    value_white = value_at(right->x());
    value_black = value_at(left->x());
    value_white_manual = value_at(right->manual_pos.x());
    value_black_manual = value_at(left->manual_pos.x());
    split_if_equal(value_white, value_black);
    split_if_equal(value_white_manual, value_black_manual);
}

void black_white_point_optimizer::paintEvent(QPaintEvent* event) {
    {
        // The enclosing block ends this painter before the base class opens its own on the same
        // viewport.
        QPainter painter(viewport());
        painter.setPen(Qt::NoPen);
        painter.setBrush(style_dark::background());
        painter.drawRect(QRect(QPoint(-1, -1), QPoint(width() - 1, 119)));

        read_values();

        painter.drawImage(8, 15, background);

        // The histogram on a log scale: a bin of 1 reaches y 20, a bin of 0 lies on the base line at y 94.
        const int w_h = width() - 22;
        // An all-zero histogram draws nothing; otherwise `bins` must hold at least 256 entries.
        if (std::any_of(histogram.bins.begin(), histogram.bins.end(), [](float b) { return b > 0; })) {
            QPolygonF outline;
            outline << QPointF(10, 94);
            for (int i = 0; i < 256; ++i) {
                // The logarithm lifts small bins: 0.1 gives log10(1.9) = 0.279 and rises 20.6 of
                // the 74 pixels, against 7.4 on a linear scale.
                outline << QPointF(10 + i / 256.0 * w_h, (1 - std::log10(9 * histogram.bins[i] + 1)) * 74 + 20);
            }
            outline << QPointF(w_h + 9, 94);
            painter.setPen(QPen(QColor(255, 255, 255, 0), 1.5));
            painter.setBrush(QColor(202, 206, 202, 128));
            painter.drawPolygon(outline, Qt::OddEvenFill);
        }

        // The tone curve: black at the black point, grey at the midrange, white at the white point.
        QLinearGradient gradient(value_black * (w_h + 3) + 8, 0, value_white * (w_h + 3) + 8, 0);
        gradient.setColorAt(0, Qt::black);
        // Held off the ends because a stop at exactly 0 would replace the black one, and one at 1
        // would be replaced by the white one.
        gradient.setColorAt(std::clamp(value_midrange, 0.0001f, 0.9999f), QColor(128, 128, 128));
        gradient.setColorAt(1, Qt::white);
        gradient.setSpread(QGradient::PadSpread);
        painter.setPen(QPen(QColor(23, 23, 23), 1));
        painter.setBrush(gradient);
        painter.drawRect(QRectF(QPointF(9, 96), QPointF(w_h + 9, 105)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(QPointF(8, 96), QPointF(w_h + 10, 105)));
        painter.drawRect(QRectF(QPointF(9, 96), QPointF(w_h + 9, 105)));
    }
    // Draws the knots on top of the picture painted above.
    QGraphicsView::paintEvent(event);
}

}  // namespace kv
