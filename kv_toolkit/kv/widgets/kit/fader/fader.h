#pragma once

#include <functional>

#include <QImage>
#include <QRect>
#include <QSlider>
#include <QString>

class QPainter;

namespace kv {

/// The kit's slider: a `QSlider` that keeps Qt's mouse handling, paints itself from a sprite strip of 121
/// frames (knob at 0 %, 1/120, ..., 100 %) and reports to its owner through the callback members below.
///
/// Scale: linear (slider position P = trunc(v), value = P) or logarithmic (P = trunc(100000 × log10 v), value
/// = 10^(P / 100000); minimum and maximum must be positive). Every float callback receives `value()` at the
/// moment of the call unless stated otherwise.
///
/// Value reports are coalesced: a position that changed since the last paint is reported through `on_value`
/// from a zero-delay timer started by the paint, so a drag costs the owner one call per repaint and never a
/// call from inside the paint or the mouse handler. Wheel and key events are swallowed (they neither move the
/// fader nor reach a scrolling parent); the fader takes no keyboard focus. A plain `kv::fader` paints as a
/// standard `QSlider`; the sized subclasses paint the sprite. GUI thread only.
class fader : public QSlider {
    Q_OBJECT
public:
    QImage sprite;           ///< frames of the control; empty when the file could not be loaded
    QImage sprite_disabled;  ///< frames shown while disabled (`kv::fader_small`); empty otherwise
    double default_value;    ///< value restored by a right click
    int last_position;       ///< slider position seen at the last paint, `set_value` or reset
    bool logarithmic;

    /// Called first in a sized subclass's paint; may paint and move the drawing origin x, y (both start at 0).
    std::function<void(QPainter&, int& x, int& y)> on_paint;
    /// Called after the drawing (by `kv::fader_long_round`).
    std::function<void(QPainter&, int& x, int& y)> on_paint_over;
    std::function<void(float)> on_value;         ///< the value callback
    std::function<void(float)> on_left_release;  ///< after a left-button release
    std::function<void(float)> on_press;         ///< after every press
    std::function<void(float)> on_release;       ///< zero milliseconds after every release
    std::function<void()> on_right_click;        ///< when set, replaces the right-click reset to the default

    /// A horizontal fader without parent over [min, max], the sprite loaded from image, set to default_value
    /// (no callback is set yet, so nothing is reported).
    fader(double min, double max, double default_value, bool logarithmic, const QString& image);
    /// The same, with `sprite_disabled` loaded from disabled_image.
    fader(double min, double max, double default_value, bool logarithmic, const QString& image,
          const QString& disabled_image);
    ~fader() override;

    /// The image of a sprite file, decoded once per process and shared by every control that paints from it
    /// (a window holds dozens over a few strips). GUI thread only; the images are never written.
    static QImage shared_sprite(const QString& path);

    /// Moves the fader to v and, with notify, reports v through `on_value` (the clamped v on the linear scale,
    /// the requested one on the logarithmic scale). Nothing happens, and nothing is reported, when the position
    /// would not change: linear when the position already equals trunc(v); logarithmic when v lies outside the
    /// range or rounds to the same integer as the current value. A linear v outside the range is clamped; a NaN
    /// is ignored on both scales.
    void set_value(float v, bool notify);

    /// The current value: the position (linear) or 10^(position / 100000) (logarithmic).
    float value() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    /// The sprite frame of the current position, 0 at the minimum and 120 at the maximum; 0 when the range is
    /// empty (minimum equal to maximum).
    int frame() const;
    /// The paint of the sized subclasses: `on_paint`, the source rectangle of `frame()` from image drawn
    /// unscaled at the origin (at half opacity when dim_when_disabled and the fader is disabled), then the
    /// deferred value report.
    void paint_sprite_frame(const QImage& image, const QRect& source, bool dim_when_disabled);
    /// Starts the deferred `on_value` report when the position moved since `last_position`, which then
    /// follows the position.
    void report_after_paint();
};

/// 81 × 12 fader with its own disabled sprite.
class fader_small : public fader {
public:
    fader_small(double min, double max, double default_value, bool logarithmic);
    QSize sizeHint() const override;
    /// Source rectangle of frame f in the sprite (frames 32 pixels apart, downward).
    static QRect source_rect(int f);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// 185 × 22 fader without centre mark.
class fader_medium : public fader {
public:
    fader_medium(double min, double max, double default_value, bool logarithmic);
    QSize sizeHint() const override;
    /// Source rectangle of frame f in the sprite (frames 40 pixels apart, downward).
    static QRect source_rect(int f);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// 230 × 22 fader, with or without a centre mark.
class fader_normal : public fader {
public:
    fader_normal(double min, double max, double default_value, bool logarithmic, bool center_mark);
    QSize sizeHint() const override;
    /// Source rectangle of frame f in the sprite (frames 40 pixels apart, downward).
    static QRect source_rect(int f);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// 22 × 230 vertical fader, with or without a centre mark.
class fader_normal_vertical : public fader {
public:
    fader_normal_vertical(double min, double max, double default_value, bool logarithmic, bool center_mark);
    /// Source rectangle of frame f in the sprite (frames 40 pixels apart, rightward).
    static QRect source_rect(int f);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kv
