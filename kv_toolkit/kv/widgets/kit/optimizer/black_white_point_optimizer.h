#pragma once

#include <functional>

#include <QGraphicsView>
#include <QImage>

#include <kv/widgets/kit/optimizer/black_white_histogram.h>

namespace kv {

class black_white_point_optimizer_knot;
class black_white_point_optimizer_midrange;

/// The mask panel's histogram view: the key-colour histogram, two knots for the black and white points and,
/// optionally, a midrange knot under a gradient bar that shows the resulting tone curve. Values are fractions 0..1
/// of the 8-bit range; the midrange is the fraction of the way from the black to the white point.
///
/// Which knot is the black point is decided by x order at every use (the left-hand one; with equal x the second
/// knot is the right-hand one), never by identity. The values are re-read from the knots at every paint and by
/// `set_value_white` / `set_value_black`; equal points are split by ±0.0001. The owner installs callbacks, which
/// user drags fire through 1 ms single shots, and brackets its own changes with `suspend_callbacks` and
/// `resume_callbacks`, so that changes from code fire nothing. Fixed size 381 × 122 with a midrange knot,
/// 381 × 105 without. GUI thread only.
class black_white_point_optimizer : public QGraphicsView {
    Q_OBJECT
public:
    explicit black_white_point_optimizer(bool with_midrange);
    ~black_white_point_optimizer() override;

    float value_white = 1.0f;
    float value_black = 0.0f;
    float value_white_manual = 1.0f;  ///< white point the user last set by hand
    float value_black_manual = 0.0f;  ///< black point the user last set by hand
    float value_midrange = 0.5f;

    /// The callbacks held while suspended: knots' moved, knots' released, midrange moved.
    std::function<void()> parked_moved;
    std::function<void()> parked_released;
    std::function<void()> parked_midrange;

    black_white_point_optimizer_knot* knot_a;
    black_white_point_optimizer_knot* knot_b;
    black_white_point_optimizer_midrange* midrange = nullptr;
    black_white_histogram histogram;
    int right_margin = 13;  ///< distance of the right-hand knot's end position from the scene's right edge
    QImage background;      ///< 363 × 80 picture behind the histogram

    void set_points_moved_callback(const std::function<void()>& callback);
    void set_points_released_callback(const std::function<void()>& callback);
    /// Nothing without a midrange knot.
    void set_midrange_moved_callback(const std::function<void()>& callback);

    /// Moves the right-hand (left-hand) knot to x = 10 + v × 358, then re-reads both values from the knots.
    void set_value_white(float v);
    void set_value_black(float v);
    /// Stores the manual value and the right-hand (left-hand) knot's `manual_pos` without moving the knot.
    void set_value_white_manual(float v);
    void set_value_black_manual(float v);
    /// Stores `value_midrange` only.
    void set_value_midrange(float m);

    /// When the knots have a moved callback, parks all three callbacks and leaves the items without any.
    void suspend_callbacks();
    /// When callbacks are parked, gives copies back to both knots and the midrange knot.
    void resume_callbacks();

    /// Sets `value_midrange` from the midrange knot's x (clamped to 0..1) and places the knot there; callbacks
    /// stay installed, so a changed position queues the midrange callback.
    void read_midrange();
    /// Clamps `value_midrange` to 0..1 and moves the midrange knot to its x, firing nothing.
    void place_midrange();
    /// Puts the knots at x 10 and the scene width - `right_margin` and places the midrange, firing nothing. The
    /// stored values change at the next paint.
    void reset_knots();

    /// Value of a knot at x: (x - 10) / 358, 0 when x <= 10.
    float value_at(double x) const;
    /// x of a knot for the value v: 10 + v × 358.
    double knot_x(float v) const;
    /// x of the midrange knot for the midrange m between the current black and white points.
    double midrange_x(float m) const;
    /// The left-hand and right-hand knots.
    black_white_point_optimizer_knot* left_knot() const;
    black_white_point_optimizer_knot* right_knot() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void read_values();
};

}  // namespace kv
