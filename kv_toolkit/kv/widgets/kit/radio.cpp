/*
 * Builds one style sheet in the constructor that gives the radio button an indicator image for
 * each mix of enabled and checked, plus its spacing.
 */
#include "kv/widgets/kit/radio.h"

#include <kv/widgets/style_dark.h>

namespace kv {

// `spacing` already holds 4 here, so the sheet reads `spacing:4px`; a value set later does not
// restyle the button.
radio::radio(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    // clang-format off
    setStyleSheet(QStringLiteral(
        "QRadioButton{spacing:%1px;}"
        "QRadioButton::indicator:enabled:unchecked{image:url(:/gui/radio/unchecked.png);}"
        "QRadioButton::indicator:enabled:checked{image:url(:/gui/radio/checked.png);}"
        "QRadioButton::indicator:!enabled:unchecked{image:url(:/gui/radio/disabled_unchecked.png);}"
        "QRadioButton::indicator:!enabled:checked{image:url(:/gui/radio/disabled_checked.png);}"
        KV_DARK_TOOLTIP)
        .arg(spacing));
    // clang-format on
}

radio::~radio() = default;

}  // namespace kv
