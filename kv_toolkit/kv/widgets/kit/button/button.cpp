#include "kv/widgets/kit/button/button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QTimer>

#include <kv/widgets/qt/stylesheet.h>
#include <kv/widgets/style_dark.h>

namespace kv {

namespace {

const QString rest_style = QStringLiteral("border:none;margin:2px 2px 2px 2px;");
const QString highlight_style =
    QStringLiteral("margin:0px 0px 0px 0px;border:2px solid " KV_DARK_RGB(KV_DARK_FLASH_FRAME) ";");

}  // namespace

button::button(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    kv::qt::merge_style(this, rest_style);
    setFocusPolicy(Qt::NoFocus);
}

button::button(QWidget* parent, const QRect& r) : button(QString(), parent) { highlight_rect = r.adjusted(4, 4, 1, 1); }

button::~button() = default;

void button::deaktivate_highlight() {
    if (highlight_rect.isEmpty()) kv::qt::merge_style(this, rest_style);
    highlighted = false;
    update();
}

void button::mouseReleaseEvent(QMouseEvent* event) {
    // The press went to QPushButton and left the button down; the release is handled here alone, so the
    // down state is ended here too, or the button would stay pressed for good.
    const bool inside = rect().contains(event->pos());
    setDown(false);
    event->accept();
    if (!inside) return;  // dragged off: the user took the click back
    if (highlight_rect.isEmpty()) kv::qt::merge_style(this, highlight_style);
    QTimer::singleShot(200, this, &button::deaktivate_highlight);
    highlighted = true;
    update();
    emit clicked(false);
    emit released();
    emit toggled(isChecked());
}

void button::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (highlight_rect.isEmpty() || !highlighted) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(KV_DARK_FLASH_FRAME), 2));
    painter.drawRect(highlight_rect);
}

}  // namespace kv
