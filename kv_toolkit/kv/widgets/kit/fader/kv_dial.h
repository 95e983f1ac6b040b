#pragma once

#include <functional>

#include <QDial>
#include <QImage>

class QPainter;
class kv_dial_text;

/// The kit's rotary knob for a float value, drawn from a sprite sheet of 61 knob positions. The slider works in
/// thousandths: range int(min × 1000) .. int(max × 1000), position int(1000 × value); owners read the value as
/// `QAbstractSlider::value()` / 1000.0. Every change, from the mouse, the linked text field or code, goes through
/// `set_value`, whose notify flag decides whether `value_callback` runs. A right click restores the default; the
/// wheel is swallowed and the dial takes no keyboard focus. The owner's callback may run the event loop: mouse
/// events it delivers before a handler returns count as coming after that handler, so a gesture always ends with
/// the text, the knob and the value at its release point. GUI thread only.
class kv_dial : public QDial {
    Q_OBJECT
public:
    QImage sprite;                       ///< knob frames: frame n (0..60) is the 56 × 59 rectangle at (13, 12 + 69 n)
    int decimals = 0;                    ///< decimals of the linked text; 0 or less: automatic by magnitude
    kv_dial_text* text_field = nullptr;  ///< the linked text field, not owned
    float default_value;                 ///< restored by a right click and by an unreadable text
    float last_value = -999.0f;          ///< the value applied last; applying it again changes nothing
    float value = 0.0f;                  ///< the value being applied (set before the text and the callback)
    float text_min;                      ///< lowest value `set_value` accepts
    float text_max;                      ///< highest value `set_value` accepts
    std::function<void(float)> value_callback;
    /// Paints behind the knob and may move it by changing the offsets x, y (both start at 0).
    std::function<void(QPainter&, int&, int&)> paint_callback;

    kv_dial(double min, double max, double default_value, float text_min, float text_max);
    /// The text range is the slider range.
    kv_dial(double min, double max, double default_value);
    ~kv_dial() override;

    /// Applies v when it differs from `last_value` and lies within [`text_min`, `text_max`]: the slider moves
    /// (stopping at its ends; v itself is kept), the linked text shows v, and with notify `value_callback` gets v.
    /// Otherwise only the linked text is brought back to the current value's text. A NaN is never applied.
    void set_value(float v, bool notify);
    /// Links the text field (not owned) with the text range as the range its typed numbers end in, with the
    /// decimals its text shows at most (`decimals`, or 2 when automatic), then applies the default value with
    /// notification.
    void set_text_field(kv_dial_text* text);

    /// The decimals shown for v: `decimals` when above 0, else 2 below 10 (and for NaN), 1 below 100, else 0
    /// (by magnitude).
    int decimals_for(float v) const;
    /// The linked text's text for v: its format with v at `decimals_for`(v) decimals. Needs a linked text field.
    QString text_for(float v) const;
    /// Frame of the sprite for the slider position, 0 at the minimum and 60 at the maximum; 0 for an empty range.
    int frame() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    /// Counts the presses, drags and releases the dial has taken, so that a handler can tell when the owner's
    /// callback delivered later ones before it finished.
    unsigned mouse_events = 0;
    unsigned released_at = 0;  ///< the count at the last release

    float slider_value() const;
};
