/*
 * Paints the sampled pixmap enlarged, one block per pixel. `set_content` stores pixmap and colour,
 * derives the window's side from the pixmap's width and requests a repaint; `paintEvent` then
 * draws background, frame, pixmap and grid from those members.
 */
#include "kv/widgets/kit/colorpicker/colorpicking_overlay.h"

#include <QPainter>

namespace kv {

colorpicking_overlay::colorpicking_overlay() : QWidget(nullptr) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    setObjectName("colorpicking_overlay");
    // The initial 5 cells give 5 * 11 + 2 * 10 = 75 pixels.
    side = cells * cell_size + 2 * margin;
    setFixedSize(side, side);
}

void colorpicking_overlay::set_content(const QPixmap& pixmap_, const QColor& color_) {
    pixmap = pixmap_;
    color = color_;
    cells = pixmap.width();
    const int wanted = cells * cell_size + 2 * margin;
    if (wanted != side) {
        side = wanted;
        setFixedSize(side, side);
    }
    update();
}

void colorpicking_overlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int m = margin, c = cell_size, n = cells;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRect(0, 0, side - 1, side - 1), m, m);

    painter.setPen(QPen(color, 5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRect(m / 2, m / 2, side - m - 1, side - m - 1), m / 2, m / 2);

    painter.drawPixmap(QRect(m, m, n * c, n * c), pixmap);

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::black);
    // Each line lies on the last pixel of its block: with margin 10 and cell size 11 the first
    // block covers 10 to 20 and its line is at 20.
    for (int i = 1; i <= n; ++i) {
        painter.drawLine(m + c * i - 1, m, m + c * i - 1, m + c * n - 1);
        painter.drawLine(m, m + c * i - 1, m + c * n - 1, m + c * i - 1);
    }
}

}  // namespace kv
