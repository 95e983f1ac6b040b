/*
 * Makes a text label act as a link by reporting left presses and by swapping its style sheet as
 * the mouse enters and leaves.
 */
#include "kv/widgets/kit/clickable_label.h"

#include <QMouseEvent>

#include <kv/widgets/style_dark.h>

namespace kv {

clickable_label::clickable_label(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAttribute(Qt::WA_MouseTracking);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(style_for(QStringLiteral("none")));
}

clickable_label::~clickable_label() = default;

// Each swap replaces the whole sheet, so the tooltip rule has to be repeated in it to survive a
// hover.
QString clickable_label::style_for(const QString& decoration) {
    // clang-format off
    return QStringLiteral(
        "QLabel { text-decoration: %1; }"
        "QToolTip { border:1px solid " KV_DARK_RGB(KV_DARK_BORDER) ";background-image:none;"
            "background-color:" KV_DARK_RGB(KV_DARK_BACKGROUND) "; }")
        .arg(decoration);
    // clang-format on
}

void clickable_label::mousePressEvent(QMouseEvent* event) {
    // The label's own press handling (text selection, links) is skipped on purpose: a press is a click.
    pressed_modifiers = event->modifiers();
    // Emitted after the modifiers are stored, so a directly connected slot can read those of this
    // press.
    if (event->button() == Qt::LeftButton) emit clicked();
}

void clickable_label::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Cleared on the release of any button, not just the left one.
    pressed_modifiers = Qt::NoModifier;
}

void clickable_label::enterEvent(QEvent*) {
    if (underline_on_hover) setStyleSheet(style_for(QStringLiteral("underline")));
}

void clickable_label::leaveEvent(QEvent*) {
    if (underline_on_hover) setStyleSheet(style_for(QStringLiteral("none")));
}

}  // namespace kv
