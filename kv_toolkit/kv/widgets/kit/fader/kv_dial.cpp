#include "kv/widgets/kit/fader/kv_dial.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial_text.h>
#include <kv/widgets/style_dark.h>

kv_dial::kv_dial(double min, double max, double default_value_, float text_min_, float text_max_)
    : QDial(nullptr),
      sprite(kv::fader::shared_sprite(QStringLiteral(":/gui/poti/gui.png"))),
      default_value(static_cast<float>(default_value_)),
      text_min(text_min_),
      text_max(text_max_) {
    setRange(static_cast<int>(min * 1000), static_cast<int>(max * 1000));
    setFixedSize(44, 46);
    setFocusPolicy(Qt::NoFocus);
    set_value(default_value, true);
    setStyleSheet(kv::style_dark::tooltip_rule);
}

kv_dial::kv_dial(double min, double max, double default_value_)
    : kv_dial(min, max, default_value_, static_cast<float>(min), static_cast<float>(max)) {}

kv_dial::~kv_dial() = default;

int kv_dial::decimals_for(float v) const {
    if (decimals > 0) {
        return decimals;
    }
    const float magnitude = std::fabs(v);
    if (!(magnitude >= 10.0f)) {
        return 2;
    }
    return magnitude < 100.0f ? 1 : 0;
}

QString kv_dial::text_for(float v) const {
    return text_field->format.arg(static_cast<double>(v), 0, 'f', decimals_for(v));
}

void kv_dial::set_value(float v, bool notify) {
    if (v != last_value && text_min <= v && v <= text_max) {
        // The slider would clamp to its range anyway; clamping first keeps the conversion to int defined for
        // text ranges far beyond the slider's.
        const double position = std::clamp(static_cast<double>(1000.0f * v), static_cast<double>(minimum()),
                                           static_cast<double>(maximum()));
        QAbstractSlider::setValue(static_cast<int>(position));
        value = v;
        // Taken as the last before the callback: an owner's update may deliver the input queued behind it, whose
        // values then follow this one and must be compared with it, not with the one before.
        last_value = v;
        if (text_field) {
            text_field->setText(text_for(v));
        }
        if (notify && value_callback) {
            value_callback(v);
        }
    } else if (text_field) {
        const QString text = text_for(value);
        if (text != text_field->text()) {
            text_field->setText(text);
        }
    }
}

void kv_dial::set_text_field(kv_dial_text* text) {
    text_field = text;
    // A typed number ends within what the dial applies, with as many decimals as the text shows at most.
    if (text) text->set_range(text_min, text_max, decimals > 0 ? decimals : 2);
    set_value(default_value, true);
}

float kv_dial::slider_value() const { return static_cast<float>(QAbstractSlider::value() / 1000.0); }

void kv_dial::mousePressEvent(QMouseEvent* event) {
    const unsigned press = ++mouse_events;
    set_value(slider_value(), true);
    if (mouse_events == press) {
        QDial::mousePressEvent(event);
        return;
    }
    // The owner's callback delivered the input queued behind this press: the gesture's moves, and perhaps its
    // release, have placed the knob and applied their values. The press's own point is stale now; only a gesture
    // still going on needs the slider held down.
    event->accept();
    if (released_at < press && event->button() == Qt::LeftButton) setSliderDown(true);
}

void kv_dial::mouseMoveEvent(QMouseEvent* event) {
    // Only a drag turns the knob.
    if (event->buttons() & Qt::LeftButton) ++mouse_events;
    QDial::mouseMoveEvent(event);
    set_value(slider_value(), true);
}

void kv_dial::mouseReleaseEvent(QMouseEvent* event) {
    const unsigned release = ++mouse_events;
    released_at = release;
    const bool left = event->button() != Qt::RightButton;
    set_value(left ? slider_value() : default_value, true);
    // Later input delivered by the owner's callback (the next gesture) has placed the knob: this release's
    // point is stale.
    if (mouse_events != release) {
        event->accept();
        return;
    }
    QDial::mouseReleaseEvent(event);
    // The dial takes the position under the released button as its value: reported like a move's, or the
    // owner would keep showing the value before it.
    if (left) set_value(slider_value(), true);
}

// Swallowed: the event stays accepted, so it neither turns the knob nor scrolls a parent.
void kv_dial::wheelEvent(QWheelEvent*) {}

int kv_dial::frame() const {
    const float position = static_cast<float>(QAbstractSlider::value() / 1000.0);
    const float low = static_cast<float>(minimum() / 1000.0);
    const float high = static_cast<float>(maximum() / 1000.0);
    if (high == low) {
        return 0;
    }
    return static_cast<int>((position - low) / (high - low) * 60.0f);
}

void kv_dial::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    int x = 0, y = 0;
    if (paint_callback) {
        paint_callback(painter, x, y);
    }
    painter.drawImage(QRect(x, y, 56, 59), sprite, QRect(13, 12 + 69 * frame(), 56, 59));
}
