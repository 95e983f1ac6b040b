/*
 * Draws a slider of any size as a rounded bar with a knob image, a mark at the default value and,
 * when a caption is set, a text line above. A paint runs on_paint, caption, mark, bar, knob and
 * on_paint_over in that order, so later layers lie over earlier ones. It ends with
 * report_after_paint(), without which a drag would move the knob but report nothing through
 * on_value.
 */
#include "kv/widgets/kit/fader/fader_long_round.h"

#include <cmath>

#include <QFontMetrics>
#include <QPainter>

#include <kv/widgets/style_dark.h>

namespace kv {

fader_long_round::fader_long_round(double min, double max, double default_value_, bool logarithmic_,
                                   const QString& caption_)
    : fader(min, max, default_value_, logarithmic_, ":/gui/fader/slider_knob.png"),
      caption(caption_),
      bar_color(style_dark::edit_field()),
      mark_color(style_dark::border()),
      label_color(style_dark::text()),
      value_color(style_dark::text_hover()) {
    setStyleSheet(QString("QSlider{border: none;} ") + style_dark::tooltip_rule);
}

fader_long_round::~fader_long_round() = default;

// Works out the number to show, then splits the caption at its first colon: "Gain: %1 dB" becomes
// "Gain:" and " %1 dB". In that split only the second part gets the number, so the placeholder
// belongs after the colon.
void fader_long_round::paint_caption(QPainter& painter) {
    painter.setPen(label_color);
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setWeight(75);
    painter.setFont(font);

    float shown = value();
    if (display_transform) {
        shown = display_transform(shown);
    } else if (display_low != display_high) {
        // g is the fraction of the range, and the scale bends at its middle: with low -50, mid 0
        // and high 100, g = 0.25 shows -50 + 0.5 × 50 = -25 and g = 0.75 shows 0 + 0.5 × 100 = 50.
        const float g = (shown - minimum()) / (maximum() - minimum());
        shown = g < 0.5f ? display_low + 2 * g * (display_mid - display_low)
                         : display_mid + 2 * (g - 0.5f) * (display_high - display_mid);
    }
    const QString number = QString::number(static_cast<double>(shown), 'f', decimals);
    const QRect whole(0, 0, width(), height());
    const int colon = caption.indexOf(':');
    // Without a ":" there is no value part to colour: the caption is drawn whole in the label colour.
    if (colon < 0 || value_color == label_color) {
        painter.drawText(whole, 0, caption.arg(number));
        return;
    }
    const QString label = caption.left(colon) + ":";
    painter.drawText(whole, 0, label);
    painter.setPen(value_color);
    // Measured in the font the label was just drawn in; any other would leave a gap or an overlap.
    const int w1 = QFontMetrics(painter.font()).horizontalAdvance(label);
    painter.drawText(QRect(w1, 0, width() - w1, height()), 0, caption.mid(colon + 1).arg(number));
}

void fader_long_round::paintEvent(QPaintEvent*) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        int x = 0, y = 0;
        if (on_paint) {
            on_paint(painter, x, y);
        }
        const int w = width(), h = height();
        const bool c = !caption.isEmpty();
        // b is the knob's side: a height of 45 with a caption gives 45 - 20 - 5 = 20, with the
        // knob at y 20 to 40 and the bar at 21 to 39.
        const int b = (c ? h - 20 : h) - 5;
        const float span = static_cast<float>(maximum() - minimum());
        // QSlider::value() is the integer position, on the same scale as minimum() and maximum();
        // the float value() would not fit them on a logarithmic fader.
        const float frac = span == 0.0f ? 0.0f : static_cast<float>(QSlider::value() - minimum()) / span;
        if (!isEnabled()) {
            painter.setOpacity(0.5);
        }
        if (c) {
            paint_caption(painter);
        }

        // The default mark, at the unrounded position of the default value.
        painter.setPen(QPen(mark_color, 2.0));
        const double d = logarithmic ? 100000.0 * std::log10(default_value) : default_value;
        const double fd = span == 0.0f ? 0.0 : (d - minimum()) / (maximum() - minimum());
        // Adding half the knob's side puts the mark at the knob's centre: w = 200, b = 20 and fd =
        // 0.5 give 180 × 0.5 + 10 = 100, where the knob spans 90 to 110.
        const int mark_x = static_cast<int>(static_cast<float>(w - b) * fd + b / 2);
        painter.drawLine(mark_x, c ? 17 : -3, mark_x, h);

        painter.setPen(QPen(mark_color, 1.0));
        painter.setBrush(bar_color);
        painter.drawRoundedRect(QRectF(1, c ? 21 : 1, w - 2, c ? h - 27 : h - 7), b / 2, b / 2);

        painter.drawImage(QRectF(static_cast<int>(static_cast<float>(w - b) * frac), c ? 20 : 0, b, b), sprite);

        if (on_paint_over) {
            on_paint_over(painter, x, y);
        }
    }
    report_after_paint();
}

}  // namespace kv
