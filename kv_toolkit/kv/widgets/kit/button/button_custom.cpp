/*
 * Routes painting and drops to callbacks set by the owner; without a drop callback the base class
 * handles the drop.
 */
#include "kv/widgets/kit/button/button_custom.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPainter>

namespace kv {

button_custom::button_custom(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFocusPolicy(Qt::NoFocus);
}

button_custom::~button_custom() = default;

void button_custom::paintEvent(QPaintEvent*) {
    if (!on_paint) return;
    QPainter painter(this);
    on_paint(painter);
}

// Accepts a drag whatever it carries, so on_drop has to check the data itself.
void button_custom::dragEnterEvent(QDragEnterEvent* event) { event->acceptProposedAction(); }

void button_custom::dropEvent(QDropEvent* event) {
    if (on_drop) {
        on_drop(event);
    } else {
        QPushButton::dropEvent(event);
    }
}

}  // namespace kv
