/*
 * A slider drawn from a strip of pictures, one per step of travel, whose integer position holds
 * either the value itself or its scaled logarithm. `set_value` and `value` convert between the
 * two. A drag changes the position inside QSlider; the next paint notices that it differs from
 * `last_position` and posts a call of `on_value`. `set_value` does its own notifying and updates
 * `last_position`, so the paint stays silent. Subclasses fix the size and choose the strip and the
 * rectangle of each frame.
 */
#include "kv/widgets/kit/fader/fader.h"

#include <cmath>

#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <kv/widgets/style_dark.h>

namespace kv {

namespace {

// Positions per decade: the value 1000 is stored as 300000.
constexpr double log_scale = 100000.0;

// The cast cuts off towards zero. A logarithmic value must be above zero, since log10 has no
// finite result otherwise.
int position_of(double v, bool logarithmic) {
    return logarithmic ? static_cast<int>(log_scale * std::log10(v)) : static_cast<int>(v);
}

}  // namespace

fader::fader(double min, double max, double default_value_, bool logarithmic_, const QString& image)
    : QSlider(nullptr),
      sprite(shared_sprite(image)),
      default_value(default_value_),
      last_position(static_cast<int>(default_value_)),
      logarithmic(logarithmic_) {
    setFocusPolicy(Qt::NoFocus);
    setOrientation(Qt::Horizontal);
    setRange(position_of(min, logarithmic), position_of(max, logarithmic));
    set_value(static_cast<float>(default_value), true);
}

fader::fader(double min, double max, double default_value_, bool logarithmic_, const QString& image,
             const QString& disabled_image)
    : fader(min, max, default_value_, logarithmic_, image) {
    sprite_disabled = shared_sprite(disabled_image);
}

fader::~fader() = default;

// The strips are shared by all faders and loaded once per path. A path that fails to load is
// remembered as a null image and not tried again.
QImage fader::shared_sprite(const QString& path) {
    static QHash<QString, QImage> strips;
    const auto found = strips.constFind(path);
    if (found != strips.constEnd()) return found.value();
    const QImage image(path);
    strips.insert(path, image);
    return image;
}

float fader::value() const {
    const int position = QSlider::value();
    return logarithmic ? static_cast<float>(std::pow(10.0, position / log_scale)) : static_cast<float>(position);
}

void fader::set_value(float v, bool notify) {
    // NaN would pass the range tests below, as its comparisons are false, and its conversion to
    // int is undefined.
    if (std::isnan(v)) {
        return;
    }
    if (logarithmic) {
        // Round both to whole numbers (halves to even): a change within the same integer is no change.
        const double current = std::nearbyint(static_cast<double>(value()));
        const double requested = std::nearbyint(static_cast<double>(v));
        // A logarithmic fader ignores a value out of range, while a linear one clamps it. The
        // rounding absorbs the loss in the stored position: 20 is held as 130102, which reads back
        // as about 19.9995 and still equals a request for 20.
        if (v < std::pow(10.0, minimum() / log_scale) || v > std::pow(10.0, maximum() / log_scale) ||
            current == requested) {
            return;
        }
        setValue(static_cast<int>(log_scale * std::log10(static_cast<double>(v))));
    } else {
        if (static_cast<double>(QSlider::value()) == std::trunc(static_cast<double>(v))) {
            return;
        }
        if (v < static_cast<float>(minimum())) {
            v = static_cast<float>(minimum());
        }
        if (v > static_cast<float>(maximum())) {
            v = static_cast<float>(maximum());
        }
        setValue(static_cast<int>(v));
    }
    // The handler gets the requested value after clamping, not the stored one: for 3.7 on a linear
    // fader it gets 3.7 while the position is 3.
    if (notify && on_value) {
        on_value(v);
    }
    // Done before the repaint that `setValue` only schedules, so `report_after_paint` sees no
    // change, even when `notify` is false.
    last_position = QSlider::value();
}

void fader::mousePressEvent(QMouseEvent* event) {
    QSlider::mousePressEvent(event);
    if (on_press) {
        on_press(value());
    }
}

void fader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // A right-click handler replaces the default action, which is the reset to the default
        // value.
        if (on_right_click) {
            on_right_click();
        } else {
            set_value(static_cast<float>(default_value), true);
        }
    }
    if (event->button() == Qt::LeftButton && on_left_release) {
        on_left_release(value());
    }
    // Runs for every button and also when the value has not changed.
    if (on_value) {
        on_value(value());
    }
    if (on_release) {
        // Deferred until control is back in the event loop, so the handler runs after the release
        // is fully processed. It is tested again because it may have been cleared by then, and the
        // value is read at that time.
        QTimer::singleShot(0, this, [this] {
            if (on_release) {
                on_release(value());
            }
        });
    }
    emit sliderReleased();
    QSlider::mouseReleaseEvent(event);
}

// Swallowed: the event stays accepted, so it neither moves the fader nor scrolls a parent.
void fader::wheelEvent(QWheelEvent*) {}
void fader::keyPressEvent(QKeyEvent*) {}
void fader::keyReleaseEvent(QKeyEvent*) {}

// Maps the position to a frame from 0 to 120: 50 in a range of 0 to 100 gives 60. An empty range
// gives 0 instead of dividing by zero.
int fader::frame() const {
    if (maximum() == minimum()) {
        return 0;
    }
    const float fraction = static_cast<float>(QSlider::value() - minimum()) / static_cast<float>(maximum() - minimum());
    return static_cast<int>(fraction * 120.0f);
}

void fader::paint_sprite_frame(const QImage& image, const QRect& source, bool dim_when_disabled) {
    {
        // The inner block ends the painter before the change is reported. `on_paint` comes first,
        // so whatever it draws lies beneath the frame.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        int x = 0, y = 0;
        if (on_paint) {
            on_paint(painter, x, y);
        }
        if (dim_when_disabled && !isEnabled()) {
            painter.setOpacity(0.5);
        }
        painter.drawImage(QRect(x, y, source.width(), source.height()), image, source);
    }
    report_after_paint();
}

void fader::report_after_paint() {
    const int position = QSlider::value();
    // Posted rather than called, so the handler does not run inside a paint event. Several moves
    // between two paints give one report, with the value current when it runs.
    if (on_value && position != last_position) {
        QTimer::singleShot(0, this, [this] {
            if (on_value) {
                on_value(value());
            }
        });
    }
    last_position = position;
}

// ---- sized faders ----

fader_small::fader_small(double min, double max, double default_value_, bool logarithmic_)
    : fader(min, max, default_value_, logarithmic_, ":/gui/fader/fader_small.png",
            ":/gui/fader/fader_small_disabled.png") {
    setFixedSize(81, 12);
    setStyleSheet(QString("QSlider{border: none;} ") + style_dark::tooltip_rule);
}

QSize fader_small::sizeHint() const { return QSize(81, 12); }

// Frames are stacked 32 pixels apart: frame 60 starts at y = 32 * 60 + 10 = 1930.
QRect fader_small::source_rect(int f) { return QRect(2, 32 * f + 10, 81, 12); }

void fader_small::paintEvent(QPaintEvent*) {
    // A disabled small fader has a strip of its own, so it is not dimmed as well.
    paint_sprite_frame(isEnabled() ? sprite : sprite_disabled, source_rect(frame()), false);
}

fader_medium::fader_medium(double min, double max, double default_value_, bool logarithmic_)
    : fader(min, max, default_value_, logarithmic_, ":/gui/fader/fader_medium_no_center_mark.png") {
    setFixedSize(185, 22);
    // The groove and handle are not painted, as `paintEvent` draws the sprite instead, but QSlider
    // still uses their geometry to turn mouse positions into values.
    setStyleSheet(QString("QSlider::groove:horizontal{height:14px;background:rgba(255,255,255,64);margin: 2px 0;}"
                          "QSlider::handle:horizontal{background:rgba(127,127,127,127);width:28px;margin:-2px 0;}") +
                  style_dark::tooltip_rule);
}

QSize fader_medium::sizeHint() const { return QSize(185, 22); }

QRect fader_medium::source_rect(int f) { return QRect(8, 40 * f + 9, 185, 22); }

void fader_medium::paintEvent(QPaintEvent*) { paint_sprite_frame(sprite, source_rect(frame()), true); }

fader_normal::fader_normal(double min, double max, double default_value_, bool logarithmic_, bool center_mark)
    : fader(min, max, default_value_, logarithmic_,
            QString(":/gui/fader/fader_normal_%1center_mark.png").arg(center_mark ? "" : "no_")) {
    setFixedSize(230, 22);
    setStyleSheet(
        QString("QSlider::groove:horizontal{height: 14px; background: rgba(255,255,255,64); margin: 2px 0;}"
                "QSlider::handle:horizontal{background: rgba(127,127,127,127); width: 35px; margin: -2px 0;}") +
        style_dark::tooltip_rule);
}

QSize fader_normal::sizeHint() const { return QSize(230, 22); }

QRect fader_normal::source_rect(int f) { return QRect(10, 40 * f + 9, 230, 22); }

void fader_normal::paintEvent(QPaintEvent*) { paint_sprite_frame(sprite, source_rect(frame()), true); }

fader_normal_vertical::fader_normal_vertical(double min, double max, double default_value_, bool logarithmic_,
                                             bool center_mark)
    : fader(min, max, default_value_, logarithmic_,
            QString(":/gui/fader/fader_normal_%1center_mark_vertical.png").arg(center_mark ? "" : "no_")) {
    setFixedSize(22, 230);
    // Overrides the horizontal orientation set by the base constructor.
    setOrientation(Qt::Vertical);
    setStyleSheet(
        "QSlider::groove:vertical{ width:14px;background:rgba(255,255,255, 64);margin:  0px   2px 0px   0px;}"
        "QSlider::handle:vertical{height:35px;background:rgba(127,127,127,127);margin:  0px  -2px 0px   0px;}");
}

// In this strip the frames lie side by side, so the frame number moves x instead of y: frame 60
// starts at x = 2409.
QRect fader_normal_vertical::source_rect(int f) { return QRect(40 * f + 9, 10, 22, 230); }

void fader_normal_vertical::paintEvent(QPaintEvent*) { paint_sprite_frame(sprite, source_rect(frame()), true); }

}  // namespace kv
