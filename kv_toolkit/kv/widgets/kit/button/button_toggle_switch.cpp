/*
 * Shows the checked state of a toggle button as one of two background images, chosen by rebuilding
 * the style sheet after presses, releases and, if it is out of date, paints.
 */
#include "kv/widgets/kit/button/button_toggle_switch.h"

#include <QMouseEvent>

#include <kv/widgets/style_dark.h>

namespace kv {

button_toggle_switch::button_toggle_switch(const QString& off, const QString& on, QWidget* parent)
    : button_toggle(QString(), parent), image_off(off), image_on(on) {
    update_switch_style();
}

button_toggle_switch::~button_toggle_switch() = default;

QString button_toggle_switch::switch_style() const {
    return QStringLiteral("QPushButton{background-image:url(") + (isChecked() ? image_on : image_off) +
           QStringLiteral(");}" KV_DARK_TOOLTIP);
}

void button_toggle_switch::update_switch_style() {
    update();
    setStyleSheet(switch_style());
}

void button_toggle_switch::mousePressEvent(QMouseEvent* event) {
    button_toggle::mousePressEvent(event);
    update_switch_style();
    // A left press on a switch that is on is left alone: toggling it off here would let the click
    // at release switch it on again.
    if (toggle_on_press && !(event->button() == Qt::LeftButton && isChecked())) toggle();
}

void button_toggle_switch::mouseReleaseEvent(QMouseEvent* event) {
    button_toggle::mouseReleaseEvent(event);
    update_switch_style();
}

void button_toggle_switch::paintEvent(QPaintEvent* event) {
    button_toggle::paintEvent(event);
    const QString wanted = switch_style();
    // Catches state changes made by code. Comparing first matters, because setting a sheet causes
    // a new paint, which would otherwise set it again without end.
    if (styleSheet() != wanted) setStyleSheet(wanted);
}

}  // namespace kv
