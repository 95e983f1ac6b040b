#include "kv/widgets/kit/button/button_combobox.h"

#include <QMouseEvent>
#include <QPainter>

namespace kv {

button_combobox::button_combobox(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::NoFocus); }

button_combobox::~button_combobox() = default;

void button_combobox::showPopup() {
    QComboBox::showPopup();
    if (skip_popup) {
        skip_popup = false;
    } else if (popup.isHidden()) {
        // A child of the window, placed in window coordinates. It joins the window only now, as its last
        // child, and leaves it when hidden: a window that deleted its children could otherwise delete this
        // member object.
        QWidget* host = window();
        if (host != this && popup.parentWidget() != host) popup.setParent(host);
        popup.move(mapTo(host, QPoint(0, height() - 1)));
        popup.show();
        popup.raise();
    } else {
        popup.hide();
        popup.setParent(nullptr);
        QComboBox::hidePopup();
    }
    update();
}

void button_combobox::mousePressEvent(QMouseEvent* event) {
    QComboBox::mousePressEvent(event);
    emit clicked();
    update();
}

void button_combobox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (on_paint) on_paint(painter);
}

}  // namespace kv
