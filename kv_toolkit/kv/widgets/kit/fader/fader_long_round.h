#pragma once

#include <functional>

#include <QColor>
#include <QString>

#include <kv/widgets/kit/fader/fader.h>

namespace kv {

/// A freely sized fader drawn as a rounded bar with a knob (":/gui/fader/slider_knob.png" scaled to the bar's
/// height), a mark at the default value and an optional caption line above the bar. GUI thread only.
class fader_long_round : public fader {
public:
    /// caption: text with %1 for the shown value; the text before the first ":" is drawn in `label_color`, the
    /// rest in `value_color`. Empty: no caption line.
    fader_long_round(double min, double max, double default_value, bool logarithmic,
                     const QString& caption = QString());
    ~fader_long_round() override;

    QString caption;
    /// Shown value at the left end, the middle and the right end; used when `display_low` differs from
    /// `display_high` and no `display_transform` is set. All 0 at construction.
    float display_low = 0.0f;
    float display_mid = 0.0f;
    float display_high = 0.0f;
    int decimals = 0;  ///< decimals of the shown value
    /// When set, maps the value to the shown value.
    std::function<float(float)> display_transform;
    QColor bar_color;
    QColor mark_color;
    QColor label_color;
    QColor value_color;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paint_caption(QPainter& painter);
};

}  // namespace kv
