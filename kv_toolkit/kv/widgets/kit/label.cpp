/*
 * Applies the dark tooltip style at construction and, on each paint event, chooses between the
 * owner's callback and the stock QLabel drawing.
 */
#include "kv/widgets/kit/label.h"

#include <QPainter>

#include <kv/widgets/style_dark.h>

namespace kv {

label::label(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setStyleSheet(QStringLiteral(KV_DARK_TOOLTIP));
}

label::~label() = default;

void label::paintEvent(QPaintEvent* event) {
    if (!paint_callback) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    paint_callback(painter);
}

}  // namespace kv
