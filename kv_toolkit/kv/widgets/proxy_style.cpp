/*
 * Answers three style hints itself and leaves the others to the base style. The two tooltip delays
 * live in fields that the setters overwrite, so a new value takes effect the next time the hint is
 * queried.
 */
#include "kv/widgets/proxy_style.h"

#include <QApplication>

namespace kv {

// Reads the delays from QApplication::style(), so construct it before installing it as the
// application's style.
proxy_style::proxy_style()
    : QProxyStyle(),
      tooltip_delay_(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay)),
      tooltip_cooldown_(QApplication::style()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay)) {}

proxy_style::~proxy_style() = default;

int proxy_style::styleHint(QStyle::StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* return_data) const {
    switch (hint) {
        case QStyle::SH_Slider_AbsoluteSetButtons:
            return Qt::LeftButton;
        case QStyle::SH_ToolTip_WakeUpDelay:
            return tooltip_delay_;
        case QStyle::SH_ToolTip_FallAsleepDelay:
            return tooltip_cooldown_;
        default:
            return QProxyStyle::styleHint(hint, option, widget, return_data);
    }
}

void proxy_style::set_tooltip_delay(int delay) { tooltip_delay_ = delay; }

void proxy_style::set_tooltip_cooldown(int delay) { tooltip_cooldown_ = delay; }

}  // namespace kv
